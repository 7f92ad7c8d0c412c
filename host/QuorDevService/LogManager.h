#pragma once

#include <QuorDevService/QuorDevServiceExport.h>

#include <string>

namespace quor {

// A writer of the host's log. Writers are owned by the host and live until
// the process ends.
class QUORDEVSERVICE_EXPORT LogManager
{
public:
    // The writer for a log name and file (empty texts: the host's main log);
    // `truncate` starts a fresh file when the writer is first created.
    static LogManager* CreateOrGetForWrite(const std::wstring& logName, const std::wstring& fileName, bool truncate);

    // Appends one line; `withTime` prefixes a time stamp, `flush` writes it through at once.
    void DumpLine(const std::wstring& line, bool withTime, bool flush);

    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

private:
    LogManager(std::wstring logName, std::wstring fileName, bool truncate);

    std::wstring m_logName;
    std::wstring m_fileName;
    bool m_truncate;
};

} // namespace quor
