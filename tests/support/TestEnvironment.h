#pragma once

// What every test binary that reaches the service shares: the host stand-in's
// base folder (with a backslash, place markers, "?" and "#" and a trailing separator in its
// name, so that every path test sees them) and a record of its log, set up by
// TestMain.cpp before any test runs; and projects under that base folder,
// built with SQLite's own API so that the connection registry only holds what
// the service put there.

#include "Fixtures.h"

#include <QuorDevService/LogManagerStandIn.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace orvolyt::testing {

// Points the stand-in's folder function at `base` and records every log line.
void InstallHostStandIn(const QString& base);

// The text the stand-in folder function returns in this process.
QString HostBaseFolder();

// How often the stand-in folder function was called.
int AppFolderCalls();

// Every host log line since the last ClearLog().
const std::vector<quor::standin::LogLine>& LogLines();
void ClearLog();
// How many lines equal "close db" with the arguments the service must use.
int CloseDbLines();

// One project's folder under the host's base folder.
class Project : public ProjectFiles
{
public:
    explicit Project(std::wstring key);

    const std::wstring& key() const { return m_key; }

    // Whether the service's connection for this project is open right now.
    bool connectionOpen() const;

private:
    std::wstring m_key;
};

// A project of the running test's own, named after the test; no file yet.
Project NewProject();

// A new project whose database holds what `sql` makes (kComponentTable plus
// rows, as a rule).
Project ProjectWith(const std::string& sql);

// The service's time stamp messages that name no path.
inline const std::wstring kTimeStampNotFound = L"time stamp not found";
inline const std::wstring kTimeStampParseError = L"fail to parse time stamp to int64_t";

// One content of time.txt and what GetLastSyncTimeStamp gives for it.
struct TimeStampCase
{
    const char* name;
    QByteArray content;
    std::int64_t expected;
    std::wstring error;
};

// Writes the content as a new project's time.txt and checks the time stamp
// and the error text, which must be overwritten.
void ExpectTimeStamp(const TimeStampCase& c);

} // namespace orvolyt::testing
