#include "Console.h"

#include "WindowsApi.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <string>
#include <vector>

namespace orvolyt::tool {
namespace {

DWORD handleName(platform::Stream stream)
{
    switch (stream) {
    case platform::Stream::Input:
        return STD_INPUT_HANDLE;
    case platform::Stream::Output:
        return STD_OUTPUT_HANDLE;
    case platform::Stream::Error:
        break;
    }
    return STD_ERROR_HANDLE;
}

HANDLE handleOf(platform::Stream stream)
{
    return ::GetStdHandle(handleName(stream));
}

bool isConsole(HANDLE handle, DWORD* mode = nullptr)
{
    DWORD ignored = 0;
    return handle && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, mode ? mode : &ignored) != 0;
}

} // namespace

namespace platform {

bool GuardStream(Stream stream)
{
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    if (isConsole(handle, &mode)) {
        // Colours and the progress line's erasing are escape sequences.
        if (stream != Stream::Input)
            (void)::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        return false;
    }
    if (handle && handle != INVALID_HANDLE_VALUE)
        return false;
    const HANDLE null = ::CreateFileW(L"NUL", stream == Stream::Input ? GENERIC_READ : GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE)
        (void)::SetStdHandle(handleName(stream), null);
    return true;
}

bool IsTerminal(Stream stream)
{
    DWORD mode = 0;
    return isConsole(handleOf(stream), &mode) &&
           (stream == Stream::Input || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING));
}

int WriteAll(Stream stream, const char* bytes, std::size_t size)
{
    const HANDLE handle = handleOf(stream);
    if (isConsole(handle)) {
        // UTF-16 to the console, which then shows every character whatever its code page.
        const std::wstring text = QString::fromUtf8(bytes, static_cast<int>(size)).toStdWString();
        const wchar_t* at = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 16 * 1024));
            if (!::WriteConsoleW(handle, at, chunk, &written, nullptr))
                return static_cast<int>(::GetLastError());
            at += written;
            left -= written;
        }
        return 0;
    }
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!::WriteFile(handle, bytes, chunk, &written, nullptr))
            return static_cast<int>(::GetLastError());
        bytes += written;
        size -= written;
    }
    return 0;
}

int ReadInput(char* buffer, std::size_t size, qint64& got)
{
    const HANDLE handle = handleOf(Stream::Input);
    got = 0;
    if (isConsole(handle)) {
        // Typed text as UTF-16, handed on as UTF-8 (at most 3 bytes for each unit).
        std::vector<wchar_t> units(size / 3);
        DWORD read = 0;
        if (!::ReadConsoleW(handle, units.data(), static_cast<DWORD>(units.size()), &read, nullptr))
            return static_cast<int>(::GetLastError());
        QString text = QString::fromWCharArray(units.data(), static_cast<int>(read));
        // Ctrl+Z ends typed input, as the console's own programs take it.
        const int end = text.indexOf(QChar(0x1a));
        if (end >= 0)
            text.truncate(end);
        const QByteArray utf8 = text.toUtf8();
        std::copy(utf8.begin(), utf8.end(), buffer);
        got = utf8.size();
        return 0;
    }
    DWORD read = 0;
    if (!::ReadFile(handle, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &read, nullptr)) {
        const DWORD error = ::GetLastError();
        // The writer of a pipe has closed it: the end.
        return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : static_cast<int>(error);
    }
    got = read;
    return 0;
}

std::optional<QStringList> Arguments(int /*argc*/, char** /*argv*/, QString& error)
{
    // Qt reads the command line as the system keeps it, in UTF-16, so an
    // argument is text unless it holds a lone surrogate, which no name can.
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (QStringView(argument).isValidUtf16())
            continue;
        QString shown;
        for (const QChar c : argument) {
            const ushort unit = c.unicode();
            shown +=
                unit >= 0x20 && unit < 0x7f ? QString(c) : QStringLiteral("\\u%1").arg(unit, 4, 16, QLatin1Char('0'));
        }
        error = QStringLiteral("argument %1 ('%2') is not valid text: it holds half of a UTF-16 surrogate pair")
                    .arg(i)
                    .arg(shown);
        return std::nullopt;
    }
    return arguments;
}

QString DefaultBaseFolderHint()
{
    return QStringLiteral("%LOCALAPPDATA%\\OrvoLyt");
}

QString ModuleFileOf(void (*function)())
{
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(function), &module))
        return QString();
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0)
            return QString();
        if (length < name.size())
            return QDir::fromNativeSeparators(QString::fromWCharArray(name.data(), static_cast<int>(length)));
        name.resize(name.size() * 2);
    }
}

QString LibraryFileVersion(const QString& file)
{
    // A DLL's name carries no version; its header's image version, which the
    // build sets from the library's, does (major and minor only).
    const HMODULE module = ::GetModuleHandleW(NativeWide(file).c_str());
    if (!module)
        return QString();
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return QString();
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(module) + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return QString();
    return QStringLiteral("%1.%2").arg(nt->OptionalHeader.MajorImageVersion).arg(nt->OptionalHeader.MinorImageVersion);
}

std::optional<OtherUser> RunningForAnotherUser()
{
    // An elevated prompt keeps the user's own profile and so the base folder.
    return std::nullopt;
}

bool StartPager(const QString& /*command*/)
{
    // The console scrolls back; no pager is the convention here.
    return false;
}

bool IsBrokenPipe(int /*error*/)
{
    return false;
}

void WaitForPager() {}

} // namespace platform
} // namespace orvolyt::tool
