#include "ComponentReader.h"

#include "SqliteApi.h"
#include "ValueConversion.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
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

// The named columns, or every column for a table that lacks one of them (a
// column it lacks then reads as empty). Naming them keeps the work per row
// independent of how wide the table is.
std::string newestRowSql(bool everyColumn)
{
    std::string sql = "SELECT ";
    if (everyColumn) {
        sql += '*';
    } else {
        for (int i = 0; i < kRecordColumnCount; ++i) {
            if (i > 0)
                sql += ", ";
            sql += kRecordColumns[i].name;
        }
    }
    sql += " FROM ComponentId WHERE Id = ? ORDER BY Version DESC LIMIT 1";
    return sql;
}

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
    // `id` as Qt would hold the Id it read: UTF-16 code units.
    void add(const std::u16string& id, int version, int dirtyFlag)
    {
        ++m_rows;
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            it = m_entries.emplace(id, Entry{}).first;
        it->second.add(version, dirtyFlag);
    }

    long long rows() const { return m_rows; }

    // The keys become wide strings once per id, not once per row. Two ids
    // that convert to one wide string fold together, as they would have row
    // by row.
    VersionMap take()
    {
        std::vector<std::pair<std::wstring, Entry>> ids;
        ids.reserve(m_entries.size());
        for (const auto& [id, entry] : m_entries)
            ids.emplace_back(
                QString(reinterpret_cast<const QChar*>(id.data()), static_cast<int>(id.size())).toStdWString(), entry);
        m_entries = {};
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

    std::unordered_map<std::u16string, Entry> m_entries;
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

    // SQLite's result code.
    int prepare(const std::string& sql)
    {
        finalize();
        return m_api.prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size() + 1), &m_stmt, nullptr);
    }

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
        case sqlite::kText:
            return utf16Text(column).toStdWString();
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

std::shared_ptr<IProjectComponent> nativeNewestRow(const NativeConnection& connection,
                                                   QSql::NumericalPrecisionPolicy policy, const QString& componentId)
{
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(componentId.size()));
    NativeStatement statement(connection, policy);
    bool named = true;
    int code = statement.prepare(newestRowSql(false));
    if (sqlite::Primary(code) == sqlite::kError) {
        named = false;
        code = statement.prepare(newestRowSql(true));
    }
    if (code != sqlite::kOk || !statement.bindId(1, componentId, ascii) || statement.step() != sqlite::kRow)
        return nullptr;

    int columns[kRecordColumnCount];
    for (int i = 0; i < kRecordColumnCount; ++i)
        columns[i] = i;
    if (!named) {
        const int count = statement.columnCount();
        if (count == 0)
            return nullptr;
        // As QSqlRecord::indexOf finds a field: the first whose name, quotes
        // removed, matches regardless of case.
        for (int i = 0; i < kRecordColumnCount; ++i) {
            columns[i] = -1;
            const QLatin1String wanted(kRecordColumns[i].name);
            for (int c = 0; c < count && columns[i] < 0; ++c) {
                const QString name = QString::fromUtf8(statement.columnName(c)).remove(QLatin1Char('"'));
                if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                    columns[i] = c;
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

// A lookup reads a few pages per id; a scan reads the whole file once. On a
// file of scattered components with ten rows each they cost the same near
// page_count / 5 ids.
ListPlan choosePlan(const ListFacts& facts, int idCount)
{
    if (!facts.indexServesIds)
        return ListPlan::Scan;
    return static_cast<long long>(idCount) * 5 < facts.pageCount ? ListPlan::Lookup : ListPlan::Scan;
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

bool nativeScan(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy, const QStringList& ids,
                VersionFold& fold)
{
    std::vector<std::string> wantedBytes;
    wantedBytes.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) {
        if (isAscii(id)) {
            wantedBytes.push_back(id.toLatin1().toStdString());
        } else if (hasSurrogate(id)) {
            std::optional<std::string> bytes = utf8AsSqliteBinds(connection, id);
            if (!bytes)
                return false;
            wantedBytes.push_back(std::move(*bytes));
        } else {
            wantedBytes.push_back(id.toUtf8().toStdString());
        }
    }
    const std::unordered_set<std::string_view> wanted(wantedBytes.begin(), wantedBytes.end());

    NativeStatement statement(connection, policy);
    if (statement.prepare(kVersionColumns) != sqlite::kOk)
        return false;
    std::u16string id;
    int code = statement.step();
    for (; code == sqlite::kRow; code = statement.step()) {
        if (statement.type(0) != sqlite::kText || wanted.count(statement.utf8Bytes(0)) == 0)
            continue;
        statement.utf16(0, true, id);
        fold.add(id, statement.number(1), statement.number(2));
    }
    return code == sqlite::kDone;
}

bool nativeLookups(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy, const QStringList& ids,
                   bool utf8File, VersionFold& fold)
{
    int limit = connection.api->limit(connection.handle, sqlite::kLimitVariableNumber, -1);
    if (limit <= 0)
        limit = 999;
    const int total = static_cast<int>(ids.size());
    const int batch = std::min(total, limit);
    const ReadTransaction transaction(connection, policy, total > batch);
    if (transaction.failed())
        return false;

    std::string ascii;
    std::size_t asciiSize = 0;
    for (const QString& id : ids)
        asciiSize += static_cast<std::size_t>(id.size());
    ascii.reserve(asciiSize);

    NativeStatement statement(connection, policy);
    int preparedFor = 0;
    std::u16string id;
    for (int first = 0; first < total; first += batch) {
        const int count = std::min(batch, total - first);
        if (count != preparedFor) {
            if (statement.prepare(versionsSql(count)) != sqlite::kOk)
                return false;
            preparedFor = count;
        } else {
            statement.reset();
        }
        for (int i = 0; i < count; ++i) {
            if (!statement.bindId(i + 1, ids.at(first + i), ascii))
                return false;
        }
        int code = statement.step();
        for (; code == sqlite::kRow; code = statement.step()) {
            statement.utf16(0, utf8File, id);
            fold.add(id, statement.number(1), statement.number(2));
        }
        if (code != sqlite::kDone)
            return false;
    }
    return true;
}

// Few ids cost the same whichever plan reads them: no facts are gathered.
constexpr int kFewIds = 8;

std::optional<VersionMap> nativeVersions(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy,
                                         const QStringList& ids, ListPlan plan)
{
    VersionFold fold;
    bool read = false;
    if (plan == ListPlan::Automatic && ids.size() <= kFewIds) {
        read = nativeLookups(connection, policy, ids, false, fold);
    } else {
        const std::optional<ListFacts> facts = listFacts(connection, policy);
        if (!facts)
            return std::nullopt;
        if (plan == ListPlan::Automatic)
            plan = choosePlan(*facts, static_cast<int>(ids.size()));
        if (plan == ListPlan::Scan && facts->idsMatchByBytes)
            read = nativeScan(connection, policy, ids, fold);
        else
            read = nativeLookups(connection, policy, ids, facts->utf8File, fold);
    }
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
    const bool named = query.prepare(QString::fromStdString(newestRowSql(false)));
    if (!named && sqlite::Primary(query.lastError().nativeErrorCode().toInt()) != sqlite::kError)
        return nullptr;
    if (!named && !query.prepare(QString::fromStdString(newestRowSql(true))))
        return nullptr;
    query.addBindValue(componentId);
    if (!query.exec() || !query.next())
        return nullptr;

    int columns[kRecordColumnCount];
    for (int i = 0; i < kRecordColumnCount; ++i)
        columns[i] = i;
    if (!named) {
        const QSqlRecord row = query.record();
        if (row.isEmpty())
            return nullptr;
        for (int i = 0; i < kRecordColumnCount; ++i)
            columns[i] = row.indexOf(QLatin1String(kRecordColumns[i].name));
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
