#include "ThreadState.h"

#include <QSqlDatabase>

#include <OrvoLytWindows.h>

namespace orvolyt::detail {
namespace {

// Called by Windows as the thread ends (also for a fiber's end, which a
// thread of the host's that runs no fibers never has).
void WINAPI endThread(void* state)
{
    delete static_cast<ThreadState*>(state);
}

} // namespace

// Not thread_local: in a MinGW DLL the destructor of a thread_local object
// can run after the thread's emulated storage is freed. A fiber-local slot
// with a callback is Windows' own end-of-thread hook.
ThreadState& CurrentThreadState()
{
    static const DWORD slot = ::FlsAlloc(endThread);
    auto* state = static_cast<ThreadState*>(::FlsGetValue(slot));
    if (!state) {
        state = new ThreadState;
        ::FlsSetValue(slot, state);
    }
    return *state;
}

// Qt looks for its SQL drivers once per process, on the thread that first
// asks for one, and matches the plugin folder's "*.dll" with a
// QRegularExpression. Qt 6 keeps that expression's JIT stack in a
// thread_local, whose destructor in a MinGW DLL runs on freed storage as the
// thread ends: a host thread whose call were the process's first Qt SQL use
// would crash as it ends. The first Get() has the look-up made on its thread,
// which the host keeps for as long as it uses the service.
void PrepareQtForThreads()
{
    QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
}

} // namespace orvolyt::detail
