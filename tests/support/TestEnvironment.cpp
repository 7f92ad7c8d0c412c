#include "TestEnvironment.h"

#include <OrvoLytTools/PathUtilsStandIn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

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

QString HostBaseFolder()
{
    return hostBaseFolder();
}

int AppFolderCalls()
{
    return appFolderCalls();
}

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

Project::Project(std::wstring key)
    : m_key(std::move(key))
{
}

QString Project::folder() const
{
    return HostBaseFolder() + QLatin1Char('/') + QString::fromStdWString(m_key);
}

QString Project::dbPath() const
{
    return folder() + QStringLiteral("/ProductLibrary/ProductLibrary.db3");
}

QString Project::timeStampPath() const
{
    return folder() + QStringLiteral("/ProductLibrary/time.txt");
}

void Project::writeDb(const std::string& sql) const
{
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/ProductLibrary")));
    ExecSql(dbPath(), sql);
}

void Project::writeTimeStamp(const QByteArray& content) const
{
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/ProductLibrary")));
    QFile file(timeStampPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

void Project::removeDb() const
{
    ASSERT_TRUE(QFile::remove(dbPath()));
}

bool Project::connectionOpen() const
{
    const QString name = QString::fromStdWString(m_key);
    return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen();
}

void ExecSql(const QString& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    ASSERT_EQ(sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

} // namespace orvolyt::testing

// Qt's SQL drivers need the application object; the folder function and the
// log sink are in place before any test reaches the service.
int main(int argc, char** argv)
{
    using namespace orvolyt::testing;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    const QString base = root.path() + QStringLiteral("/base\\dir %1 %2/");
    if (!QDir().mkpath(base))
        return 2;
    hostBaseFolder() = base;
    orvolyt::standin::SetAppFolderFunction([base] {
        ++appFolderCalls();
        return base.toStdWString();
    });
    quor::standin::SetLogSink([](const quor::standin::LogLine& line) { logLines().push_back(line); });

    return RUN_ALL_TESTS();
}
