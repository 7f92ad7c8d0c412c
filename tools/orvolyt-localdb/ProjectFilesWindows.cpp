#include "ProjectFiles.h"

#include "SqliteLockBytes.h"
#include "WindowsApi.h"

#include <QDir>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace orvolyt::tool {
namespace {

bool isAbsence(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_DIRECTORY;
}

class Handle
{
public:
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~Handle()
    {
        if (valid())
            ::CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE get() const { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE m_handle;
};

// Opened for looking only: every kind of sharing allowed, so that no
// writer or synchroniser is refused for it; a folder opens too.
HANDLE openForLooking(const QString& path, DWORD access)
{
    return ::CreateFileW(NativeWide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

QString kindOf(DWORD fileType, DWORD attributes)
{
    switch (fileType) {
    case FILE_TYPE_DISK:
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? QStringLiteral("folder") : QStringLiteral("file");
    case FILE_TYPE_CHAR:
        return QStringLiteral("character device");
    case FILE_TYPE_PIPE:
        return QStringLiteral("pipe");
    default:
        return QStringLiteral("special file");
    }
}

// Takes a lock on [offset, offset+length) without waiting, and gives it
// back at once; whether it could be taken.
bool couldLock(HANDLE file, DWORD offset, DWORD length, bool exclusive)
{
    OVERLAPPED at = {};
    at.Offset = offset;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!::LockFileEx(file, flags, 0, length, 0, &at))
        return false;
    (void)::UnlockFileEx(file, 0, length, 0, &at);
    return true;
}

} // namespace

PathFacts LookAt(const QString& path)
{
    PathFacts facts;
    if (path.isEmpty() || path.contains(QChar::Null))
        return facts;
    // No access asked: attributes only, allowed whoever holds the file.
    const Handle handle(openForLooking(path, 0));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        if (isAbsence(error))
            return facts;
        if (::GetFileAttributesExW(NativeWide(path).c_str(), GetFileExInfoStandard, &data)) {
            facts.exists = true;
            facts.kind = kindOf(FILE_TYPE_DISK, data.dwFileAttributes);
            facts.size = (static_cast<qint64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            return facts;
        }
        facts.exists = true;
        facts.kind = QStringLiteral("unknown");
        facts.error = platform::ErrorText(static_cast<int>(error));
        return facts;
    }
    facts.exists = true;
    const DWORD type = ::GetFileType(handle.get());
    BY_HANDLE_FILE_INFORMATION info = {};
    if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle.get(), &info)) {
        facts.kind = kindOf(type, info.dwFileAttributes);
        facts.size = (static_cast<qint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    } else {
        facts.kind = kindOf(type, 0);
    }
    return facts;
}

platform::HeadFile::HeadFile(const QString& path, QString& error)
{
    Handle handle(openForLooking(path, GENERIC_READ));
    if (!handle.valid()) {
        error = ErrorText(static_cast<int>(::GetLastError()));
        return;
    }
    // A pipe or a device is left unread: a read of one may wait for ever.
    const DWORD type = ::GetFileType(handle.get());
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool disk = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle.get(), &info);
    if (!disk || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = QStringLiteral("a %1, not a file").arg(kindOf(type, disk ? info.dwFileAttributes : 0));
        return;
    }
    m_native = reinterpret_cast<std::intptr_t>(handle.release());
}

platform::HeadFile::~HeadFile()
{
    if (isOpen())
        ::CloseHandle(reinterpret_cast<HANDLE>(m_native));
}

qint64 platform::HeadFile::read(char* data, qint64 size, QString& error)
{
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(m_native), data, static_cast<DWORD>(size), &n, nullptr)) {
        error = ErrorText(static_cast<int>(::GetLastError()));
        return -1;
    }
    return n;
}

// Windows has no way to ask who holds a byte-range lock. The probe takes,
// each for an instant and never waiting, only the locks every SQLite reader
// takes to begin reading: the pending byte, then the shared range. A writer
// so meets nothing it would not meet from any reader (SQLite retries the
// pending byte for such short holds). The reserved byte and the -shm's
// locks, which readers never take, are left alone, and no process is named.
LockFacts ProbeLocks(const QString& databasePath, bool /*wal*/)
{
    LockFacts facts;
    const Handle file(openForLooking(databasePath, GENERIC_READ));
    if (!file.valid())
        return facts;
    OVERLAPPED pending = {};
    pending.Offset = sqlite_lock::kPendingByte;
    if (!::LockFileEx(file.get(), LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &pending)) {
        // A writer waiting to write and one writing both hold it.
        facts.pendingOrExclusive = true;
        return facts;
    }
    facts.exclusive = !couldLock(file.get(), sqlite_lock::kSharedFirst, sqlite_lock::kSharedSize, false);
    (void)::UnlockFileEx(file.get(), 0, 1, 0, &pending);
    return facts;
}

// Windows keeps names in UTF-16, so every one is text.
std::vector<FolderEntry> ListFolders(const QString& path)
{
    std::vector<FolderEntry> entries;
    const QStringList names =
        QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names)
        entries.push_back(FolderEntry{name, name.toUtf8(), true});
    return entries;
}

namespace platform {

QByteArray SqliteFileName(const QString& path)
{
    return path.toUtf8();
}

QByteArray UriPath(const QString& path)
{
    QString uri = QDir::fromNativeSeparators(path);
    // C:/x is the absolute path /C:/x in a URI.
    if (uri.size() >= 2 && uri.at(1) == QLatin1Char(':') && uri.at(0).isLetter())
        uri.prepend(QLatin1Char('/'));
    return uri.toUtf8();
}

QString ErrorText(int error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed()
                             : QStringLiteral("system error %1").arg(error);
    if (text)
        ::LocalFree(text);
    // The system's sentences end in a full stop; the tool's never do.
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return message;
}

} // namespace platform
} // namespace orvolyt::tool
