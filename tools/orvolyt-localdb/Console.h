#pragma once

// What the tool asks of its operating system about the console it runs in:
// the standard streams, the command line, the pager, the module files named
// by --version and the user the default base folder belongs to. The build
// compiles ConsolePosix.cpp or ConsoleWindows.cpp; ProjectFiles.h is the
// other half of the tool's platform seam, and no other file of the tool
// makes a system call of its own.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

namespace orvolyt::tool::platform {

enum class Stream { Input, Output, Error };

// Whether the stream was closed when the tool started; a closed one is
// pointed at the null device, so that no file the tool opens later takes
// its place. Called once for each, before anything opens a file.
bool GuardStream(Stream stream);

bool IsTerminal(Stream stream);

// Writes all of `bytes` (UTF-8); 0, or the system's error number.
int WriteAll(Stream stream, const char* bytes, std::size_t size);

// Reads what standard input has, waiting while a non-blocking one has
// nothing for now: 0 with `got` 0 at its end, or the system's error number.
int ReadInput(char* buffer, std::size_t size, qint64& got);

// The system's words for one of the error numbers above: ErrorText in
// ProjectFiles.h, which the files' calls share.

// The command line as text; nothing, with `error` set, when an argument
// is not text (it would name another project or component).
std::optional<QStringList> Arguments(int argc, char** argv, QString& error);

// The host's default base folder as people write it on this system, for
// help and messages: ~/.local/share/OrvoLyt, %LOCALAPPDATA%\OrvoLyt.
QString DefaultBaseFolderHint();

// The file of the loaded module (library or program) that holds
// `function`, or nothing when the loader cannot say.
QString ModuleFileOf(void (*function)());
// The library's file name from its full path, such as "1.0.0" of
// "libOrvoLytLocalDbService.so.1.0.0": the part the release names.
QString LibraryFileVersion(const QString& file);

// When the tool runs with another user's rights than the one who started
// it (root under sudo) and so the default base folder is not that user's:
// the name to say, and that user's own base folder; nothing otherwise.
struct OtherUser
{
    QString name;
    QString baseFolder;
};
std::optional<OtherUser> RunningForAnotherUser();

// Starts `command` reading a pipe that then takes stdout's place; false,
// with stdout left as it was, when it cannot be started. A write to the
// pipe after the pager quit fails with an error IsBrokenPipe names, rather
// than ending the tool.
bool StartPager(const QString& command);
bool IsBrokenPipe(int error);
// Ends its input and waits for it to quit.
void WaitForPager();

} // namespace orvolyt::tool::platform
