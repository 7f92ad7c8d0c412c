#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>
#include <OrvoLytTools/PathUtilsStandIn.h>

#include <QSqlDatabase>

#include <gtest/gtest.h>

namespace orvolyt::testing {
namespace {

QString& hostBaseFolder()
{
    static QString folder;
    return folder;
}

int& appFolderCalls()
{
    static int calls = 0;
    return calls;
}

std::vector<quor::standin::LogLine>& logLines()
{
    static std::vector<quor::standin::LogLine> lines;
    return lines;
}

} // namespace

void InstallHostStandIn(const QString& base)
{
    hostBaseFolder() = base;
    // The lambda keeps its own copy of base, so it does not depend on how long the caller's string
    // lives.
    orvolyt::standin::SetAppFolderFunction([base] {
        ++appFolderCalls();
        return base.toStdWString();
    });
    quor::standin::SetLogSink([](const quor::standin::LogLine& line) { logLines().push_back(line); });
}

QString HostBaseFolder()
{
    return hostBaseFolder();
}

int AppFolderCalls()
{
    return appFolderCalls();
}

// Hands out the live vector, not a copy: a reference kept across ClearLog() sees it emptied, and a
// new log line may invalidate iterators into it.
const std::vector<quor::standin::LogLine>& LogLines()
{
    return logLines();
}

void ClearLog()
{
    logLines().clear();
}

int CloseDbLines()
{
    int count = 0;
    for (const auto& line : logLines()) {
        if (line.text == L"close db" && line.logName.empty() && line.fileName.empty() && !line.truncate &&
            !line.withTime && !line.flush)
            ++count;
    }
    return count;
}

// The base class is initialised before m_key, so the key is converted while it still holds its
// text and only then moved from.
Project::Project(std::wstring key)
    : ProjectFiles(HostBaseFolder(), QString::fromStdWString(key))
    , m_key(std::move(key))
{
}

bool Project::connectionOpen() const
{
    const QString name = QString::fromStdWString(m_key);
    // The name is looked up first because database() warns about an unknown one. Passing false
    // keeps database() from opening a closed connection, which would make the check alter what it
    // reports.
    return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen();
}

Project NewProject()
{
    static int projects = 0;
    // The test info is null outside a running test, so this can only be called from within one.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised suite's name holds a slash, which a key must not.
    const QString suite = QString::fromLatin1(info->test_suite_name()).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString test = QString::fromLatin1(info->name()).replace(QLatin1Char('/'), QLatin1Char('_'));
    // The counter runs through the whole process, so two projects of one test get different
    // folders: suite "A/B" with test "C/0" gives "A_B_C_0_1" if it is the first call.
    return Project(QStringLiteral("%1_%2_%3").arg(suite, test).arg(++projects).toStdWString());
}

Project ProjectWith(const std::string& sql)
{
    const Project project = NewProject();
    project.writeDb(sql);
    return project;
}

void ExpectTimeStamp(const TimeStampCase& c)
{
    SCOPED_TRACE(c.name);
    const Project project = NewProject();
    project.writeTimeStamp(c.content);
    // Starts with text in it, so that a call which leaves the error untouched fails the comparison
    // even where an empty error is expected.
    std::wstring error = L"left over";
    EXPECT_EQ(OrvoLocalDbService::Get()->GetLastSyncTimeStamp(project.key(), error), c.expected);
    EXPECT_EQ(error, c.error);
}

} // namespace orvolyt::testing
