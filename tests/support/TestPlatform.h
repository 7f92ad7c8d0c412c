#pragma once

// What differs between the platforms the tests run on. The build picks one
// source file per platform: TestPlatformPosix.cpp or TestPlatformWindows.cpp.

#include <QString>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orvolyt::testing {

// The test base folder's last name: a backslash (on POSIX only, where it is
// no separator), place markers, URI delimiters the platform allows in a name
// ("?" is not allowed on Windows) and spaces.
QString BaseFolderName();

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
};

// Why this platform lacks `feature`, for GTEST_SKIP(); empty where it has it.
std::string WhyMissing(Feature feature);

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
