#pragma once

// What the connection registry keeps for each thread: a number that tells it
// from every other thread, ever, and the connections it reads keys through.

#include "UnwritableWal.h"

#include <QHash>
#include <QString>

#include <cstdint>

namespace orvolyt::detail {

using ThreadToken = std::uint64_t;

// A connection of the library's own through which one thread reads one key.
struct Reader
{
    QString name;
    // The key's own file it was last set to (empty when set to a host's
    // settings), and whether as a file nobody changes.
    QString keysFile;
    NativeNames native;
    bool unchanging = false;
};

struct ThreadState
{
    ThreadToken token;
    // Project key -> this thread's connection for reading it.
    QHash<QString, Reader> readers;
    // The name under which this thread copies a key's settings, registered
    // only while it does.
    QString probe;

    // Defined by the registry: the destructor hands the readers on for
    // removal, since Qt refuses them to every other thread.
    ThreadState();
    ~ThreadState();
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
};

// The calling thread's state, made at its first call and destroyed when the
// thread ends, by the platform's own thread-end hook: ThreadStatePosix.cpp or
// ThreadStateWindows.cpp.
ThreadState& CurrentThreadState();

// Called once, by the first Get(), on its thread: whatever Qt keeps per thread
// that could harm a thread of the host's as it ends is made there instead.
void PrepareQtForThreads();

} // namespace orvolyt::detail
