// POSIX's special files in place of time.txt: FIFOs, sockets and links to
// devices, none of which may be read or block the call.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"
#include "TimeStampCalls.h"

#include <OrvoLocalDbService.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/inotify.h>
#endif

using namespace orvolyt;
using namespace orvolyt::testing;
using namespace std::chrono_literals;

namespace {

// A descriptor the test holds open while the call runs.
class Descriptor
{
public:
    Descriptor() = default;
    ~Descriptor() { reset(); }
    // A copy would leave two destructors closing the same number, which by then may belong to
    // another open file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // Takes ownership of `fd` and closes the descriptor held before. Called without an argument it
    // only closes, which is all the destructor needs.
    void reset(int fd = -1)
    {
        // A failed open() or socket() gives -1, so callers may pass the result in unchecked and
        // test get() afterwards.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Returns null because nothing has to stay open: the FIFO lives in the folder. With no writer, a
// plain blocking open for reading would wait here without end.
std::shared_ptr<void> makeFifo(const QString& path)
{
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
    return nullptr;
}

std::shared_ptr<void> linkTo(const char* target, const QString& path)
{
    EXPECT_EQ(::symlink(target, QFile::encodeName(path).constData()), 0) << std::strerror(errno);
    return nullptr;
}

// Endless NUL bytes: a reader that went on to the end of the file would never finish.
std::shared_ptr<void> makeZeroLink(const QString& path)
{
    return linkTo("/dev/zero", path);
}

std::shared_ptr<void> makeUrandomLink(const QString& path)
{
    return linkTo("/dev/urandom", path);
}

// Reads as an empty file, so a reader that opened it would neither hang nor grow; only the
// expected refusal tells the two apart.
std::shared_ptr<void> makeNullLink(const QString& path)
{
    return linkTo("/dev/null", path);
}

// A listening socket, held while the call runs; bound in a short folder
// (socket paths are short) and moved into place.
std::shared_ptr<void> makeSocket(const QString& path)
{
    // Removed on return, by which time the rename below has moved the socket out of it.
    const QTemporaryDir shortFolder;
    EXPECT_TRUE(shortFolder.isValid());
    const QByteArray bound = QFile::encodeName(shortFolder.path() + QStringLiteral("/s"));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The `>=` leaves room for the closing NUL, which memcpy does not copy but the zeroed address
    // supplies: with a 108-byte sun_path, 107 bytes fit and 108 are refused.
    if (static_cast<std::size_t>(bound.size()) >= sizeof address.sun_path) {
        ADD_FAILURE() << "socket path too long: " << bound.constData();
        return nullptr;
    }
    std::memcpy(address.sun_path, bound.constData(), static_cast<std::size_t>(bound.size()));
    // As a shared_ptr<void> it still destroys a Descriptor, so the socket closes when the test
    // lets go of it.
    auto held = std::make_shared<Descriptor>();
    held->reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_GE(held->get(), 0) << std::strerror(errno);
    EXPECT_EQ(::bind(held->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    EXPECT_EQ(::listen(held->get(), 1), 0) << std::strerror(errno);
    // Renaming moves only the directory entry; the socket stays bound and listening. Both folders
    // must be on one file system, or rename() fails with EXDEV.
    EXPECT_EQ(::rename(bound.constData(), QFile::encodeName(path).constData()), 0) << std::strerror(errno);
    return held;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(InPlaceOfTimeTxt, SpecialTimeStampFile,
                         ::testing::Values(StandIn{"FifoWithoutWriter", makeFifo, Outcome::CannotOpen},
                                           StandIn{"LinkToDevZero", makeZeroLink, Outcome::CannotOpen},
                                           StandIn{"LinkToDevUrandom", makeUrandomLink, Outcome::CannotOpen},
                                           StandIn{"LinkToDevNull", makeNullLink, Outcome::CannotOpen},
                                           StandIn{"ListeningSocket", makeSocket, Outcome::CannotOpen}),
                         [](const ::testing::TestParamInfo<StandIn>& info) { return info.param.name; });

// With a writer present, opening the FIFO for reading succeeds at once, so a reader could take the
// stamp and answer 42 without ever blocking. The bytes left behind show whether it read.
TEST(SpecialFiles, FifoWithAWriterHoldingItIsRefusedAndKeepsItsBytes)
{
    const Project project(L"Special_FifoWithWriter");
    const QByteArray path = QFile::encodeName(prepareFolder(project));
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
    // This descriptor is itself a writer, so an emptied FIFO would never report its end;
    // O_NONBLOCK makes the read return -1 instead of hanging.
    EXPECT_EQ(::read(writer.get(), bytes, sizeof bytes), 4) << "the call took bytes out of the FIFO";
}

TEST(SpecialFiles, FifoSwappedInAndOutDuringCallsNeverBlocks)
{
    const Project project(L"Special_Swap");
    const QByteArray path = QFile::encodeName(prepareFolder(project));
    project.writeTimeStamp("42\r\n");
    // Both names lie beside time.txt, so each rename stays within one file system and replaces its
    // target in one step.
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
            // Written and closed under its own name before it is moved, so no call can find
            // time.txt empty or half written.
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
    // Copied into the callable below along with the refusal text, so its loop uses none of this
    // frame's variables.
    const std::wstring key = project.key();
    const std::wstring refusal = L"fail to open file '" + project.timeStampPath().toStdWString() + L"'";
    // Until both answers were seen often, within a cap that keeps the run short.
    const std::optional<Tally> tally = finishedWithin<Tally>(60s, [key, refusal] {
        Tally t;
        // At least 2000 calls. If those gave 1990 stamps and 10 refusals, the loop goes on until
        // the refusals reach 100 or the calls 200000.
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
    // The racer is stopped and joined before any ASSERT can return: destroying a thread that is
    // still joinable ends the whole program.
    stop = true;
    racer.join();

    ASSERT_TRUE(tally);
    RecordProperty("calls", tally->calls);
    RecordProperty("swaps", swaps.load());
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(tally->others, 0);
    // A run that met only one kind of file would pass the check on `others` without having tested
    // the swap.
    EXPECT_GE(tally->stamps, 100) << tally->calls << " calls";
    EXPECT_GE(tally->refusals, 100) << tally->calls << " calls";
}

// Opening a FIFO for reading blocks until a writer comes, and even a
// non-blocking open tells a waiting writer that a reader came: time.txt is
// refused by its type before it is opened. Linux's inotify reports each open.
TEST(SpecialFiles, FifoIsRefusedWithoutBeingOpened)
{
#if !defined(__linux__)
    GTEST_SKIP() << "opens are watched with inotify, which only Linux has";
#else
    const Project project(L"Special_FifoNotOpened");
    const QByteArray path = QFile::encodeName(prepareFolder(project));
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0) << std::strerror(errno);
    Descriptor watch;
    watch.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(watch.get(), 0) << std::strerror(errno);
    ASSERT_GE(::inotify_add_watch(watch.get(), path.constData(), IN_OPEN), 0) << std::strerror(errno);

    const std::optional<Answer> answer = answerWithin(20s, project.key());
    ASSERT_TRUE(answer);
    expectAnswer(project, *answer, Outcome::CannotOpen, -1);
    alignas(inotify_event) char events[4096];
    errno = 0;
    EXPECT_EQ(::read(watch.get(), events, sizeof events), -1) << "the call opened the FIFO";
    EXPECT_EQ(errno, EAGAIN);

    // The watch does see an open.
    Descriptor reader;
    reader.reset(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.get(), 0) << std::strerror(errno);
    EXPECT_GT(::read(watch.get(), events, sizeof events), 0);
#endif
}
