#include "ComponentReader.h"

#include "SqliteApi.h"
#include "ValueConversion.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orvolyt::detail {
namespace {

// ---------------------------------------------------------------------------
// What is read

// The columns a record is filled from, in the order they are assigned. Each
// row source selects and assigns exactly these: a new column is one more row.
struct RecordColumn
{
    const char* name;
    std::wstring IProjectComponent::*text;
    int IProjectComponent::*number;
};

constexpr RecordColumn kRecordColumns[] = {
    {"Id", &IProjectComponent::m_componentId, nullptr},
    {"Version", nullptr, &IProjectComponent::m_version},
    {"Name", &IProjectComponent::m_name, nullptr},
    {"PublicCompId", &IProjectComponent::m_publicCompId, nullptr},
    {"CategoryCode", &IProjectComponent::m_categoryCode, nullptr},
};
constexpr int kRecordColumnCount = static_cast<int>(std::size(kRecordColumns));

// Every column of the newest row, as the record is defined: of rows sharing
// the greatest Version the one SQLite returns first for this very statement
// is taken, and naming fewer columns could let SQLite choose another index
// and so another of them. The five are then found by name.
constexpr const char* kNewestRowSql = "SELECT * FROM ComponentId WHERE Id = ? ORDER BY Version DESC LIMIT 1";

constexpr const char* kVersionColumns = "SELECT Id, Version, DirtyFlag FROM ComponentId";

std::string versionsSql(int idCount)
{
    std::string sql = kVersionColumns;
    sql.reserve(sql.size() + 16 + 2 * static_cast<std::size_t>(idCount));
    sql += " WHERE Id IN (";
    for (int i = 0; i < idCount; ++i)
        sql += i == 0 ? "?" : ",?";
    sql += ')';
    return sql;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAscii(const unsigned char* bytes, int size)
{
    for (int i = 0; i < size; ++i) {
        if (bytes[i] >= 0x80)
            return false;
    }
    return true;
}

bool hasSurrogate(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
}

// An id as a bound text: Qt binds a null QString as NULL, which equals no
// row, where the empty id names rows whose Id is empty text.
QString boundId(const QString& id)
{
    return id.isNull() ? QString(QLatin1String("")) : id;
}

// ---------------------------------------------------------------------------
// The fold: newest version per id, leaving out every id with a DirtyFlag 2 row.

class VersionFold
{
public:
    // Room for the ids found by their index among the listed ones (addListed).
    void expectListed(int count) { m_listed.resize(static_cast<std::size_t>(count)); }

    // `id` as Qt would hold the Id it read: UTF-16 code units.
    void add(const std::u16string& id, int version, int dirtyFlag)
    {
        ++m_rows;
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            it = m_entries.emplace(id, Entry{}).first;
        it->second.add(version, dirtyFlag);
    }

    // A row whose Id is the listed id `slot` byte for byte: one array access
    // instead of a hash of its text. `readId` gives the row's Id as Qt would
    // hold it; it is asked once per id.
    template <typename ReadId> void addListed(int slot, int version, int dirtyFlag, ReadId readId)
    {
        ++m_rows;
        Listed& listed = m_listed[static_cast<std::size_t>(slot)];
        if (!listed.seen) {
            readId(listed.id);
            listed.seen = true;
        }
        listed.entry.add(version, dirtyFlag);
    }

    long long rows() const { return m_rows; }

    // The keys become wide strings once per id, not once per row. Two ids
    // that convert to one wide string fold together, as they would have row
    // by row.
    VersionMap take()
    {
        std::vector<std::pair<std::wstring, Entry>> ids;
        ids.reserve(m_entries.size() + m_listed.size());
        const auto wide = [](const std::u16string& id) {
            return QString(reinterpret_cast<const QChar*>(id.data()), static_cast<int>(id.size())).toStdWString();
        };
        for (const auto& [id, entry] : m_entries)
            ids.emplace_back(wide(id), entry);
        m_entries = {};
        for (const Listed& listed : m_listed) {
            if (listed.seen)
                ids.emplace_back(wide(listed.id), listed.entry);
        }
        m_listed = {};
        std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

        VersionMap versions;
        for (std::size_t i = 0; i < ids.size();) {
            Entry merged = ids[i].second;
            std::size_t next = i + 1;
            for (; next < ids.size() && ids[next].first == ids[i].first; ++next)
                merged.merge(ids[next].second);
            if (merged.present && !merged.withdrawn)
                versions.emplace_hint(versions.end(), std::move(ids[i].first), merged.version);
            i = next;
        }
        return versions;
    }

private:
    struct Entry
    {
        int version = 0;
        bool present = false;
        bool withdrawn = false;

        void add(int rowVersion, int dirtyFlag)
        {
            if (dirtyFlag == 2) {
                withdrawn = true;
            } else if (!present || rowVersion > version) {
                version = rowVersion;
                present = true;
            }
        }
        void merge(const Entry& other)
        {
            withdrawn = withdrawn || other.withdrawn;
            if (other.present && (!present || other.version > version)) {
                version = other.version;
                present = true;
            }
        }
    };
    struct Listed
    {
        Entry entry;
        bool seen = false;
        std::u16string id;
    };

    std::unordered_map<std::u16string, Entry> m_entries;
    std::vector<Listed> m_listed;
    long long m_rows = 0;
};

void assignUtf16(std::u16string& out, const QString& text)
{
    out.assign(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

QStringList distinct(const QStringList& listed)
{
    QStringList ids;
    ids.reserve(listed.size());
    std::unordered_set<std::u16string> seen;
    std::u16string key;
    for (const QString& id : listed) {
        assignUtf16(key, id);
        if (seen.insert(key).second)
            ids.append(boundId(id));
    }
    return ids;
}

// ---------------------------------------------------------------------------
// Row source 1: SQLite's own functions.

class NativeStatement
{
public:
    NativeStatement(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy)
        : m_api(*connection.api)
        , m_db(connection.handle)
        , m_policy(policy)
    {
    }
    ~NativeStatement() { finalize(); }
    NativeStatement(const NativeStatement&) = delete;
    NativeStatement& operator=(const NativeStatement&) = delete;

    // SQLite's result code. The size given includes the terminating NUL,
    // which spares SQLite a copy of the text.
    int prepare(std::string_view sql)
    {
        finalize();
        return m_api.prepare_v2(m_db, sql.data(), static_cast<int>(sql.size() + 1), &m_stmt, nullptr);
    }
    int prepare(const std::string& sql) { return prepare(std::string_view(sql)); }
    int prepare(const char* sql) { return prepare(std::string_view(sql)); }

    // Qt's close fails while a statement is unfinalized, leaving the file open.
    void finalize()
    {
        if (m_stmt)
            m_api.finalize(m_stmt);
        m_stmt = nullptr;
    }

    void reset() { m_api.reset(m_stmt); }
    int step() { return m_api.step(m_stmt); }

    // ASCII ids go in as UTF-8 (the same text, converted by nobody); others as
    // UTF-16, as Qt binds them: SQLite's conversion of a lone surrogate differs
    // from the standard one. `ascii` must outlive the statement's run and have
    // room reserved for the id.
    bool bindId(int index, const QString& id, std::string& ascii)
    {
        if (isAscii(id)) {
            const std::size_t start = ascii.size();
            for (const QChar c : id)
                ascii += static_cast<char>(c.unicode());
            return m_api.bind_text(m_stmt, index, ascii.data() + start, static_cast<int>(id.size()), nullptr) ==
                   sqlite::kOk;
        }
        return m_api.bind_text16(m_stmt, index, id.utf16(), static_cast<int>(id.size() * 2), nullptr) == sqlite::kOk;
    }

    int columnCount() const { return m_api.column_count(m_stmt); }
    const char* columnName(int column) const { return m_api.column_name(m_stmt, column); }
    int type(int column) const { return m_api.column_type(m_stmt, column); }

    // The value as Qt's driver builds it for QSqlQuery::value.
    QVariant variant(int column) const
    {
        switch (type(column)) {
        case sqlite::kBlob: {
            const char* bytes = static_cast<const char*>(m_api.column_blob(m_stmt, column));
            return QByteArray(bytes, m_api.column_bytes(m_stmt, column));
        }
        case sqlite::kInteger:
            return QVariant(static_cast<qlonglong>(m_api.column_int64(m_stmt, column)));
        case sqlite::kFloat:
            switch (m_policy) {
            case QSql::LowPrecisionInt32:
                return QVariant(m_api.column_int(m_stmt, column));
            case QSql::LowPrecisionInt64:
                return QVariant(static_cast<qlonglong>(m_api.column_int64(m_stmt, column)));
            default:
                return QVariant(m_api.column_double(m_stmt, column));
            }
        case sqlite::kNull:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            return QVariant(QMetaType::fromType<QString>());
#else
            return QVariant(QVariant::String);
#endif
        default:
            return utf16Text(column);
        }
    }

    QString utf16Text(int column) const
    {
        const void* text = m_api.column_text16(m_stmt, column);
        return QString(static_cast<const QChar*>(text), m_api.column_bytes16(m_stmt, column) / 2);
    }

    // QVariant::toString, then to a wide string.
    std::wstring wideText(int column) const
    {
        switch (type(column)) {
        case sqlite::kNull:
            return {};
        case sqlite::kText: {
            // Without surrogates UTF-16 widens unit by unit, as toStdWString would.
            const auto* units = static_cast<const char16_t*>(m_api.column_text16(m_stmt, column));
            const int size = m_api.column_bytes16(m_stmt, column) / 2;
            if (units && std::none_of(units, units + size, [](char16_t u) { return u >= 0xD800 && u < 0xE000; }))
                return std::wstring(units, units + size);
            return utf16Text(column).toStdWString();
        }
        default:
            return variant(column).toString().toStdWString();
        }
    }

    // The text as Qt's QString would hold it. `utf8File`: the file stores
    // text as UTF-8, so ASCII bytes are the text itself, read without conversion.
    void utf16(int column, bool utf8File, std::u16string& out) const
    {
        const int kind = type(column);
        if (kind == sqlite::kText) {
            if (utf8File) {
                const unsigned char* bytes = m_api.column_text(m_stmt, column);
                const int size = m_api.column_bytes(m_stmt, column);
                if (isAscii(bytes, size)) {
                    out.assign(bytes, bytes + size);
                    return;
                }
            }
            const auto* text = static_cast<const char16_t*>(m_api.column_text16(m_stmt, column));
            out.assign(text, static_cast<std::size_t>(m_api.column_bytes16(m_stmt, column) / 2));
        } else if (kind == sqlite::kNull) {
            out.clear();
        } else {
            assignUtf16(out, variant(column).toString());
        }
    }

    // The column's bytes as SQLite stores text in a UTF-8 file.
    std::string_view utf8Bytes(int column) const
    {
        const auto* bytes = reinterpret_cast<const char*>(m_api.column_text(m_stmt, column));
        return {bytes, static_cast<std::size_t>(m_api.column_bytes(m_stmt, column))};
    }

    // QVariant::toInt as Qt 5 reads it (ToInt); stored integers directly.
    int number(int column) const
    {
        if (type(column) == sqlite::kInteger)
            return static_cast<int>(m_api.column_int64(m_stmt, column));
        return ToInt(variant(column));
    }

private:
    const SqliteApi& m_api;
    sqlite3* m_db;
    QSql::NumericalPrecisionPolicy m_policy;
    sqlite3_stmt* m_stmt = nullptr;
};

// Whether SQLite's name of a column, quotes removed, equals `wanted` (ASCII)
// regardless of case: how QSqlRecord::indexOf finds a field of Qt's driver.
bool sameFieldName(const char* name, const char* wanted)
{
    const char* w = wanted;
    for (const char* p = name;; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"')
            continue;
        if (c >= 0x80) {
            // Unicode case folding may map other letters onto ASCII ones.
            return QString::fromUtf8(name)
                       .remove(QLatin1Char('"'))
                       .compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
        }
        const auto lower = [](unsigned char x) { return x >= 'A' && x <= 'Z' ? x + ('a' - 'A') : x; };
        if (lower(c) != lower(static_cast<unsigned char>(*w)))
            return false;
        if (c == 0)
            return true;
        ++w;
    }
}

std::shared_ptr<IProjectComponent> nativeNewestRow(const NativeConnection& connection,
                                                   QSql::NumericalPrecisionPolicy policy, const QString& componentId)
{
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(componentId.size()));
    NativeStatement statement(connection, policy);
    if (statement.prepare(kNewestRowSql) != sqlite::kOk || !statement.bindId(1, componentId, ascii) ||
        statement.step() != sqlite::kRow)
        return nullptr;
    const int count = statement.columnCount();
    if (count == 0)
        return nullptr;

    // The first field whose name matches, as QSqlRecord::indexOf finds it;
    // each name is asked of SQLite once.
    int columns[kRecordColumnCount];
    std::fill(std::begin(columns), std::end(columns), -1);
    int found = 0;
    for (int c = 0; c < count && found < kRecordColumnCount; ++c) {
        const char* name = statement.columnName(c);
        for (int i = 0; i < kRecordColumnCount; ++i) {
            if (columns[i] < 0 && sameFieldName(name, kRecordColumns[i].name)) {
                columns[i] = c;
                ++found;
            }
        }
    }

    auto component = std::make_shared<IProjectComponent>();
    for (int i = 0; i < kRecordColumnCount; ++i) {
        const RecordColumn& column = kRecordColumns[i];
        if (column.text)
            (*component).*column.text = columns[i] < 0 ? std::wstring() : statement.wideText(columns[i]);
        else
            (*component).*column.number = columns[i] < 0 ? 0 : statement.number(columns[i]);
    }
    return component;
}

// The first column of a statement's one row as a stored integer.
std::optional<long long> nativeInteger(NativeStatement& statement, const char* sql)
{
    if (statement.prepare(sql) != sqlite::kOk || statement.step() != sqlite::kRow ||
        statement.type(0) != sqlite::kInteger)
        return std::nullopt;
    return statement.variant(0).toLongLong();
}

// SQLite's declared-type rules: the affinity a column declared `type` has.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

Affinity affinityOf(const char* declared)
{
    const QByteArray type = QByteArray(declared ? declared : "").toUpper();
    if (type.contains("INT"))
        return Affinity::Integer;
    if (type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT"))
        return Affinity::Text;
    if (type.isEmpty() || type.contains("BLOB"))
        return Affinity::Blob;
    if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB"))
        return Affinity::Real;
    return Affinity::Numeric;
}

// What the plan of a version list rests on: all of it known before any row is read.
struct ListFacts
{
    bool indexServesIds = false;
    long long pageCount = 0;
    bool utf8File = false;
    // Id IN (text, ...) matches exactly the rows whose Id is that very text:
    // Id has text or no affinity and binary collation in a UTF-8 file, and
    // ComponentId is a table. Under any other schema SQLite compares in ways
    // only SQLite itself should repeat (numbers, case, conversions).
    bool idsMatchByBytes = false;
};

// Null when even planning fails: the table is missing or the file cannot be
// read (busy after the driver's timeout, damaged), so the read would fail too.
std::optional<ListFacts> listFacts(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy)
{
    ListFacts facts;
    NativeStatement statement(connection, policy);
    // SQLite's wording of a plan may change between releases; misreading it
    // costs speed, never the answer.
    if (statement.prepare(std::string("EXPLAIN QUERY PLAN ") + versionsSql(1)) != sqlite::kOk)
        return std::nullopt;
    for (int code = statement.step(); code == sqlite::kRow; code = statement.step()) {
        if (statement.wideText(3).rfind(L"SEARCH", 0) == 0)
            facts.indexServesIds = true;
    }
    facts.pageCount = nativeInteger(statement, "PRAGMA page_count").value_or(0);
    if (statement.prepare("PRAGMA encoding") == sqlite::kOk && statement.step() == sqlite::kRow)
        facts.utf8File = statement.wideText(0) == L"UTF-8";
    statement.finalize();

    const SqliteApi& api = *connection.api;
    const char* declared = nullptr;
    const char* collation = nullptr;
    if (facts.utf8File && api.table_column_metadata &&
        api.table_column_metadata(connection.handle, nullptr, "ComponentId", "Id", &declared, &collation, nullptr,
                                  nullptr, nullptr) == sqlite::kOk) {
        const Affinity affinity = affinityOf(declared);
        facts.idsMatchByBytes = (affinity == Affinity::Text || affinity == Affinity::Blob) && collation &&
                                qstricmp(collation, "BINARY") == 0;
    }
    return facts;
}

// A read of several statements sees one snapshot even while a writer commits.
class ReadTransaction
{
public:
    ReadTransaction(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy, bool wanted)
        : m_statement(connection, policy)
    {
        // A connection inside a transaction already reads one snapshot.
        if (!wanted || connection.api->get_autocommit(connection.handle) == 0)
            return;
        m_began = m_statement.prepare("BEGIN") == sqlite::kOk && m_statement.step() == sqlite::kDone;
        m_failed = !m_began;
        m_statement.finalize();
    }
    ~ReadTransaction()
    {
        if (m_began && m_statement.prepare("COMMIT") == sqlite::kOk)
            m_statement.step();
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    bool failed() const { return m_failed; }

private:
    NativeStatement m_statement;
    bool m_began = false;
    bool m_failed = false;
};

// The id's bytes as SQLite stores the text it is bound as, for ids whose
// standard UTF-8 could differ (surrogates).
std::optional<std::string> utf8AsSqliteBinds(const NativeConnection& connection, const QString& id)
{
    std::string unused;
    NativeStatement statement(connection, QSql::LowPrecisionDouble);
    if (statement.prepare("SELECT ?") != sqlite::kOk || !statement.bindId(1, id, unused) ||
        statement.step() != sqlite::kRow)
        return std::nullopt;
    return std::string(statement.utf8Bytes(0));
}

// The listed ids' bytes as a UTF-8 file stores them, in one flat table: a
// row's Id is found among them with one hash and, mostly, one memory access.
class ListedBytes
{
public:
    bool build(const NativeConnection& connection, const QStringList& ids)
    {
        std::vector<std::size_t> starts;
        starts.reserve(static_cast<std::size_t>(ids.size()) + 1);
        for (const QString& id : ids) {
            starts.push_back(m_bytes.size());
            if (isAscii(id)) {
                for (const QChar c : id)
                    m_bytes += static_cast<char>(c.unicode());
            } else if (hasSurrogate(id)) {
                const std::optional<std::string> bytes = utf8AsSqliteBinds(connection, id);
                if (!bytes)
                    return false;
                m_bytes += *bytes;
            } else {
                const QByteArray utf8 = id.toUtf8();
                m_bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            }
        }
        starts.push_back(m_bytes.size());

        std::size_t capacity = 16;
        while (capacity < 2 * static_cast<std::size_t>(ids.size()))
            capacity *= 2;
        m_mask = capacity - 1;
        m_slots.assign(capacity, Slot{});
        for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
            const std::size_t start = starts[static_cast<std::size_t>(i)];
            const std::string_view bytes(m_bytes.data() + start, starts[static_cast<std::size_t>(i) + 1] - start);
            const std::size_t hash = std::hash<std::string_view>()(bytes);
            // Two ids with the same bytes match the same rows; the first one serves.
            std::size_t at = hash & m_mask;
            for (; m_slots[at].index >= 0; at = (at + 1) & m_mask) {
                if (matches(m_slots[at], hash, bytes))
                    break;
            }
            if (m_slots[at].index < 0)
                m_slots[at] = Slot{start, static_cast<std::uint32_t>(bytes.size()), i, tagOf(hash)};
        }
        return true;
    }

    // The index of the listed id with these bytes, or -1.
    int find(std::string_view bytes) const
    {
        const std::size_t hash = std::hash<std::string_view>()(bytes);
        for (std::size_t at = hash & m_mask; m_slots[at].index >= 0; at = (at + 1) & m_mask) {
            if (matches(m_slots[at], hash, bytes))
                return m_slots[at].index;
        }
        return -1;
    }

private:
    // Where an id's bytes are and a part of their hash, in the slot itself:
    // a probe touches the slot and, when the tag agrees, the bytes.
    struct Slot
    {
        std::size_t start = 0;
        std::uint32_t size = 0;
        int index = -1;
        std::uint32_t tag = 0;
    };

    static std::uint32_t tagOf(std::size_t hash)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }

    bool matches(const Slot& slot, std::size_t hash, std::string_view bytes) const
    {
        return slot.tag == tagOf(hash) && slot.size == bytes.size() &&
               std::string_view(m_bytes.data() + slot.start, slot.size) == bytes;
    }

    std::string m_bytes;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

// Folds the current row: through the listed ids where the row's Id is text of
// a UTF-8 file (its bytes then are its text), through its text otherwise.
void foldRow(const NativeStatement& statement, const ListedBytes* listed, bool utf8File, VersionFold& fold,
             std::u16string& id)
{
    if (listed && statement.type(0) == sqlite::kText) {
        const int slot = listed->find(statement.utf8Bytes(0));
        if (slot >= 0) {
            fold.addListed(slot, statement.number(1), statement.number(2),
                           [&](std::u16string& out) { statement.utf16(0, true, out); });
            return;
        }
    }
    statement.utf16(0, utf8File, id);
    fold.add(id, statement.number(1), statement.number(2));
}

// One pass over the table, keeping the rows of the listed ids.
bool nativeScan(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy, const ListedBytes& listed,
                VersionFold& fold)
{
    NativeStatement statement(connection, policy);
    if (statement.prepare(kVersionColumns) != sqlite::kOk)
        return false;
    int code = statement.step();
    for (; code == sqlite::kRow; code = statement.step()) {
        if (statement.type(0) != sqlite::kText)
            continue;
        const int slot = listed.find(statement.utf8Bytes(0));
        if (slot >= 0)
            fold.addListed(slot, statement.number(1), statement.number(2),
                           [&](std::u16string& out) { statement.utf16(0, true, out); });
    }
    return code == sqlite::kDone;
}

// Id IN (...) for ids [first, end), as many per statement as SQLite binds.
// Null `listed`: every row folds by its text. The number of rows read, or
// nothing on failure.
std::optional<long long> nativeLookups(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy,
                                       const QStringList& ids, int first, int end, const ListedBytes* listed,
                                       bool utf8File, VersionFold& fold)
{
    int limit = connection.api->limit(connection.handle, sqlite::kLimitVariableNumber, -1);
    if (limit <= 0)
        limit = 999;
    const int batch = std::min(end - first, limit);
    const ReadTransaction transaction(connection, policy, end - first > batch);
    if (transaction.failed())
        return std::nullopt;

    std::string ascii;
    std::size_t asciiSize = 0;
    for (int i = first; i < end; ++i)
        asciiSize += static_cast<std::size_t>(ids.at(i).size());
    ascii.reserve(asciiSize);

    NativeStatement statement(connection, policy);
    int preparedFor = 0;
    long long rows = 0;
    std::u16string id;
    for (int start = first; start < end; start += batch) {
        const int count = std::min(batch, end - start);
        if (count != preparedFor) {
            if (statement.prepare(versionsSql(count)) != sqlite::kOk)
                return std::nullopt;
            preparedFor = count;
        } else {
            statement.reset();
        }
        for (int i = 0; i < count; ++i) {
            if (!statement.bindId(i + 1, ids.at(start + i), ascii))
                return std::nullopt;
        }
        int code = statement.step();
        for (; code == sqlite::kRow; code = statement.step(), ++rows)
            foldRow(statement, listed, utf8File, fold, id);
        if (code != sqlite::kDone)
            return std::nullopt;
    }
    return rows;
}

// Few ids cost the same whichever plan reads them: no facts are gathered.
constexpr int kFewIds = 8;
// Where an index serves, the first ids are looked up before the plan for the
// rest is chosen: how many rows they have tells what a lookup costs here.
constexpr int kSampledIds = 256;

// Whether looking up `remaining` more ids, at `rowsPerId` rows each, costs
// less than one scan. A lookup costs an index descent plus a page per row
// found; a scan reads every page once, in order. Fitted to files of 1M rows
// with 1 and with 10 scattered rows per id; a wrong guess costs speed only.
bool lookupsCostLess(long long remaining, double rowsPerId, long long pageCount)
{
    return static_cast<double>(remaining) * (2.0 + rowsPerId) < 2.1 * static_cast<double>(pageCount);
}

std::optional<VersionMap> nativeVersions(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy,
                                         const QStringList& ids, ListPlan plan)
{
    const int total = static_cast<int>(ids.size());
    VersionFold fold;
    if (plan == ListPlan::Automatic && total <= kFewIds) {
        if (!nativeLookups(connection, policy, ids, 0, total, nullptr, false, fold) || fold.rows() == 0)
            return std::nullopt;
        return fold.take();
    }

    const std::optional<ListFacts> facts = listFacts(connection, policy);
    if (!facts)
        return std::nullopt;
    ListedBytes listedBytes;
    const ListedBytes* listed = nullptr;
    if (facts->idsMatchByBytes) {
        if (!listedBytes.build(connection, ids))
            return std::nullopt;
        listed = &listedBytes;
        fold.expectListed(total);
    }
    // Only where rows can be matched by their bytes is a scan exact.
    if (!listed)
        plan = ListPlan::Lookup;

    // The sample and the rest are one snapshot.
    const ReadTransaction transaction(connection, policy, plan == ListPlan::Automatic);
    if (transaction.failed())
        return std::nullopt;
    int looked = 0;
    if (plan == ListPlan::Automatic) {
        if (!facts->indexServesIds) {
            plan = ListPlan::Scan;
        } else {
            looked = std::min(total, kSampledIds);
            const std::optional<long long> rows =
                nativeLookups(connection, policy, ids, 0, looked, listed, facts->utf8File, fold);
            if (!rows)
                return std::nullopt;
            const double rowsPerId = static_cast<double>(*rows) / looked;
            plan = lookupsCostLess(total - looked, rowsPerId, facts->pageCount) ? ListPlan::Lookup : ListPlan::Scan;
        }
    }
    // A scan also meets the sampled ids' rows again; folding a row twice
    // changes nothing.
    const bool read =
        plan == ListPlan::Scan
            ? nativeScan(connection, policy, *listed, fold)
            : nativeLookups(connection, policy, ids, looked, total, listed, facts->utf8File, fold).has_value();
    if (!read || fold.rows() == 0)
        return std::nullopt;
    return fold.take();
}

// ---------------------------------------------------------------------------
// Row source 2: QSqlQuery.

std::shared_ptr<IProjectComponent> qtNewestRow(QSqlDatabase& db, const QString& componentId)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QLatin1String(kNewestRowSql)))
        return nullptr;
    query.addBindValue(componentId);
    if (!query.exec() || !query.next())
        return nullptr;
    const QSqlRecord row = query.record();
    if (row.isEmpty())
        return nullptr;

    // The first field whose name matches, as QSqlRecord::indexOf finds it,
    // walking the fields once.
    int columns[kRecordColumnCount];
    std::fill(std::begin(columns), std::end(columns), -1);
    int found = 0;
    for (int c = 0; c < row.count() && found < kRecordColumnCount; ++c) {
        const QString name = row.fieldName(c);
        for (int i = 0; i < kRecordColumnCount; ++i) {
            if (columns[i] < 0 && name.compare(QLatin1String(kRecordColumns[i].name), Qt::CaseInsensitive) == 0) {
                columns[i] = c;
                ++found;
            }
        }
    }

    auto component = std::make_shared<IProjectComponent>();
    for (int i = 0; i < kRecordColumnCount; ++i) {
        const RecordColumn& column = kRecordColumns[i];
        const QVariant value = columns[i] < 0 ? QVariant() : query.value(columns[i]);
        if (column.text)
            (*component).*column.text = value.toString().toStdWString();
        else
            (*component).*column.number = ToInt(value);
    }
    return component;
}

// Whether SQLite finds one id's rows through an index. Null when the statement
// cannot be planned: then it cannot be run either. The plan's wording may
// change between SQLite releases; misreading it costs speed, never the answer.
std::optional<bool> qtIndexServesIds(QSqlDatabase& db)
{
    QSqlQuery plan(db);
    plan.setForwardOnly(true);
    if (!plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromStdString(versionsSql(1))))
        return std::nullopt;
    plan.addBindValue(QString());
    if (!plan.exec())
        return std::nullopt;
    while (plan.next()) {
        if (plan.value(3).toString().startsWith(QLatin1String("SEARCH")))
            return true;
    }
    return false;
}

std::optional<VersionMap> qtVersions(QSqlDatabase& db, const QStringList& ids)
{
    // Qt hands SQLite each "?" as a named placeholder, and SQLite looks every
    // name up among the ones before it, so preparing n of them costs n squared.
    // Where an index finds each id's rows, small statements cost nothing more
    // to run; where each statement reads the whole table, the fewer the better:
    // as many ids as the linked SQLite allows, 32766 since 3.32, 999 before.
    constexpr int kIndexedBatch = 64;
    constexpr int kModernLimit = 32766;
    constexpr int kLegacyLimit = 999;
    int batchSize = std::min(static_cast<int>(ids.size()), kModernLimit);
    if (batchSize > kIndexedBatch) {
        const std::optional<bool> indexed = qtIndexServesIds(db);
        if (!indexed)
            return std::nullopt;
        if (*indexed)
            batchSize = kIndexedBatch;
    }

    QSqlQuery query(db);
    query.setForwardOnly(true);
    int preparedFor = 0;
    const auto prepare = [&](int count) {
        if (preparedFor != count)
            preparedFor = query.prepare(QString::fromStdString(versionsSql(count))) ? count : 0;
        return preparedFor == count;
    };
    if (!prepare(batchSize)) {
        if (batchSize <= kLegacyLimit)
            return std::nullopt;
        batchSize = kLegacyLimit;
        if (!prepare(batchSize))
            return std::nullopt;
    }

    const bool severalStatements = ids.size() > batchSize;
    if (severalStatements && !db.transaction())
        return std::nullopt;
    VersionFold fold;
    std::u16string id;
    bool read = true;
    for (int first = 0; read && first < ids.size(); first += batchSize) {
        const int count = std::min(batchSize, static_cast<int>(ids.size()) - first);
        read = prepare(count);
        for (int i = 0; read && i < count; ++i)
            query.bindValue(i, ids.at(first + i));
        read = read && query.exec();
        while (read && query.next()) {
            assignUtf16(id, query.value(0).toString());
            fold.add(id, ToInt(query.value(1)), ToInt(query.value(2)));
        }
        read = read && !query.lastError().isValid();
    }
    query.finish();
    if (severalStatements)
        db.commit();
    if (!read || fold.rows() == 0)
        return std::nullopt;
    return fold.take();
}

} // namespace

ReadOptions DefaultReadOptions()
{
    ReadOptions options;
    const char* reader = std::getenv("ORVOLYT_LOCALDB_READER");
    if (reader && std::strcmp(reader, "qt") == 0)
        options.path = ReadPath::Qt;
    return options;
}

std::shared_ptr<IProjectComponent> ReadNewestRow(QSqlDatabase& db, const QString& componentId, ReadOptions options)
{
    const QString id = boundId(componentId);
    if (options.path == ReadPath::Native) {
        if (const NativeConnection native = NativeConnectionOf(db))
            return nativeNewestRow(native, db.numericalPrecisionPolicy(), id);
    }
    return qtNewestRow(db, id);
}

std::optional<VersionMap> ReadNewestVersions(QSqlDatabase& db, const QStringList& listedIds, ReadOptions options)
{
    const QStringList ids = distinct(listedIds);
    if (ids.isEmpty())
        return std::nullopt;
    if (options.path == ReadPath::Native) {
        if (const NativeConnection native = NativeConnectionOf(db))
            return nativeVersions(native, db.numericalPrecisionPolicy(), ids, options.plan);
    }
    return qtVersions(db, ids);
}

} // namespace orvolyt::detail
