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
// asks for one, and matches the plugin folder's "*.dll" with a
// QRegularExpression. Qt 6 keeps that expression's JIT stack in a
// thread_local, whose destructor in a MinGW DLL runs on freed storage as the
// thread ends: a host thread whose call were the process's first would crash
// as it ends. The look-up is made on the thread that makes the
// QCoreApplication instead, as it starts; where the application exists
// already while this DLL loads, it waits for the application's event loop,
// since Windows' loader must not load the driver's DLL meanwhile.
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
