#include "SqliteApiLoader.h"

#include <OrvoLytWindows.h>

#include <cstring>

namespace orvolyt::detail {
namespace {

const unsigned char* imageBase(HMODULE module)
{
    return reinterpret_cast<const unsigned char*>(module);
}

template <typename T> const T* atRva(HMODULE module, DWORD rva)
{
    return reinterpret_cast<const T*>(imageBase(module) + rva);
}

const IMAGE_IMPORT_DESCRIPTOR* importDescriptors(HMODULE module)
{
    const auto* dos = atRva<IMAGE_DOS_HEADER>(module, 0);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    const auto* nt = atRva<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC)
        return nullptr;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0 || directory.Size == 0)
        return nullptr;
    return atRva<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress);
}

bool isSqliteName(const char* name)
{
    return std::strncmp(name, "sqlite3_", 8) == 0;
}

// Calls `visit(name, boundAddress)` for each function `descriptor` imports by name.
template <typename Visit> void forEachImport(HMODULE module, const IMAGE_IMPORT_DESCRIPTOR& descriptor, Visit&& visit)
{
    // Without the name table only the bound addresses are left: nothing to
    // match by name, so such a descriptor counts as importing nothing.
    if (descriptor.OriginalFirstThunk == 0 || descriptor.FirstThunk == 0)
        return;
    const auto* names = atRva<IMAGE_THUNK_DATA>(module, descriptor.OriginalFirstThunk);
    const auto* bound = atRva<IMAGE_THUNK_DATA>(module, descriptor.FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++bound) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
            continue;
        const auto* byName = atRva<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
        visit(reinterpret_cast<const char*>(byName->Name), reinterpret_cast<const void*>(bound->u1.Function));
    }
}

// The module whose SQLite functions `driver` calls, from the driver's own
// import table rather than from any name loaded in the process; null when it
// imports no sqlite3_ function (SQLite compiled into the driver) or imports
// them from more than one module.
//
// The guard: every sqlite3_ function the driver imports must be bound to
// exactly what GetProcAddress gives for it in that module. Then the functions
// the driver does not import, looked up in the same module, belong to the
// very copy whose handles the driver hands out.
HMODULE sqliteModuleOf(HMODULE driver)
{
    const IMAGE_IMPORT_DESCRIPTOR* descriptor = importDescriptors(driver);
    if (!descriptor)
        return nullptr;
    HMODULE sqlite = nullptr;
    for (; descriptor->Name != 0; ++descriptor) {
        HMODULE found = nullptr;
        bool consistent = true;
        forEachImport(driver, *descriptor, [&](const char* name, const void* address) {
            if (!isSqliteName(name))
                return;
            HMODULE owner = nullptr;
            if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                        GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    static_cast<LPCWSTR>(address), &owner)) {
                consistent = false;
                return;
            }
            if (!found)
                found = owner;
            const FARPROC exported = GetProcAddress(found, name);
            if (owner != found || reinterpret_cast<const void*>(exported) != address)
                consistent = false;
        });
        if (!found)
            continue;
        if (!consistent || (sqlite && sqlite != found))
            return nullptr;
        sqlite = found;
    }
    return sqlite;
}

} // namespace

const SqliteApi* LoadSqliteApi(const void* driverCode)
{
    HMODULE driver = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(driverCode), &driver))
        return nullptr;
    // The driver's module stays loaded while its objects exist, and the
    // SQLite it imports while it does.
    HMODULE sqlite = sqliteModuleOf(driver);
    if (!sqlite)
        return nullptr;
    SqliteApi api{};
    if (!FillSqliteApi(api, [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(sqlite, name)); }))
        return nullptr;
    return new SqliteApi(api);
}

} // namespace orvolyt::detail
