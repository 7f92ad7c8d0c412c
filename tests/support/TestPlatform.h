#pragma once

// What differs between the platforms the tests run on. The build picks one
// source file per platform: TestPlatformPosix.cpp or TestPlatformWindows.cpp.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvolyt::testing {

// The test base folder's last name: a backslash (on POSIX only, where it is
// no separator), place markers, URI delimiters the platform allows in a name
// ("?" is not allowed on Windows) and spaces.
QString BaseFolderName();

// `path` as a host of this platform writes it: unchanged on POSIX, with
// backslashes on Windows.
QString HostStyle(const QString& path);

// Whether a file or folder of this platform may have `name` (Windows
// refuses control characters and <>:"/\|?* in a name).
bool NameAllowedHere(const QString& name);

// The URI the library names the database at the absolute `path` by, without
// the query: file:// before /home/... on POSIX, file:/// before C:/... on Windows.
QString FileUriOf(const QString& path);

// A path of this platform's and the URI the library must name it by.
struct UriCase
{
    const char* name;
    QString path;
    QString uri;
};

// Paths of this platform's kinds (on Windows: drive, backslashes, UNC).
std::vector<UriCase> UriCasesHere();

// The address in its library of the SQLite function this program linked as
// `linked`, under `name`: `linked` itself on POSIX; on Windows, where the
// program calls through an import stub, what sqlite3.dll exports as `name`.
const void* LinkedFunction(const void* linked, const char* name);

// `path` as SQLite's own open functions take it: the file system's bytes on
// POSIX, UTF-8 on Windows (the local 8-bit encoding would lose characters).
QByteArray SqliteFileName(const QString& path);

// Open file descriptors of this process (on Windows: its handles).
int OpenFileDescriptors();

// Resident memory of this process (on Windows: its working set), in bytes.
std::int64_t ResidentBytes();

// Sets the peak resident size back to the current one; false where the
// platform has no way (Windows keeps its peak for the process's life).
bool ResetPeakResident();

// The peak resident size since the last reset, in bytes; -1 when unknown.
std::int64_t PeakResidentBytes();

// What a platform may lack that a test needs.
enum class Feature {
    // A symbolic link that the file system follows (QFile::link makes a
    // shortcut on Windows).
    SymbolicLinks,
    // A peak resident size that can be set back, so that one call's peak shows.
    ResettablePeakMemory,
    // Renaming or replacing a database file while SQLite holds it open.
    ReplaceDatabaseHeldOpen,
};

// Why this platform lacks `feature`, for GTEST_SKIP(); empty where it has it.
std::string WhyMissing(Feature feature);

// Runs `body` in a process that folders' and files' permissions bind: this
// one where it runs unprivileged; as root, a child under the "nobody" identity
// (the folders from `folder` up to the temporary folder are opened for it to
// pass). The body's result (0-255; a child killed by a signal gives -1), or
// nothing with the reason in `why` where this platform has no such process.
std::optional<int> RunBoundByPermissions(const QString& folder, const std::function<int()>& body, std::string& why);

// Something other than a regular file, standing at a path where a database
// is expected; `make` puts it there (the folder exists) and returns what must
// stay alive while it stands (or null).
struct SpecialFile
{
    const char* name;
    std::shared_ptr<void> (*make)(const QString& path);
};

inline void PrintTo(const SpecialFile& c, std::ostream* out)
{
    *out << c.name;
}

// The kinds of special file this platform has: FIFO, socket and links to
// devices on POSIX; on Windows a file another program holds open without sharing.
std::vector<SpecialFile> SpecialFilesHere();

} // namespace orvolyt::testing
