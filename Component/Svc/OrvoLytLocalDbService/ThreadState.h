#pragma once

// What the connection registry keeps for each thread: a number that tells it
// from every other thread, ever, and its clones of keys' connections.

#include <QHash>
#include <QString>

#include <cstdint>

namespace orvolyt::detail {

using ThreadToken = std::uint64_t;

struct Clone
{
    QString name;
    std::uint64_t generation = 0;
};

struct ThreadState
{
    ThreadToken token;
    QHash<QString, Clone> clones;

    // Defined by the registry: the destructor hands the clones on for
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

} // namespace orvolyt::detail
