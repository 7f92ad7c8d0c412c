// Spawning the tool, looking at files and holding a writer's connection,
// with Windows calls: CreateProcessW with inheritable handles, an
// environment block, file attributes by handle.

#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../WindowsApi.h"

namespace tooltest {

// ERROR_NO_DATA, what WriteFile says of a pipe whose reader has closed it,
// in the system's words (Wine's differ from Windows'), without the full stop.
QByteArray BrokenPipeText()
{
    // FormatMessageW allocates the buffer itself, so it gets the address of this pointer, cast to
    // the type of a buffer. If the call fails the pointer stays null and LocalFree is skipped.
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, ERROR_NO_DATA, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // System messages end in a line break. trimmed() takes it off first, because the full stop
    // below is found only as the last character.
    QString message = length ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed() : QString();
    if (text)
        ::LocalFree(text);
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    EXPECT_FALSE(message.isEmpty()) << "the system has no words for ERROR_NO_DATA";
    return message.toUtf8();
}
const int kBrokenPipeSignalStatus = -1;
// Arguments reach the child as UTF-16: the QByteArray overload of spawnTool decodes its bytes as
// UTF-8, and a sequence that is not valid UTF-8 becomes replacement characters on the way.
const bool kArgumentsAreBytes = false;
// Agrees with PointDefaultBaseFolderAt, which sets LOCALAPPDATA and appends the same folder name.
const char* const kDefaultBaseFolderHint = "%LOCALAPPDATA%\\OrvoLyt";
// Windows cannot say who holds a byte-range lock.
const bool kLockProbeNamesProcess = false;
// Compared word for word with what check prints: the LockedByWriter case builds its expected text
// from it.
const char* const kWriterLockText = "a writer holds the pending or the exclusive lock (new readers must wait)";

// The Qt 6 build's DLL is libOrvoLytLocalDbService-qt6.dll.
const char* const kLibraryVersionLine =
    "^library: OrvoLytLocalDbService \\d+\\.\\d+ "
    "\\([A-Z]:/.*/libOrvoLytLocalDbService" ORVOLYT_LIBRARY_FILE_SUFFIX "\\.dll\\), built against \\d+\\.\\d+\\.\\d+$";

// Like the other Why functions here, returns a reason to show when a test skips; an empty string
// would mean that the thing can be done.
std::string WhyNoBashCompletion()
{
    return "a Windows build installs no bash completion";
}

// Empty for the kinds that ends() can build. The reasons belong to the kinds for which ends()
// returns two empty handles.
std::string WhyCannotSetUp(Streams::Kind kind)
{
    switch (kind) {
    case Streams::Pipe:
    case Streams::Closed:
    case Streams::DevNull:
    case Streams::BrokenPipe:
    case Streams::Endless:
        return {};
    case Streams::DevFull:
        return "Windows has no device that refuses every write as full, as /dev/full does";
    case Streams::Terminal:
        return "Windows has no terminal device to hand a child: its console is not a stream a test can set up and "
               "read back";
    case Streams::NonBlockingPipe:
        return "an anonymous pipe on Windows is always blocking: there is no non-blocking standard input";
    }
    // Reached only with a value outside the cases above. There is no default label, so a compiler
    // that warns about switches can point out a kind added later.
    return "unknown kind";
}

std::string WhyNoSigpipe()
{
    return "Windows has no SIGPIPE: a write to a pipe whose reader is gone fails with an error, which the tool reports";
}

std::string WhyNoSpecialFileInAFolder()
{
    return "Windows has no FIFO or device that can stand at a path in a folder: named pipes live only under "
           "\\\\.\\pipe\\ and devices under \\\\.\\, where no project's folder can be";
}

std::string WhyNoToolWithoutSqliteDriver()
{
    return "a copy of the tool runs only beside the DLLs of its folder, which hold sqldrivers/ too";
}

// Records a failure instead of skipping, so a test has to ask WhyNoToolWithoutSqliteDriver first,
// as the Verdicts test does.
QString ToolWithoutSqliteDriver(const QString& folder)
{
    ADD_FAILURE() << "no tool without a driver in " << folder.toStdString() << ": " << WhyNoToolWithoutSqliteDriver();
    return QString();
}

std::string WhyNoReadOnlyFolder()
{
    return "a folder's read-only attribute does not stop Windows from creating files in it";
}

std::string WhyNoFolderNameThatIsNotText()
{
    return "Windows keeps file names in UTF-16, so every folder name is text";
}

FolderNamedBy::FolderNamedBy(const QString& parent, const QByteArray& /*name*/)
{
    ADD_FAILURE() << "no such folder in " << parent.toStdString() << ": " << WhyNoFolderNameThatIsNotText();
}

FolderNamedBy::~FolderNamedBy() = default;

// Like LinkToCharacterDevice below, fails the running test. The FIFO and device cases ask
// WhyNoSpecialFileInAFolder beforehand and skip.
void MakeFifo(const QString& path)
{
    ADD_FAILURE() << "no FIFO for " << path.toStdString() << ": " << WhyNoSpecialFileInAFolder();
}

void LinkToCharacterDevice(const QString& path)
{
    ADD_FAILURE() << "no device link for " << path.toStdString() << ": " << WhyNoSpecialFileInAFolder();
}

// False sends runAsAnotherUser down its direct path, without setpriv, and skips the part of the
// tests about sudo.
bool RunsAsRoot()
{
    return false;
}

// Changes only the environment object passed in, and returns the base folder with backslashes:
// "C:/data" gives "C:\data\OrvoLyt". Tests compare that text with the folder the tool prints.
QString PointDefaultBaseFolderAt(QProcessEnvironment& environment, const QString& dataFolder)
{
    environment.insert(QStringLiteral("LOCALAPPDATA"), QDir::toNativeSeparators(dataFolder));
    return QDir::toNativeSeparators(dataFolder + QStringLiteral("/OrvoLyt"));
}

namespace {

// Sole owner of a kernel handle: it can be moved but not copied, so one handle is closed once.
// Null and INVALID_HANDLE_VALUE both count as empty, since CreateFileW reports failure with the
// second.
class Handle
{
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept
        : m_handle(other.release())
    {
    }
    Handle& operator=(Handle&& other) noexcept
    {
        // Without this check a move onto itself would close the handle in reset() and keep
        // nothing.
        if (this != &other) {
            reset();
            m_handle = other.release();
        }
        return *this;
    }
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    HANDLE release()
    {
        const HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    void reset()
    {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

// Two owners, so that spawn can close the child's end as soon as the process has started and keep
// its own end open.
struct Ends
{
    Handle parent;
    // Inheritable; null for a closed stream.
    Handle child;
};

// The parent's and the child's end of one standard handle.
Ends ends(Streams::Kind kind, bool input)
{
    Ends e;
    // Used for NUL alone. The pipes are created without inheritance, and then only the child's end
    // is marked inheritable.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    switch (kind) {
    case Streams::Pipe:
    case Streams::BrokenPipe:
    case Streams::Endless: {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!::CreatePipe(&read, &write, nullptr, 0))
            return e;
        // Both ends are owned from here on. For BrokenPipe the parent's end is not moved out, so
        // it closes on return and the child starts with a pipe whose other side is already gone.
        Handle readEnd(read);
        Handle writeEnd(write);
        Handle& childEnd = input ? readEnd : writeEnd;
        (void)::SetHandleInformation(childEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        e.child = std::move(childEnd);
        if (kind != Streams::BrokenPipe)
            e.parent = std::move(input ? writeEnd : readEnd);
        return e;
    }
    case Streams::DevNull:
        e.child = Handle(::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr));
        return e;
    // A closed stream has no handle on either side, and spawn passes null for it. The three kinds
    // below are turned away by spawn through CanSetUp.
    case Streams::Closed:
    case Streams::DevFull:
    case Streams::Terminal:
    case Streams::NonBlockingPipe:
        return e;
    }
    return e;
}

// One argument as CommandLineToArgvW splits it back: quoted when it is
// empty or holds a space, tab or quote; backslashes doubled only where a
// quote follows them.
void appendQuoted(std::wstring& line, const std::wstring& argument)
{
    if (!line.empty())
        line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Length of the run of backslashes just read. They are written only once the next character is
    // known, because that decides whether they must be doubled.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A quote takes twice the run plus one more backslash to escape itself: one backslash and
        // a quote become three backslashes and a quote. Before another character the run is
        // written as it is.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// A variable's name as Windows compares it: without regard to case.
std::wstring nameKey(const std::wstring& name)
{
    std::wstring key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towupper(c)); });
    return key;
}

// This process's environment with the changes applied, as a block of
// "NAME=value\0" entries sorted by name and ended by an empty one.
std::wstring environmentBlock(const QList<QByteArray>& changes)
{
    // Keyed by the upper-case name, so that a change replaces the entry whatever its case, and
    // iteration yields the sorted order that the block needs.
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text(entry);
            // Entries such as "=C:=C:\x" keep the current folders of drives.
            const std::size_t equals = text.find(L'=', 1);
            // The search began at index 1, so "=C:=C:\x" splits at index 3 and is kept under the
            // key "=C:".
            if (equals != std::wstring::npos)
                variables[nameKey(text.substr(0, equals))] = text;
        }
        ::FreeEnvironmentStringsW(block);
    }
    // "NAME=value" sets a variable, "NAME=" sets it to empty text and a bare "NAME" removes it.
    // Changes apply in order, so a later one wins.
    for (const QByteArray& change : changes) {
        const std::wstring text = wide(QString::fromUtf8(change));
        const std::size_t equals = text.find(L'=');
        if (equals == std::wstring::npos)
            variables.erase(nameKey(text));
        else
            variables[nameKey(text.substr(0, equals))] = text;
    }
    std::wstring block;
    for (const auto& [name, entry] : variables) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// Reads a pipe to its end on a thread of its own, so that neither the
// tool's stdout nor its stderr fills while the other is read.
std::thread drain(HANDLE pipe, QByteArray* into)
{
    // The thread keeps a raw handle and a pointer: the caller must keep the pipe open and the byte
    // array in place until it has joined the thread.
    return std::thread([pipe, into] {
        char buffer[65536];
        DWORD n = 0;
        while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
            into->append(buffer, static_cast<int>(n));
    });
}

// Builds the three streams, starts the tool, feeds its input and collects both outputs on threads,
// then waits for its end. When the tool cannot be started it records a test failure and returns a
// default result. Otherwise status is the exit code.
Spawned spawn(const std::vector<std::wstring>& arguments, const Streams& streams, int timeoutMs)
{
    Spawned result;
    Ends in = ends(streams.in, true);
    Ends out = ends(streams.out, false);
    Ends err = ends(streams.err, false);
    for (const Streams::Kind kind : {streams.in, streams.out, streams.err}) {
        if (!CanSetUp(kind)) {
            ADD_FAILURE() << "cannot set up a stream here: " << WhyCannotSetUp(kind);
            return result;
        }
    }

    const std::wstring program = wide(QDir::toNativeSeparators(QStringLiteral(ORVOLYT_TOOL_PATH)));
    // The program's own path goes first because the child takes the first word of the command line
    // as argv[0].
    std::wstring line;
    appendQuoted(line, program);
    for (const std::wstring& argument : arguments)
        appendQuoted(line, argument);
    // As on POSIX: the variables that steer colour and paging are unset first.
    QList<QByteArray> changes{"LC_ALL=C.UTF-8",        "SUDO_USER", "NO_COLOR", "TERM", "PAGER", "LESS",
                              "ORVOLYT_LOCALDB_PAGER="};
    // Added after the defaults above, so that a test can set any of them again, for example a
    // pager.
    changes += streams.environment;
    std::wstring environment = environmentBlock(changes);

    // Only the three ends are inherited, so that the child holds no other
    // end of these pipes open (nor of any other test's).
    std::vector<HANDLE> inherited;
    for (const Ends* e : {&in, &out, &err}) {
        if (e->child.valid() && std::find(inherited.begin(), inherited.end(), e->child.get()) == inherited.end())
            inherited.push_back(e->child.get());
    }
    // The call below is expected to fail: with a null list it only reports the bytes that the list
    // needs.
    SIZE_T size = 0;
    (void)::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeStorage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
    bool listed = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0;
    // With three closed streams there is nothing to list. The attribute list then stays out of the
    // startup data, and CreateProcessW is told to inherit nothing.
    if (listed && !inherited.empty())
        listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                             inherited.size() * sizeof(HANDLE), nullptr, nullptr) != 0;

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in.child.get();
    startup.StartupInfo.hStdOutput = out.child.get();
    startup.StartupInfo.hStdError = err.child.get();
    if (listed && !inherited.empty())
        startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process = {};
    // The block holds wide characters, which CreateProcessW must be told. DETACHED_PROCESS keeps
    // the child off the test's console.
    const DWORD flags =
        CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS | (startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    // Wine, busy with many processes at once, now and then refuses to start
    // one with ERROR_INTERNAL_ERROR; the tool has not run then, so asking
    // again hides nothing of it.
    BOOL started = FALSE;
    DWORD startError = 0;
    // At most five attempts, 200 ms apart. Any other error ends the loop at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // CreateProcessW may write into the command line, so it gets the string's own modifiable
        // buffer.
        started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, !inherited.empty(), flags,
                                   environment.data(), nullptr, &startup.StartupInfo, &process);
        startError = started ? 0 : ::GetLastError();
        if (started || startError != ERROR_INTERNAL_ERROR)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (listed)
        ::DeleteProcThreadAttributeList(attributes);
    // The parent's copies must go now. While one is open, the readers would get no end of file
    // after the tool has ended, and their joins would not return.
    in.child.reset();
    out.child.reset();
    err.child.reset();
    if (!started) {
        ADD_FAILURE() << "cannot start the tool: error " << startError;
        return result;
    }
    const Handle processHandle(process.hProcess);
    const Handle thread(process.hThread);

    // Started before input is fed: a tool that prints while it reads could otherwise fill its
    // output pipe and stop reading. The threads append straight into result, which stays in place
    // until they are joined.
    std::vector<std::thread> readers;
    if (out.parent.valid())
        readers.push_back(drain(out.parent.get(), &result.out));
    if (err.parent.valid())
        readers.push_back(drain(err.parent.get(), &result.err));
    std::atomic<bool> feeding{true};
    std::thread writer;
    if (in.parent.valid()) {
        const HANDLE pipe = in.parent.get();
        const bool endless = streams.in == Streams::Endless;
        writer = std::thread([pipe, endless, &streams, &feeding] {
            auto put = [pipe](const QByteArray& bytes) {
                const char* at = bytes.constData();
                DWORD left = static_cast<DWORD>(bytes.size());
                // WriteFile may take fewer bytes than offered, so the rest is offered again. A
                // failure means that the tool no longer reads, which is a legitimate outcome and
                // no test failure.
                while (left > 0) {
                    DWORD written = 0;
                    if (!::WriteFile(pipe, at, left, &written, nullptr))
                        return false;
                    at += written;
                    left -= written;
                }
                return true;
            };
            if (endless) {
                const QByteArray zeros(65536, '\0');
                while (feeding && put(zeros)) {
                }
                return;
            }
            // The pause lets the second piece arrive apart from the first. It is not sent when the
            // tool has stopped reading.
            if (put(streams.input) && !streams.lateInput.isEmpty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                (void)put(streams.lateInput);
            }
        });
    }
    // The input's end goes once all is written, so that the tool sees its
    // end; an endless feed goes on until the tool has ended.
    if (streams.in != Streams::Endless) {
        // The writer uses the raw handle, so it is joined before the handle closes. If the tool
        // ends without reading, WriteFile fails and the join returns.
        if (writer.joinable())
            writer.join();
        in.parent.reset();
    }
    // On a timeout the tool is killed and waited for, because the pipes reach their end, and the
    // readers finish, only after it is gone.
    if (::WaitForSingleObject(processHandle.get(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the tool did not end within " << timeoutMs << " ms";
        ::TerminateProcess(processHandle.get(), 255);
        ::WaitForSingleObject(processHandle.get(), INFINITE);
    }
    if (writer.joinable()) {
        // The tool has ended, so the endless feed's next write fails.
        feeding = false;
        writer.join();
    }
    in.parent.reset();
    // The collected output is complete only after these joins.
    for (std::thread& reader : readers)
        reader.join();
    DWORD code = 0;
    (void)::GetExitCodeProcess(processHandle.get(), &code);
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    result.status = static_cast<int>(code);
    return result;
}

} // namespace

Spawned spawnTool(const QList<QByteArray>& arguments, const Streams& streams, int timeoutMs)
{
    std::vector<std::wstring> wideArguments;
    for (const QByteArray& argument : arguments)
        wideArguments.push_back(wide(QString::fromUtf8(argument)));
    return spawn(wideArguments, streams, timeoutMs);
}

Spawned spawnTool(const QStringList& arguments, const Streams& streams, int timeoutMs)
{
    std::vector<std::wstring> wideArguments;
    for (const QString& argument : arguments)
        wideArguments.push_back(wide(argument));
    return spawn(wideArguments, streams, timeoutMs);
}

// Empty when the attributes cannot be read, as for a path where nothing exists.
std::optional<EntryFacts> entryFacts(const QString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    if (!::GetFileAttributesExW(wide(QDir::toNativeSeparators(path)).c_str(), GetFileExInfoStandard, &info))
        return std::nullopt;
    // Windows gives the size in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    const quint64 size = (static_cast<quint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    EntryFacts facts;
    facts.kindAndSize = "attributes " + std::to_string(info.dwFileAttributes) + " size " + std::to_string(size);
    const quint64 written =
        (static_cast<quint64>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    facts.modified = std::to_string(written);
    // On this platform whatever is not a directory counts as regular.
    facts.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    facts.size = size;
    return facts;
}

// Opens an existing file, since without SQLITE_OPEN_CREATE a missing one is an error, and runs
// sql. A transaction that sql leaves open keeps its locks for as long as this object lives.
// Callers must check ok().
HeldConnection::HeldConnection(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    m_ok = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
           sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Kept even after a failure, because sqlite3_open_v2 usually hands out a connection then too,
    // and it has to be closed.
    m_db = db;
    m_pid = static_cast<long>(::GetCurrentProcessId());
}

HeldConnection::~HeldConnection()
{
    // Closing rolls back a transaction still open, which releases the file. A null connection is
    // accepted.
    sqlite3_close_v2(static_cast<sqlite3*>(m_db));
}

} // namespace tooltest
