#include "NativeRows.h"

#include "ComponentTable.h"
#include "ListedBytes.h"
#include "NativeStatement.h"
#include "VersionFold.h"
#include "VersionListPlan.h"

#include <QByteArray>

#include <algorithm>
#include <string>
#include <string_view>

namespace orvolyt::detail {
namespace {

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

} // namespace

std::shared_ptr<IProjectComponent> NativeNewestRow(const NativeConnection& connection,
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
    const RecordColumnIndexes columns = FindRecordColumns(
        count, [&](int c) { return statement.columnName(c); }, sameFieldName);

    auto component = std::make_shared<IProjectComponent>();
    FillRecord(
        *component, columns, [&](int c) { return c < 0 ? std::wstring() : statement.wideText(c); },
        [&](int c) { return c < 0 ? 0 : statement.number(c); });
    return component;
}

namespace {

// The first column of a statement's one row as a stored integer.
std::optional<long long> nativeInteger(NativeStatement& statement, const char* sql)
{
    if (statement.prepare(sql) != sqlite::kOk || statement.step() != sqlite::kRow ||
        statement.type(0) != sqlite::kInteger)
        return std::nullopt;
    return statement.variant(0).toLongLong();
}

// The plan's facts, and how rows can be matched: all of it known before any
// row is read.
struct ListFacts
{
    PlanFacts plan;
    bool utf8File = false;
    // Id IN (text, ...) matches exactly the rows whose Id is that very text:
    // Id has text or no affinity and binary collation in a UTF-8 file, and
    // ComponentId is a table. Under any other schema SQLite compares in ways
    // only SQLite itself should repeat (numbers, case, conversions).
    bool idsMatchByBytes = false;
    // Under TEXT affinity Id IN (...) also compares a stored number, as the
    // text SQLite writes it in.
    bool numbersMatchAsText = false;
};

// Null when even planning fails: the table is missing or the file cannot be
// read (busy after the driver's timeout, damaged), so the read would fail too.
std::optional<ListFacts> listFacts(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy)
{
    ListFacts facts;
    NativeStatement statement(connection, policy);
    // SQLite's wording of a plan may change between releases; misreading it
    // costs speed, never the answer.
    if (statement.prepare(std::string("EXPLAIN QUERY PLAN ") + VersionsSql(1)) != sqlite::kOk)
        return std::nullopt;
    for (int code = statement.step(); code == sqlite::kRow; code = statement.step()) {
        if (statement.wideText(3).rfind(L"SEARCH", 0) == 0)
            facts.plan.indexServesIds = true;
    }
    facts.plan.pageCount = nativeInteger(statement, "PRAGMA page_count").value_or(0);
    if (statement.prepare("PRAGMA encoding") == sqlite::kOk && statement.step() == sqlite::kRow)
        facts.utf8File = statement.wideText(0) == L"UTF-8";
    statement.finalize();

    const SqliteApi& api = *connection.api;
    const char* declared = nullptr;
    const char* collation = nullptr;
    if (facts.utf8File && api.table_column_metadata &&
        api.table_column_metadata(connection.handle, "main", "ComponentId", "Id", &declared, &collation, nullptr,
                                  nullptr, nullptr) == sqlite::kOk) {
        const Affinity affinity = AffinityOf(declared ? declared : "");
        facts.idsMatchByBytes = (affinity == Affinity::Text || affinity == Affinity::Blob) && collation &&
                                qstricmp(collation, "BINARY") == 0;
        facts.numbersMatchAsText = facts.idsMatchByBytes && affinity == Affinity::Text;
    }
    return facts;
}

// The listed ids' bytes as the (UTF-8) file stores them; SQLite itself is
// asked for text with surrogates.
bool listIds(const NativeConnection& connection, const QStringList& ids, ListedBytes& listed)
{
    std::size_t size = 0;
    for (const QString& id : ids)
        size += static_cast<std::size_t>(id.size());
    listed.reserve(static_cast<std::size_t>(ids.size()), size);
    const auto asked = [&](const QString& id, std::string& bytes) {
        std::string unused;
        NativeStatement statement(connection, QSql::LowPrecisionDouble);
        if (statement.prepare("SELECT ?") != sqlite::kOk || !statement.bindId(1, id, unused) ||
            statement.step() != sqlite::kRow)
            return false;
        bytes = std::string(statement.utf8Bytes(0));
        return true;
    };
    std::string bytes;
    for (const QString& id : ids) {
        if (!StoredIdBytes(id, TextEncoding::Utf8, bytes, asked))
            return false;
        listed.add(bytes);
    }
    listed.seal();
    return true;
}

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
                bool numbersMatchAsText, VersionFold& fold)
{
    NativeStatement statement(connection, policy);
    if (statement.prepare(kVersionColumns) != sqlite::kOk)
        return false;
    std::u16string id;
    int code = statement.step();
    for (; code == sqlite::kRow; code = statement.step()) {
        const int type = statement.type(0);
        if (type == sqlite::kText) {
            const int slot = listed.find(statement.utf8Bytes(0));
            if (slot >= 0)
                fold.addListed(slot, statement.number(1), statement.number(2),
                               [&](std::u16string& out) { statement.utf16(0, true, out); });
        } else if (numbersMatchAsText && (type == sqlite::kInteger || type == sqlite::kFloat)) {
            // The key as Qt reads the number, taken before SQLite turns the
            // column into its text, which is what the ids are compared with.
            statement.utf16(0, true, id);
            if (listed.find(statement.utf8Bytes(0)) >= 0)
                fold.add(id, statement.number(1), statement.number(2));
        }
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
            if (statement.prepare(VersionsSql(count)) != sqlite::kOk)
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

// The native row source's part in a version list's plan: listed ids matched
// by their bytes where the schema allows (and lookups fold through them too).
class NativeListSource final : public VersionListSource
{
public:
    NativeListSource(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy, const QStringList& ids)
        : m_connection(connection)
        , m_policy(policy)
        , m_ids(ids)
    {
    }

    PlanCosts costs() const override { return {8, 2.1, 0}; }

    bool beginSnapshot() override
    {
        m_transaction.emplace(m_connection, m_policy, true);
        return !m_transaction->failed();
    }

    std::optional<PlanFacts> facts(VersionFold& fold) override
    {
        m_facts = listFacts(m_connection, m_policy);
        if (!m_facts)
            return std::nullopt;
        if (m_facts->idsMatchByBytes) {
            if (!listIds(m_connection, m_ids, m_listedBytes))
                return std::nullopt;
            m_listed = &m_listedBytes;
            fold.expectListed(static_cast<int>(m_ids.size()));
        }
        return m_facts->plan;
    }

    std::optional<long long> lookups(int first, int end, VersionFold& fold) override
    {
        return nativeLookups(m_connection, m_policy, m_ids, first, end, m_listed, m_facts && m_facts->utf8File, fold);
    }

    bool scanIsExact(VersionFold&) override { return m_listed != nullptr; }

    bool scan(VersionFold& fold) override
    {
        return nativeScan(m_connection, m_policy, *m_listed, m_facts->numbersMatchAsText, fold);
    }

private:
    const NativeConnection& m_connection;
    QSql::NumericalPrecisionPolicy m_policy;
    const QStringList& m_ids;
    std::optional<ListFacts> m_facts;
    ListedBytes m_listedBytes;
    const ListedBytes* m_listed = nullptr;
    std::optional<ReadTransaction> m_transaction;
};

} // namespace

std::optional<VersionMap> NativeVersions(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy,
                                         const QStringList& ids, ListPlan plan)
{
    NativeListSource source(connection, policy, ids);
    return ReadVersionsByPlan(source, static_cast<int>(ids.size()), plan);
}

} // namespace orvolyt::detail
