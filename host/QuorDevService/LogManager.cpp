/*
 * Hands out log writers and sends their lines to one shared destination. CreateOrGetForWrite makes
 * or finds a writer in the shared state, and DumpLine passes its line, with the writer's own
 * settings, to the installed sink or else to stderr. One mutex guards both the writers and the
 * sink.
 */
#include <QuorDevService/LogManager.h>
#include <QuorDevService/LogManagerStandIn.h>

#include <QString>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace quor {
namespace {

struct LogState
{
    std::mutex mutex;
    standin::LogSink sink;
    std::map<std::tuple<std::wstring, std::wstring, bool>, std::unique_ptr<LogManager>> writers;
};

LogState& state()
{
    // Never destroyed: writers are handed out as raw pointers for the life of the process.
    static LogState* s = new LogState;
    return *s;
}

std::atomic<long long> g_createCalls{0};

} // namespace

LogManager::LogManager(std::wstring logName, std::wstring fileName, bool truncate)
    : m_logName(std::move(logName))
    , m_fileName(std::move(fileName))
    , m_truncate(truncate)
{
}

LogManager* LogManager::CreateOrGetForWrite(const std::wstring& logName, const std::wstring& fileName, bool truncate)
{
    ++g_createCalls;
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The truncate flag is part of the key, so the same names with true and with false give two
    // writers.
    auto& writer = s.writers[std::make_tuple(logName, fileName, truncate)];
    if (!writer)
        writer.reset(new LogManager(logName, fileName, truncate));
    return writer.get();
}

void LogManager::DumpLine(const std::wstring& line, bool withTime, bool flush)
{
    LogState& s = state();
    standin::LogSink sink;
    {
        // The sink is copied under the lock and called after it is released; a sink that logs or
        // replaces itself would otherwise block on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(s.mutex);
        sink = s.sink;
    }
    if (sink) {
        sink(standin::LogLine{m_logName, m_fileName, m_truncate, line, withTime, flush});
        return;
    }
    const QByteArray utf8 = QString::fromStdWString(line).toUtf8();
    std::fprintf(stderr, "[host log] %s\n", utf8.constData());
}

void standin::SetLogSink(LogSink sink)
{
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}

long long standin::CreateOrGetForWriteCalls()
{
    return g_createCalls.load();
}

} // namespace quor
