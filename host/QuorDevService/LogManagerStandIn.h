#pragma once

// Control surface of the stand-in log, for tests and tools that run outside
// the host. By default every line goes to stderr as "[host log] <line>".

#include <QuorDevService/QuorDevServiceExport.h>

#include <functional>
#include <string>

namespace quor::standin {

// One DumpLine call, with the arguments its writer was created with.
struct LogLine
{
    std::wstring logName;
    std::wstring fileName;
    bool truncate = false;
    std::wstring text;
    bool withTime = false;
    bool flush = false;
};

using LogSink = std::function<void(const LogLine&)>;

// Routes every line to `sink`; an empty function restores stderr.
QUORDEVSERVICE_EXPORT void SetLogSink(LogSink sink);

// How many times LogManager::CreateOrGetForWrite has been called.
QUORDEVSERVICE_EXPORT long long CreateOrGetForWriteCalls();

} // namespace quor::standin
