#include "ThreadState.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSqlDatabase>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace orvolyt::detail {
namespace {

// Called by Windows as the thread ends (also for a fiber's end, which a
// thread of the host's that runs no fibers never has).
void WINAPI endThread(void* state)
{
    delete static_cast<ThreadState*>(state);
}

// Qt looks for its SQL drivers once per process, on the thread that first
// asks for one, matching the plugin folder's "*.dll" with a
// QRegularExpression. Qt 6 keeps that expression's JIT stack in a
// thread_local, which crashes the thread's end under MinGW (see below): a
// host thread whose call was the process's first would crash as it ended.
// So the look-up is made as the QCoreApplication starts, on its thread; when
// the application exists before this DLL loads, from its event loop, since
// the driver's DLL must not be loaded while Windows loads this one.
void lookUpDrivers()
{
    QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
}

[[maybe_unused]] const bool g_lookUpAsTheApplicationStarts = [] {
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, lookUpDrivers, Qt::QueuedConnection);
    else
        qAddPreRoutine(lookUpDrivers);
    return true;
}();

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

} // namespace orvolyt::detail
