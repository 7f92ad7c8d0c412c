#pragma once

// What every test of the main test binary shares: a base folder of its own
// (with a backslash, a place marker and a trailing separator in its name, so
// that every path test sees them), a record of the host log, and fixture
// projects built with SQLite's own API so that the connection registry only
// holds what the service put there.

#include <QuorDevService/LogManagerStandIn.h>

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

namespace orvolyt::testing {

// The text the stand-in folder function returns in this process.
QString HostBaseFolder();

// How often the stand-in folder function was called.
int AppFolderCalls();

// Every host log line since the last ClearLog().
const std::vector<quor::standin::LogLine>& LogLines();
void ClearLog();
// How many lines equal "close db" with the arguments the service must use.
int CloseDbLines();

// The column set of the product library, plus one column the service never reads.
inline constexpr const char* kComponentTable =
    "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT, "
    "PublicCompId TEXT, CategoryCode TEXT, Extra TEXT);";

// One project's folder under the base folder.
class Project
{
public:
    explicit Project(std::wstring key);

    const std::wstring& key() const { return m_key; }
    QString folder() const;
    QString dbPath() const;
    QString timeStampPath() const;

    // Creates ProductLibrary/ProductLibrary.db3 and runs `sql` on it.
    void writeDb(const std::string& sql) const;
    void writeTimeStamp(const QByteArray& content) const;
    void removeDb() const;

    // Whether the service's connection for this project is open right now.
    bool connectionOpen() const;

private:
    std::wstring m_key;
};

// Runs `sql` on the SQLite file at `path`, creating it; fails the test on error.
void ExecSql(const QString& path, const std::string& sql);

} // namespace orvolyt::testing
