#include "NativeRows.h"

#include "ComponentTable.h"
#include "ListedIds.h"
#include "NativeStatement.h"
#include "VersionFold.h"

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
        api.table_column_metadata(connection.handle, "main", "ComponentId", "Id", &declared, &collation, nullptr,
                                  nullptr, nullptr) == sqlite::kOk) {
        const Affinity affinity = AffinityOf(declared ? declared : "");
        facts.idsMatchByBytes = (affinity == Affinity::Text || affinity == Affinity::Blob) && collation &&
                                qstricmp(collation, "BINARY") == 0;
        facts.numbersMatchAsText = facts.idsMatchByBytes && affinity == Affinity::Text;
    }
    return facts;
}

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

// The listed ids' bytes as the file stores them: ASCII as it is, text with
// surrogates as SQLite itself converts it, the rest as standard UTF-8.
bool listIds(const NativeConnection& connection, const QStringList& ids, ListedBytes& listed)
{
    std::size_t size = 0;
    for (const QString& id : ids)
        size += static_cast<std::size_t>(id.size());
    listed.reserve(static_cast<std::size_t>(ids.size()), size);
    std::string ascii;
    for (const QString& id : ids) {
        if (IsAscii(id)) {
            ascii.clear();
            for (const QChar c : id)
                ascii += static_cast<char>(c.unicode());
            listed.add(ascii);
        } else if (HasSurrogate(id)) {
            const std::optional<std::string> bytes = utf8AsSqliteBinds(connection, id);
            if (!bytes)
                return false;
            listed.add(*bytes);
        } else {
            const QByteArray utf8 = id.toUtf8();
            listed.add(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        }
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

} // namespace

std::optional<VersionMap> NativeVersions(const NativeConnection& connection, QSql::NumericalPrecisionPolicy policy,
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
        if (!listIds(connection, ids, listedBytes))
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
            ? nativeScan(connection, policy, *listed, facts->numbersMatchAsText, fold)
            : nativeLookups(connection, policy, ids, looked, total, listed, facts->utf8File, fold).has_value();
    if (!read || fold.rows() == 0)
        return std::nullopt;
    return fold.take();
}

} // namespace orvolyt::detail
