#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>
#include <TimeStampFile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace orvolyt;
using namespace orvolyt::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kGiB = 1024 * kMiB;

const std::wstring kNotFound = L"time stamp not found";
const std::wstring kParseError = L"fail to parse time stamp to int64_t";

struct Answer
{
    std::int64_t value = 0;
    std::wstring error;
};

// Runs `work` on a thread of its own and waits at most `guard` for it, so that
// a call that blocks fails the test instead of hanging the run. A std::async
// future would wait for a blocked call when destroyed; this thread is left
// behind instead, owning what it uses.
template <typename Result>
std::optional<Result> finishedWithin(std::chrono::seconds guard, std::function<Result()> work)
{
    OrvoLocalDbService::Get();
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
    if (future.wait_for(guard) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within " << guard.count() << " s: the call blocks";
        return std::nullopt;
    }
    return future.get();
}

std::optional<Answer> answerWithin(std::chrono::seconds guard, const std::wstring& key)
{
    return finishedWithin<Answer>(guard, [key] {
        Answer answer;
        answer.value = OrvoLocalDbService::Get()->GetLastSyncTimeStamp(key, answer.error);
        return answer;
    });
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 if missing.
std::int64_t statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// What one call costs beyond the memory already resident: the peak is set back
// to the resident size first (Linux's clear_refs), then read after the call.
struct Measured
{
    std::optional<Answer> answer;
    std::int64_t peakGrowth = -1;
};

Measured measuredAnswer(const std::wstring& key)
{
    Measured measured;
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    const bool reset = fd >= 0 && ::write(fd, "5", 1) == 1;
    if (fd >= 0)
        ::close(fd);
    EXPECT_TRUE(reset) << "cannot reset the peak resident size";
    const std::int64_t before = statusBytes("VmRSS");
    measured.answer = answerWithin(20s, key);
    measured.peakGrowth = statusBytes("VmHWM") - before;
    return measured;
}

// A descriptor the test holds open while the call runs.
class Descriptor
{
public:
    Descriptor() = default;
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

void makeFifo(const QByteArray& path, Descriptor&)
{
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0) << std::strerror(errno);
}

void linkTo(const char* target, const QByteArray& path)
{
    ASSERT_EQ(::symlink(target, path.constData()), 0) << std::strerror(errno);
}

void makeZeroLink(const QByteArray& path, Descriptor&)
{
    linkTo("/dev/zero", path);
}

void makeUrandomLink(const QByteArray& path, Descriptor&)
{
    linkTo("/dev/urandom", path);
}

void makeNullLink(const QByteArray& path, Descriptor&)
{
    linkTo("/dev/null", path);
}

// A listening socket; bound in a short folder (socket paths are short) and
// moved into place.
void makeSocket(const QByteArray& path, Descriptor& held)
{
    const QTemporaryDir shortFolder;
    ASSERT_TRUE(shortFolder.isValid());
    const QByteArray bound = QFile::encodeName(shortFolder.path() + QStringLiteral("/s"));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(bound.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, bound.constData(), static_cast<std::size_t>(bound.size()));
    held.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(held.get(), 0) << std::strerror(errno);
    ASSERT_EQ(::bind(held.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ASSERT_EQ(::listen(held.get(), 1), 0) << std::strerror(errno);
    ASSERT_EQ(::rename(bound.constData(), path.constData()), 0) << std::strerror(errno);
}

// A 1 GiB file that costs no disk: `head`, then a hole, which reads as NUL bytes.
void makeSparse(const QByteArray& path, const QByteArray& head)
{
    Descriptor file;
    file.reset(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_GE(file.get(), 0) << std::strerror(errno);
    ASSERT_EQ(::write(file.get(), head.constData(), static_cast<std::size_t>(head.size())), head.size());
    ASSERT_EQ(::ftruncate(file.get(), kGiB), 0) << std::strerror(errno);
}

void makeSparseGigabyte(const QByteArray& path, Descriptor&)
{
    makeSparse(path, QByteArray());
}

void makeSparseGigabyteAfterAStamp(const QByteArray& path, Descriptor&)
{
    makeSparse(path, "42\r\n");
}

// Expected from the call: a time stamp, or -1 with a message; CannotOpen is
// "fail to open file '" + path + "'".
enum class Outcome { Value, CannotOpen, NotFound };

struct SpecialFile
{
    const char* name;
    void (*make)(const QByteArray& path, Descriptor& held);
    Outcome outcome;
    std::int64_t value = -1;
};

void PrintTo(const SpecialFile& c, std::ostream* os)
{
    *os << c.name;
}

class SpecialTimeStampFile : public ::testing::TestWithParam<SpecialFile>
{
};

// Checks `answer` against what is expected of `project`'s file.
void expectAnswer(const Project& project, const Answer& answer, Outcome outcome, std::int64_t value)
{
    switch (outcome) {
    case Outcome::Value:
        EXPECT_EQ(answer.value, value);
        EXPECT_EQ(answer.error, L"");
        break;
    case Outcome::CannotOpen:
        EXPECT_EQ(answer.value, -1);
        EXPECT_EQ(answer.error, L"fail to open file '" + project.timeStampPath().toStdWString() + L"'");
        break;
    case Outcome::NotFound:
        EXPECT_EQ(answer.value, -1);
        EXPECT_EQ(answer.error, kNotFound);
        break;
    }
}

// The path of `project`'s time.txt, with its folder made and nothing at the
// path (a FIFO left by an earlier run would block a test's own writes).
QByteArray prepareFolder(const Project& project)
{
    EXPECT_TRUE(QDir().mkpath(project.folder() + QStringLiteral("/ProductLibrary")));
    const QByteArray path = QFile::encodeName(project.timeStampPath());
    EXPECT_TRUE(::unlink(path.constData()) == 0 || errno == ENOENT) << std::strerror(errno);
    return path;
}

} // namespace

// Whatever stands where time.txt belongs, the call answers at once and reads at
// most one bounded piece: nothing but a regular file is opened for reading.
TEST_P(SpecialTimeStampFile, AnswersAtOnceWithinBoundedMemory)
{
    const SpecialFile& c = GetParam();
    const Project project(L"Special_" + QString::fromLatin1(c.name).toStdWString());
    Descriptor held;
    c.make(prepareFolder(project), held);
    if (HasFatalFailure())
        return;
    const int descriptors = OpenFileDescriptors();

    const Measured measured = measuredAnswer(project.key());
    ASSERT_TRUE(measured.answer);
    expectAnswer(project, *measured.answer, c.outcome, c.value);
    RecordProperty("peak_growth_kib", static_cast<int>(measured.peakGrowth / 1024));
    EXPECT_LT(measured.peakGrowth, 64 * kMiB);
    EXPECT_EQ(OpenFileDescriptors(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(InPlaceOfTimeTxt, SpecialTimeStampFile,
                         ::testing::Values(SpecialFile{"FifoWithoutWriter", makeFifo, Outcome::CannotOpen},
                                           SpecialFile{"LinkToDevZero", makeZeroLink, Outcome::CannotOpen},
                                           SpecialFile{"LinkToDevUrandom", makeUrandomLink, Outcome::CannotOpen},
                                           SpecialFile{"LinkToDevNull", makeNullLink, Outcome::CannotOpen},
                                           SpecialFile{"ListeningSocket", makeSocket, Outcome::CannotOpen},
                                           // The hole reads as NUL bytes, and the text ends at the first.
                                           SpecialFile{"SparseGigabyte", makeSparseGigabyte, Outcome::NotFound},
                                           SpecialFile{"SparseGigabyteAfterAStamp", makeSparseGigabyteAfterAStamp,
                                                       Outcome::Value, 42}),
                         [](const ::testing::TestParamInfo<SpecialFile>& info) { return info.param.name; });

TEST(SpecialFiles, FifoWithAWriterHoldingItIsRefusedAndKeepsItsBytes)
{
    const Project project(L"Special_FifoWithWriter");
    const QByteArray path = prepareFolder(project);
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0) << std::strerror(errno);
    // Read-write: holds a writer without waiting for a reader.
    Descriptor writer;
    writer.reset(::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(writer.get(), 0) << std::strerror(errno);
    ASSERT_EQ(::write(writer.get(), "42\r\n", 4), 4);

    const std::optional<Answer> answer = answerWithin(20s, project.key());
    ASSERT_TRUE(answer);
    expectAnswer(project, *answer, Outcome::CannotOpen, -1);
    char bytes[8] = {};
    EXPECT_EQ(::read(writer.get(), bytes, sizeof bytes), 4) << "the call took bytes out of the FIFO";
}

TEST(SpecialFiles, FifoSwappedInAndOutDuringCallsNeverBlocks)
{
    const Project project(L"Special_Swap");
    const QByteArray path = prepareFolder(project);
    project.writeTimeStamp("42\r\n");
    const QByteArray fifo = path + ".fifo";
    const QByteArray regular = path + ".regular";

    // Each rename replaces time.txt at once, so it never goes missing: every
    // answer is the stamp or the refusal, and no call may wait on the FIFO.
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        while (!stop) {
            if (::mkfifo(fifo.constData(), 0600) == 0)
                ::rename(fifo.constData(), path.constData());
            const int fd = ::open(regular.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                const bool written = ::write(fd, "42\r\n", 4) == 4;
                ::close(fd);
                if (written)
                    ::rename(regular.constData(), path.constData());
            }
            ++swaps;
        }
    });

    struct Tally
    {
        int calls = 0;
        int stamps = 0;
        int refusals = 0;
        int others = 0;
    };
    const std::wstring key = project.key();
    const std::wstring refusal = L"fail to open file '" + project.timeStampPath().toStdWString() + L"'";
    // Until both answers were seen often, within a cap that keeps the run short.
    const std::optional<Tally> tally = finishedWithin<Tally>(60s, [key, refusal] {
        Tally t;
        while (t.calls < 2000 || ((t.stamps < 100 || t.refusals < 100) && t.calls < 200000)) {
            std::wstring error;
            const std::int64_t value = OrvoLocalDbService::Get()->GetLastSyncTimeStamp(key, error);
            ++t.calls;
            if (value == 42 && error.empty())
                ++t.stamps;
            else if (value == -1 && error == refusal)
                ++t.refusals;
            else
                ++t.others;
        }
        return t;
    });
    stop = true;
    racer.join();

    ASSERT_TRUE(tally);
    RecordProperty("calls", tally->calls);
    RecordProperty("swaps", swaps.load());
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(tally->others, 0);
    EXPECT_GE(tally->stamps, 100) << tally->calls << " calls";
    EXPECT_GE(tally->refusals, 100) << tally->calls << " calls";
}

namespace {

// Regular files past the read limit: `unit` repeated to `size` bytes, then
// `tail`. Built only when the case runs.
struct LongFile
{
    const char* name;
    QByteArray unit;
    std::int64_t size;
    QByteArray tail;
    std::int64_t value;
    std::wstring error;
};

void PrintTo(const LongFile& c, std::ostream* os)
{
    *os << c.name;
}

class LongTimeStampFile : public ::testing::TestWithParam<LongFile>
{
};

} // namespace

// Read whole, these would cost the file's size three times over (bytes, then
// UTF-16 text); bounded, the text ends at the limit, whatever follows it.
TEST_P(LongTimeStampFile, ReadsAsIfTheTextEndedAtTheLimit)
{
    const LongFile& c = GetParam();
    const Project project(L"Long_" + QString::fromLatin1(c.name).toStdWString());
    project.writeTimeStamp(c.unit.repeated(static_cast<int>(c.size / c.unit.size())) + c.tail);
    if (HasFatalFailure())
        return;

    const Measured measured = measuredAnswer(project.key());
    ASSERT_TRUE(measured.answer);
    EXPECT_EQ(measured.answer->value, c.value);
    EXPECT_EQ(measured.answer->error, c.error);
    RecordProperty("peak_growth_kib", static_cast<int>(measured.peakGrowth / 1024));
    // Room for the limit's bytes and their text; a whole read of 40 MB needs 120.
    EXPECT_LT(measured.peakGrowth, 96 * kMiB);
}

INSTANTIATE_TEST_SUITE_P(
    PastTheLimit, LongTimeStampFile,
    ::testing::Values(LongFile{"StampEndingAtTheLimit", "\r\n", detail::kTimeStampReadLimit - 2, "42", 42, L""},
                      LongFile{"StampJustPastTheLimit", "\r\n", detail::kTimeStampReadLimit, "42", -1, kNotFound},
                      LongFile{"StampCutByTheLimit", " ", detail::kTimeStampReadLimit - 1, "42", 4, L""},
                      LongFile{"FortyMegabytesOfBlanksBeforeTheStamp", " ", 40 * kMiB, "42\r\n", -1, kParseError},
                      LongFile{"FortyMegabytesOfLineEndsBeforeTheStamp", "\r\n", 40 * kMiB, "42\r\n", -1, kNotFound}),
    [](const ::testing::TestParamInfo<LongFile>& info) { return info.param.name; });
