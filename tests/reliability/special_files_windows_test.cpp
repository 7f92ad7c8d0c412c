// Windows' counterparts of special files in place of time.txt: device names
// and named pipes, which must be refused at once, and the sharing a
// synchronisation needs from a reader while it rewrites or replaces the file.

#include "ReliabilitySupport.h"
#include "TestEnvironment.h"
#include "TimeStampCalls.h"

#include <OrvoLocalDbService.h>
#include <TimeStampFile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <OrvoLytWindows.h>

using namespace orvolyt;
using namespace orvolyt::testing;
using namespace std::chrono_literals;

namespace {

using Handle = std::shared_ptr<void>;

Handle owned(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE || !handle)
        return nullptr;
    return Handle(handle, [](void* h) { CloseHandle(h); });
}

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// A pipe server nobody writes to: a reader that connected and read would wait for ever.
Handle makePipe(const QString& name)
{
    const HANDLE pipe =
        CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    return owned(pipe);
}

QString pipeName(const char* name)
{
    return QStringLiteral("\\\\.\\pipe\\orvolyt-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QString::fromLatin1(name));
}

struct DeviceCase
{
    const char* name;
    QString path;
    bool pipe;
};

void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceInPlaceOfTimeTxt : public ::testing::TestWithParam<DeviceCase>
{
};

} // namespace

// No project folder can hold a device, but a path can name one: the reader
// refuses it at once, as POSIX's reader refuses a FIFO or a link to /dev/zero.
TEST_P(DeviceInPlaceOfTimeTxt, IsRefusedAtOnce)
{
    const DeviceCase& c = GetParam();
    const Handle server = c.pipe ? makePipe(c.path) : nullptr;
    if (HasFailure())
        return;
    const int handles = OpenFileDescriptors();
    const QString path = c.path;
    const auto read =
        finishedWithin<std::optional<QString>>(20s, [path] { return detail::ReadFirstTimeStampLine(path); });
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read) << "read as \"" << read->value_or(QString()).toStdString() << "\"";
    EXPECT_EQ(OpenFileDescriptors(), handles);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceInPlaceOfTimeTxt,
                         ::testing::Values(DeviceCase{"Nul", QStringLiteral("NUL"), false},
                                           DeviceCase{"NulInAFolder", QDir::tempPath() + QStringLiteral("/NUL"), false},
                                           DeviceCase{"DeviceNamespaceNul", QStringLiteral("\\\\.\\NUL"), false},
                                           DeviceCase{"Con", QStringLiteral("CON"), false},
                                           DeviceCase{"ConIn", QStringLiteral("CONIN$"), false},
                                           DeviceCase{"PipeWithoutWriter", pipeName("NoWriter"), true}),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// A writer that holds time.txt open as it writes (sharing reading and
// writing, as a synchronisation does) does not keep the reader out.
TEST(SharedTimeStampFile, WriterHoldingItOpenLetsTheCallRead)
{
    const Project project(L"Shared_WriterHolding");
    const QString path = prepareFolder(project);
    const Handle writer = owned(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer) << "error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer.get(), "42\r\n", 4, &written, nullptr));
    ASSERT_EQ(written, 4u);

    const std::optional<Answer> answer = answerWithin(20s, project.key());
    ASSERT_TRUE(answer);
    expectAnswer(project, *answer, Outcome::Value, 42);
}

// A synchronisation deletes time.txt and puts a new one in its place while
// calls read it. The reader shares deletion, so deleting never meets a
// sharing violation (which would fail the synchronisation); a call answers
// one of the two stamps, or a failure while no file stands there.
TEST(SharedTimeStampFile, DeletedAndReplacedDuringCallsNeverMeetsASharingViolation)
{
    const Project project(L"Shared_Replaced");
    const QString path = prepareFolder(project);
    project.writeTimeStamp("42\r\n");
    const std::wstring target = wide(path);
    const QString fresh = path + QStringLiteral(".new");

    std::atomic<bool> stop{false};
    std::atomic<int> deleted{0};
    std::atomic<int> violations{0};
    std::thread sync([&] {
        for (int i = 0; !stop; ++i) {
            if (DeleteFileW(target.c_str()))
                ++deleted;
            else if (GetLastError() == ERROR_SHARING_VIOLATION)
                ++violations;
            QFile file(fresh);
            if (file.open(QIODevice::WriteOnly) && file.write(i % 2 ? "43\r\n" : "42\r\n") == 4) {
                file.close();
                // Refused while a reader still holds the deleted file: tried again next time.
                MoveFileExW(wide(fresh).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
            }
        }
    });

    struct Tally
    {
        int calls = 0;
        int stamps = 0;
        int others = 0;
    };
    const std::wstring key = project.key();
    const std::optional<Tally> tally = finishedWithin<Tally>(60s, [key] {
        Tally t;
        while (t.calls < 2000) {
            std::wstring error;
            const std::int64_t value = OrvoLocalDbService::Get()->GetLastSyncTimeStamp(key, error);
            ++t.calls;
            if ((value == 42 || value == 43) && error.empty())
                ++t.stamps;
            else if (value != -1 || error.empty())
                ++t.others;
        }
        return t;
    });
    stop = true;
    sync.join();

    ASSERT_TRUE(tally);
    RecordProperty("deleted", deleted.load());
    RecordProperty("stamps", tally->stamps);
    EXPECT_GT(deleted.load(), 0);
    EXPECT_EQ(violations.load(), 0) << "deletions refused while a call held the file";
    EXPECT_GT(tally->stamps, 0);
    EXPECT_EQ(tally->others, 0) << tally->calls << " calls";
}
