#include "SqliteApiLoader.h"

// A POSIX system without a dynamic linker's interface has no way to tell
// which SQLite the driver calls: QSqlQuery serves there.
#if __has_include(<dlfcn.h>)
#include <dlfcn.h>
#define ORVOLYT_HAVE_DLFCN 1
#else
#define ORVOLYT_HAVE_DLFCN 0
#endif

namespace orvolyt::detail {

#if ORVOLYT_HAVE_DLFCN
namespace {

// The definition the driver's object binds `name` to: the dynamic linker looks
// in the process's global scope first, then in the object and what it loaded.
// A definition in both that differs (a bundled copy beside a global one, a
// preloaded SQLite) could be either: refused.
void* driverSymbol(void* object, const char* name, bool& refused)
{
    void* own = dlsym(object, name);
    if (!own)
        return nullptr;
    void* global = dlsym(RTLD_DEFAULT, name);
    if (global && global != own)
        refused = true;
    return own;
}

} // namespace

const SqliteApi* LoadSqliteApi(const void* driverCode)
{
    Dl_info info{};
    if (dladdr(driverCode, &info) == 0 || !info.dli_fname)
        return nullptr;
    void* object = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!object)
        return nullptr;
    // A driver linked into the program itself (static Qt) may use a hidden
    // copy while the program also links a shared one: nothing tells them apart.
    void* program = dlopen(nullptr, RTLD_LAZY);
    const bool inProgram = object == program;
    if (program)
        dlclose(program);

    SqliteApi api{};
    bool refused = false;
    const bool complete =
        !inProgram && FillSqliteApi(api, [&](const char* name) { return driverSymbol(object, name, refused); });
    dlclose(object);
    if (!complete || refused)
        return nullptr;
    return new SqliteApi(api);
}

#else

const SqliteApi* LoadSqliteApi(const void*)
{
    return nullptr;
}

#endif

} // namespace orvolyt::detail
