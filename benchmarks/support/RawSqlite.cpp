/*
 * Reads component versions and a sync time stamp from a project's folder, straight through
 * SQLite's C API and POSIX file calls. The queries build their path from the base folder and the
 * project key, open what they need and release it before returning, so no connection or statement
 * outlives a call. Connection and Statement own the SQLite handles and turn a failure into a null
 * handle, which the queries test. Text is UTF-8 towards SQLite and the file system and wide at the
 * interface, with ToUtf8 and FromUtf8 at the crossings.
 */
#include "RawSqlite.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace orvolyt::bench {
namespace {

// As the service: every column of the newest row, the five found by name.
const char kNewestRowSql[] = "SELECT * FROM ComponentId WHERE Id = ? ORDER BY Version DESC LIMIT 1";

// Owns one database handle for a scope. Its statements have to be finalized first, since
// sqlite3_close refuses a connection that still has some; callers get this order by declaring the
// Connection before the Statement.
class Connection
{
public:
    explicit Connection(const std::string& path)
    {
        // Without SQLITE_OPEN_CREATE a missing file is an error and no empty database appears.
        // SQLITE_OPEN_NOMUTEX drops the connection's own locking, so two threads must not use it
        // at once.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            // A failed open usually still hands back a handle that has to be closed. Null then
            // reports the failure through get() and makes the destructor's close a no-op.
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

class Statement
{
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        // A null db, left by a failed open, skips the prepare, so callers need only one test for
        // both failures.
        if (db && sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// SQL NULL and column -1, which columnIndex gives for an absent name, both become an empty string.
std::wstring columnText(sqlite3_stmt* stmt, int column)
{
    if (column < 0)
        return std::wstring();
    // Text before bytes: sqlite3_column_text may convert the value to UTF-8, and the count must be
    // that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? FromUtf8(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::wstring();
}

int columnIndex(sqlite3_stmt* stmt, const char* name)
{
    const int count = sqlite3_column_count(stmt);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(sqlite3_column_name(stmt, i), name) == 0)
            return i;
    }
    return -1;
}

// Trims spaces only and drops empty pieces: "a, b,,c" gives a, b and c. Order and duplicates are
// kept.
std::vector<std::string> splitIds(const std::wstring& list)
{
    std::vector<std::string> ids;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(L',', start);
        if (end == std::wstring::npos)
            end = list.size();
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && list[first] == L' ')
            ++first;
        while (last > first && list[last - 1] == L' ')
            --last;
        if (last > first)
            ids.push_back(ToUtf8(list.substr(first, last - first)));
        start = end + 1;
    }
    return ids;
}

// The count must be at least 1; 3 ends the statement with "IN (?,?,?)".
std::string inQuery(int count)
{
    std::string sql = "SELECT Id, Version, DirtyFlag FROM ComponentId WHERE Id IN (";
    sql.reserve(sql.size() + 2 * static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i)
        sql += i == 0 ? "?" : ",?";
    sql += ')';
    return sql;
}

} // namespace

// Takes each wchar_t as a whole code point, so surrogate pairs are not joined. U+20AC goes through
// the three-byte branch and comes out as E2 82 AC.
std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Well-formed input only: the fixtures and SQLite's own text are valid UTF-8.
std::wstring FromUtf8(const char* text, std::size_t size)
{
    std::wstring out;
    out.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + size;
    while (p < end) {
        std::uint32_t c = *p++;
        int extra = 0;
        if (c >= 0xF0) {
            c &= 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            c &= 0x1F;
            extra = 1;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 << 6 | 0x29,
        // U+00E9. Testing p < end keeps a sequence cut short from reading past the buffer.
        for (; extra > 0 && p < end; --extra)
            c = (c << 6) | (*p++ & 0x3F);
        out += static_cast<wchar_t>(c);
    }
    return out;
}

RawLibrary::RawLibrary(const std::wstring& baseFolder)
    : m_baseFolder(ToUtf8(baseFolder))
{
}

std::string RawLibrary::path(const std::wstring& projectKey, const char* relativePath) const
{
    return m_baseFolder + '/' + ToUtf8(projectKey) + '/' + relativePath;
}

// Null stands alike for a failed open, a failed prepare and an unknown id. DirtyFlag plays no part
// in choosing the row, unlike in GetComponentsMaxVersion.
std::shared_ptr<IProjectComponent> RawLibrary::GetComponentOfMaxVersion(const std::wstring& projectKey,
                                                                        const std::wstring& componentId) const
{
    Connection db(path(projectKey, "ProductLibrary/ProductLibrary.db3"));
    std::unique_ptr<Statement> stmt = std::make_unique<Statement>(db.get(), kNewestRowSql);
    if (!stmt->get())
        return nullptr;
    const std::string id = ToUtf8(componentId);
    // SQLITE_STATIC makes no copy, so id has to stay unchanged while the statement is stepped.
    sqlite3_bind_text(stmt->get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt->get()) != SQLITE_ROW)
        return nullptr;
    const auto column = [&](const char* name) { return columnIndex(stmt->get(), name); };
    auto component = std::make_shared<IProjectComponent>();
    component->m_componentId = columnText(stmt->get(), column("Id"));
    const int version = column("Version");
    component->m_version = version < 0 ? 0 : sqlite3_column_int(stmt->get(), version);
    component->m_name = columnText(stmt->get(), column("Name"));
    component->m_publicCompId = columnText(stmt->get(), column("PublicCompId"));
    component->m_categoryCode = columnText(stmt->get(), column("CategoryCode"));
    return component;
}

// Folds the rows in whatever order SQLite returns them, as the query has no ORDER BY. Ids without
// rows are absent from the map, and a failure gives an empty map, not a partial one.
std::map<std::wstring, int> RawLibrary::GetComponentsMaxVersion(const std::wstring& projectKey,
                                                                const std::wstring& componentIds) const
{
    const std::vector<std::string> ids = splitIds(componentIds);
    if (ids.empty())
        return {};
    Connection db(path(projectKey, "ProductLibrary/ProductLibrary.db3"));
    if (!db.get())
        return {};

    // One statement binds as many ids as the linked SQLite allows.
    const auto limit = static_cast<std::size_t>(std::max(1, sqlite3_limit(db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
    std::map<std::wstring, int> versions;
    // Remembers ids already seen with DirtyFlag 2, so that a later row of the same id cannot bring
    // it back into the map.
    std::unordered_set<std::wstring> withdrawn;
    std::unique_ptr<Statement> stmt;
    int preparedFor = 0;
    // With a limit of 32766, 100000 ids take three full batches and one of 1702. The max(1, ...)
    // above keeps this step from being zero.
    for (std::size_t first = 0; first < ids.size(); first += limit) {
        const int count = static_cast<int>(std::min(limit, ids.size() - first));
        if (count != preparedFor) {
            stmt = std::make_unique<Statement>(db.get(), inQuery(count));
            preparedFor = count;
        } else {
            // A stepped statement has to be reset before it accepts new bindings. Only a batch of
            // another size, normally the last, needs a new prepare.
            sqlite3_reset(stmt->get());
        }
        if (!stmt->get())
            return {};
        for (int i = 0; i < count; ++i) {
            const std::string& id = ids[first + static_cast<std::size_t>(i)];
            sqlite3_bind_text(stmt->get(), i + 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        }
        int rc;
        while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
            std::wstring id = columnText(stmt->get(), 0);
            const int version = sqlite3_column_int(stmt->get(), 1);
            if (sqlite3_column_int(stmt->get(), 2) == 2) {
                versions.erase(id);
                withdrawn.insert(std::move(id));
                continue;
            }
            // One search serves both outcomes: the entry to raise, or the insertion hint for a new
            // id.
            const auto it = versions.lower_bound(id);
            if (it != versions.end() && it->first == id) {
                if (version > it->second)
                    it->second = version;
                continue;
            }
            if (withdrawn.count(id) == 0)
                versions.emplace_hint(it, std::move(id), version);
        }
        if (rc != SQLITE_DONE)
            return {};
    }
    return versions;
}

// Steps through the whole table without a WHERE clause; a pass that ends in anything but
// SQLITE_DONE gives -1.
long long RawLibrary::ScanFloor(const std::wstring& projectKey) const
{
    Connection db(path(projectKey, "ProductLibrary/ProductLibrary.db3"));
    Statement stmt(db.get(), "SELECT Id, Version, DirtyFlag FROM ComponentId");
    if (!stmt.get())
        return -1;
    long long rows = 0;
    long long checksum = 0;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        // Each value read as the fold would read it, and dropped.
        checksum += sqlite3_column_bytes(stmt.get(), 0) + (sqlite3_column_text(stmt.get(), 0) != nullptr);
        checksum += sqlite3_column_int(stmt.get(), 1) + sqlite3_column_int(stmt.get(), 2);
        ++rows;
    }
    return rc == SQLITE_DONE && checksum > 0 ? rows : -1;
}

// With presenceOnly, true means that some row exists. Otherwise true means that the library lacks
// the component or holds an older one: with 3 stored, version 4 gives true and 3 gives false.
bool RawLibrary::IsComponentSyncable(const std::wstring& projectKey, const std::wstring& componentId, int version,
                                     bool presenceOnly) const
{
    const std::shared_ptr<IProjectComponent> newest = GetComponentOfMaxVersion(projectKey, componentId);
    if (presenceOnly)
        return newest != nullptr;
    return !newest || newest->m_version < version;
}

// Returns the first non-empty line as a decimal number and clears errorText; on failure it returns
// -1 and sets errorText.
std::int64_t RawLibrary::GetLastSyncTimeStamp(const std::wstring& projectKey, std::wstring& errorText) const
{
    const int fd = ::open(path(projectKey, "ProductLibrary/time.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errorText = L"fail to open file";
        return -1;
    }
    std::string content;
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);

    // Only "\r\n" ends a line: "\r\n123\r\n" skips an empty line and gives 123, while "123\n"
    // keeps its newline and fails the parse.
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find("\r\n", start);
        if (end == std::string::npos)
            end = content.size();
        if (end > start) {
            const std::string line = content.substr(start, end - start);
            char* stop = nullptr;
            // strtoll sets errno on overflow but does not clear it on success, so an old value
            // would look like a failure.
            errno = 0;
            const long long value = std::strtoll(line.c_str(), &stop, 10);
            if (errno != 0 || stop != line.c_str() + line.size()) {
                errorText = L"fail to parse time stamp to int64_t";
                return -1;
            }
            errorText.clear();
            return value;
        }
        start = end + 2;
    }
    errorText = L"time stamp not found";
    return -1;
}

} // namespace orvolyt::bench
