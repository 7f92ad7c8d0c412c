#include "RegularFile.h"

#include <QDir>

#include <string>

#include <OrvoLytWindows.h>

namespace orvolyt::detail {
namespace {

HANDLE handleOf(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

} // namespace

// Shared for reading, writing and deleting, so that the reader never stands
// in the way of a synchronisation that rewrites or replaces the file. A
// device name (NUL, CON, a \\.\pipe\ name) is refused by its attributes before
// it is opened, where Windows tells, and by the opened handle's type in any
// case: only a disk file is read, so no pipe or console can hold the call.
RegularFile::RegularFile(const QString& path)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return;
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    m_native = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        close();
        return;
    }
    m_size = size.QuadPart;
}

qint64 RegularFile::read(char* data, int size)
{
    DWORD got = 0;
    if (!ReadFile(handleOf(m_native), data, static_cast<DWORD>(size), &got, nullptr))
        return 0;
    return got;
}

void RegularFile::close()
{
    if (m_native != kClosed)
        CloseHandle(handleOf(m_native));
    m_native = kClosed;
}

} // namespace orvolyt::detail
