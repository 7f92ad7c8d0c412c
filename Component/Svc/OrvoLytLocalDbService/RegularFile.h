#pragma once

// A file opened only when it is a regular file, through the platform's own
// calls: the time stamp file. Defined once per platform, in
// RegularFilePosix.cpp or RegularFileWindows.cpp.

#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace orvolyt::detail {

// Open when `path` names a regular file (not a folder, FIFO, pipe, socket or
// device); found without blocking and from what was opened, not from the path alone.
class RegularFile
{
public:
    explicit RegularFile(const QString& path);
    ~RegularFile() { close(); }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_native != kClosed; }

    // The size when it was opened; the file may have grown or shrunk since.
    qint64 size() const { return m_size; }

    // Up to `size` bytes; 0 at the end and, as for QIODevice::readAll, on an error.
    qint64 read(char* data, int size);

    void close();

private:
    // A file descriptor, or a Windows HANDLE; both platforms' invalid value is -1.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t m_native = kClosed;
    qint64 m_size = 0;
};

} // namespace orvolyt::detail
