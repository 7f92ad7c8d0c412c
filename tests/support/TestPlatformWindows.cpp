/*
 * Gives the Windows answers to what the shared tests ask about their platform: how paths and
 * SQLite URIs are written, which features are missing and why, and what the process uses in
 * handles and memory. A question Windows cannot answer gets a fixed reply: false, an empty
 * optional or a sentence saying why. The numeric probes return -1 when the system call fails. They
 * keep no state, so they can be called in any order.
 */
#include "TestPlatform.h"

#include <QDir>

#include <gtest/gtest.h>

#include <OrvoLytWindows.h>

#include <psapi.h>

namespace orvolyt::testing {

QString BaseFolderName()
{
    // The name is awkward on purpose: QString::arg would replace %1 and %2, and # starts the
    // fragment of a URI.
    return QStringLiteral("base dir %1 %2 #");
}

QString HostStyle(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool NameAllowedHere(const QString& name)
{
    for (const QChar c : name) {
        // Control characters and the nine reserved characters rule a name out, so "a:b" is
        // refused; an empty name passes.
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c))
            return false;
    }
    return true;
}

QString FileUriOf(const QString& path)
{
    return QStringLiteral("file:///") + QDir::fromNativeSeparators(path);
}

std::vector<UriCase> UriCasesHere()
{
    return {
        {"DrivePath", QStringLiteral("C:/Users/a/x.db3"), QStringLiteral("file:///C:/Users/a/x.db3?mode=rw")},
        {"Backslashes", QStringLiteral("C:\\Users\\a b\\x.db3"), QStringLiteral("file:///C:/Users/a b/x.db3?mode=rw")},
        {"UncPath", QStringLiteral("\\\\server\\share\\p\\x.db3"),
         QStringLiteral("file:////server/share/p/x.db3?mode=rw")},
        {"UncWithSlashes", QStringLiteral("//server/share/x.db3"),
         QStringLiteral("file:////server/share/x.db3?mode=rw")},
        {"Delimiters", QStringLiteral("D:/a%b#d/x.db3"), QStringLiteral("file:///D:/a%25b%23d/x.db3?mode=rw")},
        {"Relative", QStringLiteral("a\\x.db3"), QStringLiteral("file:a/x.db3?mode=rw")},
    };
}

const void* LinkedFunction(const void*, const char* name)
{
    // Finds the DLL only if the process has already loaded it, and takes no reference to it.
    const HMODULE sqlite = GetModuleHandleW(L"sqlite3.dll");
    return sqlite ? reinterpret_cast<const void*>(GetProcAddress(sqlite, name)) : nullptr;
}

QByteArray SqliteFileName(const QString& path)
{
    return path.toUtf8();
}

int OpenFileDescriptors()
{
    DWORD handles = 0;
    // Counts the process's open handles of every kind, not files alone, so only a difference
    // between two calls tells something.
    return GetProcessHandleCount(GetCurrentProcess(), &handles) ? static_cast<int>(handles) : -1;
}

namespace {

PROCESS_MEMORY_COUNTERS memoryCounters()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // Failure clears cb along with the rest, and callers read cb == 0 as "no figures" and return
    // -1.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        counters = PROCESS_MEMORY_COUNTERS{};
    return counters;
}

} // namespace

std::int64_t ResidentBytes()
{
    const PROCESS_MEMORY_COUNTERS counters = memoryCounters();
    return counters.cb ? static_cast<std::int64_t>(counters.WorkingSetSize) : -1;
}

bool ResetPeakResident()
{
    return false;
}

std::int64_t PeakResidentBytes()
{
    const PROCESS_MEMORY_COUNTERS counters = memoryCounters();
    return counters.cb ? static_cast<std::int64_t>(counters.PeakWorkingSetSize) : -1;
}

std::string WhyMissing(Feature feature)
{
    switch (feature) {
    case Feature::SymbolicLinks:
        return "QFile::link makes a shortcut (.lnk) on Windows, a file of its own that the file system does not follow";
    case Feature::ReplaceDatabaseHeldOpen:
        return "SQLite opens a database on Windows without sharing deletion: no other program can rename or "
               "replace the file while a connection holds it open";
    case Feature::ResettablePeakMemory:
        return "Windows keeps a process's peak working set for its whole life: one call's peak cannot be told";
    }
    return {};
}

std::optional<int> RunBoundByPermissions(const QString&, const std::function<int()>&, std::string& why)
{
    why = "Windows grants access through access lists and a read-only attribute that folders do not have; these "
          "tests set POSIX permissions";
    return std::nullopt;
}

namespace {

// Opened as another program would while it rewrites the file: no sharing at
// all, so every open by anyone else fails until it is closed.
std::shared_ptr<void> makeHeldWithoutSharing(const QString& path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    // EXPECT_NE only records the failure and goes on. INVALID_HANDLE_VALUE is not null, so without
    // this return the caller would get a pointer that looks held.
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    // A HANDLE is a void*, so the shared pointer can own it: the file stays locked until the last
    // copy goes.
    return std::shared_ptr<void>(file, [](void* handle) { CloseHandle(handle); });
}

} // namespace

std::vector<SpecialFile> SpecialFilesHere()
{
    return {{"HeldWithoutSharing", makeHeldWithoutSharing}};
}

} // namespace orvolyt::testing
