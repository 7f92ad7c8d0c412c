#include "QtRows.h"

#include "ComponentTable.h"
#include "IdText.h"
#include "ListedBytes.h"
#include "ValueConversion.h"
#include "VersionFold.h"
#include "VersionListPlan.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <string>

namespace orvolyt::detail {

std::shared_ptr<IProjectComponent> QtNewestRow(QSqlDatabase& db, const QString& componentId)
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
    const RecordColumnIndexes columns = FindRecordColumns(
        row.count(), [&](int c) { return row.fieldName(c); },
        [](const QString& name, const char* wanted) {
            return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
        });

    auto component = std::make_shared<IProjectComponent>();
    const auto value = [&](int c) { return c < 0 ? QVariant() : query.value(c); };
    FillRecord(
        *component, columns, [&](int c) { return value(c).toString().toStdWString(); },
        [&](int c) { return ToInt(value(c)); });
    return component;
}

namespace {

// Qt hands SQLite each "?" as a named placeholder, and SQLite looks every
// name up among the ones before it, so preparing n of them costs n squared.
// Where an index finds each id's rows, small statements cost nothing more
// to run; where each statement reads the whole table, the fewer the better:
// as many ids as the linked SQLite allows, 32766 since 3.32, 999 before.
constexpr int kIndexedBatch = 64;
constexpr int kModernLimit = 32766;
constexpr int kLegacyLimit = 999;

// One row's first column of a statement without parameters; invalid on failure.
QVariant singleValue(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql) || !query.next())
        return QVariant();
    return query.value(0);
}

// The file's text encoding where Id IN (text, ...) matches exactly the rows
// whose Id is text with the very bytes SQLite stores the bound text as:
// ComponentId is the main database's ordinary table, Id has text or no
// affinity, so no text is converted, and the binary collation, which
// compares bytes. Nothing under any other schema: there SQLite compares in
// ways only SQLite itself should repeat (numbers, case, trailing blanks).
// `numbersMatchAsText`: under TEXT affinity a stored number matches too, as
// the text SQLite writes it in.
std::optional<TextEncoding> qtIdsMatchByBytes(QSqlDatabase& db, bool& numbersMatchAsText)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString name = singleValue(query, QStringLiteral("PRAGMA encoding")).toString();
    const TextEncoding encoding = name == QLatin1String("UTF-8")      ? TextEncoding::Utf8
                                  : name == QLatin1String("UTF-16le") ? TextEncoding::Utf16Le
                                  : name == QLatin1String("UTF-16be") ? TextEncoding::Utf16Be
                                                                      : TextEncoding::Unknown;
    if (encoding == TextEncoding::Unknown)
        return std::nullopt;
    if (!query.exec(
            QStringLiteral("SELECT type, sql FROM main.sqlite_master WHERE name = 'ComponentId' COLLATE NOCASE")))
        return std::nullopt;
    if (!query.next() || query.value(0).toString() != QLatin1String("table"))
        return std::nullopt;
    // A virtual table's module compares as it likes; ColumnCollationIsBinary
    // accepts nothing but CREATE TABLE.
    const QByteArray sql = query.value(1).toString().toUtf8();
    if (query.next())
        return std::nullopt;

    // Generated columns are not listed: such an Id is left to SQLite.
    if (!query.exec(QStringLiteral("PRAGMA main.table_info(ComponentId)")))
        return std::nullopt;
    std::optional<QByteArray> declared;
    while (query.next()) {
        if (query.value(1).toString().compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0 &&
            IsAscii(query.value(1).toString()))
            declared = query.value(2).toString().toUtf8();
    }
    if (!declared || query.lastError().isValid())
        return std::nullopt;
    const Affinity affinity =
        AffinityOf(std::string_view(declared->constData(), static_cast<std::size_t>(declared->size())));
    if ((affinity != Affinity::Text && affinity != Affinity::Blob) ||
        !ColumnCollationIsBinary(std::string_view(sql.constData(), static_cast<std::size_t>(sql.size())), "Id"))
        return std::nullopt;
    numbersMatchAsText = affinity == Affinity::Text;
    return encoding;
}

// The plan's facts, read by SQL only. Null when the statement cannot be
// planned: then it cannot be run either.
std::optional<PlanFacts> qtListFacts(QSqlDatabase& db)
{
    PlanFacts facts;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // SQLite's wording of a plan may change between releases; misreading it
    // costs speed, never the answer.
    if (!query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromStdString(VersionsSql(1))))
        return std::nullopt;
    query.addBindValue(QString());
    if (!query.exec())
        return std::nullopt;
    while (query.next()) {
        if (query.value(3).toString().startsWith(QLatin1String("SEARCH")))
            facts.indexServesIds = true;
    }
    facts.pageCount = singleValue(query, QStringLiteral("PRAGMA page_count")).toLongLong();
    return facts;
}

// Id IN (...) in statements of at most `batch` ids; a statement prepared
// for one run serves the next.
class QtLookups
{
public:
    QtLookups(QSqlDatabase& db, const QStringList& ids, int batch)
        : m_query(db)
        , m_ids(ids)
        , m_batch(batch)
    {
        m_query.setForwardOnly(true);
    }

    // Ids [first, end): the number of rows read, or nothing on failure.
    std::optional<long long> run(int first, int end, VersionFold& fold)
    {
        if (first >= end)
            return 0;
        int batch = std::min(m_batch, end - first);
        if (!prepare(batch)) {
            if (batch <= kLegacyLimit)
                return std::nullopt;
            batch = m_batch = kLegacyLimit;
            if (!prepare(batch))
                return std::nullopt;
        }
        long long rows = 0;
        for (int start = first; start < end; start += batch) {
            const int count = std::min(batch, end - start);
            if (!prepare(count))
                return std::nullopt;
            for (int i = 0; i < count; ++i)
                m_query.bindValue(i, m_ids.at(start + i));
            if (!m_query.exec())
                return std::nullopt;
            for (; m_query.next(); ++rows) {
                AssignUtf16(m_id, m_query.value(0).toString());
                fold.add(m_id, ToInt(m_query.value(1)), ToInt(m_query.value(2)));
            }
            if (m_query.lastError().isValid())
                return std::nullopt;
        }
        m_query.finish();
        return rows;
    }

private:
    bool prepare(int count)
    {
        if (m_preparedFor != count)
            m_preparedFor = m_query.prepare(QString::fromStdString(VersionsSql(count))) ? count : 0;
        return m_preparedFor == count;
    }

    QSqlQuery m_query;
    const QStringList& m_ids;
    int m_batch;
    int m_preparedFor = 0;
    std::u16string m_id;
};

// The listed ids' bytes as the file stores them; SQLite itself is asked for
// text with surrogates.
bool qtListIds(QSqlDatabase& db, const QStringList& ids, TextEncoding encoding, ListedBytes& listed)
{
    std::size_t size = 0;
    for (const QString& id : ids)
        size += static_cast<std::size_t>(id.size());
    listed.reserve(static_cast<std::size_t>(ids.size()), encoding == TextEncoding::Utf8 ? size : 2 * size);
    QSqlQuery asked(db);
    asked.setForwardOnly(true);
    bool prepared = false;
    const auto ask = [&](const QString& id, std::string& bytes) {
        if (!prepared && !(prepared = asked.prepare(QStringLiteral("SELECT CAST(? AS BLOB)"))))
            return false;
        asked.bindValue(0, id);
        if (!asked.exec() || !asked.next())
            return false;
        const QByteArray stored = asked.value(0).toByteArray();
        bytes.assign(stored.constData(), static_cast<std::size_t>(stored.size()));
        return true;
    };
    std::string bytes;
    for (const QString& id : ids) {
        if (!StoredIdBytes(id, encoding, bytes, ask))
            return false;
        listed.add(bytes);
    }
    listed.seal();
    return true;
}

// One pass over the table, keeping the rows of the listed ids. A kept row's
// Id reads as SQLite reads the listed id's stored bytes back: for ASCII that
// is the id itself; other ids are asked of SQLite, once each.
bool qtScan(QSqlDatabase& db, const QStringList& ids, const ListedBytes& listed, bool numbersMatchAsText,
            VersionFold& fold)
{
    QSqlQuery readBack(db);
    readBack.setForwardOnly(true);
    bool prepared = false;
    bool keysRead = true;
    const auto key = [&](int slot, std::u16string& out) {
        const QString& id = ids.at(slot);
        if (IsAscii(id)) {
            AssignUtf16(out, id);
            return;
        }
        if (!prepared)
            prepared = readBack.prepare(QStringLiteral("SELECT ?"));
        readBack.bindValue(0, id);
        keysRead = keysRead && prepared && readBack.exec() && readBack.next();
        AssignUtf16(out, keysRead ? readBack.value(0).toString() : QString());
    };

    // SQLite writes a real with a decimal point (or as Inf): only a listed id
    // holding one can match a real's row.
    const bool realsMayMatch =
        numbersMatchAsText && std::any_of(ids.cbegin(), ids.cend(), [](const QString& id) {
            return id.contains(QLatin1Char('.')) || id == QLatin1String("Inf") || id == QLatin1String("-Inf");
        });
    const char* const sql = realsMayMatch        ? kTextOrNumberIdVersionColumns
                            : numbersMatchAsText ? kTextOrIntegerIdVersionColumns
                                                 : kTextIdVersionColumns;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QLatin1String(sql)))
        return false;
    std::u16string number;
    while (query.next()) {
        const QByteArray stored = query.value(0).toByteArray();
        const int slot = listed.find(std::string_view(stored.constData(), static_cast<std::size_t>(stored.size())));
        if (slot < 0)
            continue;
        // A stored real keys its row as Qt reads it, not as the listed text
        // (an integer's digits are the same both ways).
        if (realsMayMatch && !query.isNull(3)) {
            AssignUtf16(number, query.value(3).toString());
            fold.add(number, ToInt(query.value(1)), ToInt(query.value(2)));
        } else {
            fold.addListed(slot, ToInt(query.value(1)), ToInt(query.value(2)),
                           [&](std::u16string& out) { key(slot, out); });
        }
    }
    return keysRead && !query.lastError().isValid();
}

// Several statements read one snapshot inside a transaction. BEGIN fails only
// inside one already (its owner's, on a host's connection), which reads one
// snapshot too: the reads go on in it, and it is left for its owner to end.
// Statements of their own, not QSqlDatabase::transaction(), whose failure
// would be left as the host's connection's last error.
class QtReadTransaction
{
public:
    explicit QtReadTransaction(QSqlDatabase& db)
        : m_query(db)
        , m_began(m_query.exec(QStringLiteral("BEGIN")))
    {
    }
    ~QtReadTransaction()
    {
        if (m_began)
            m_query.exec(QStringLiteral("COMMIT"));
    }
    QtReadTransaction(const QtReadTransaction&) = delete;
    QtReadTransaction& operator=(const QtReadTransaction&) = delete;

private:
    QSqlQuery m_query;
    bool m_began;
};

// The Qt row source's part in a version list's plan: facts read by SQL
// alone; the byte-match facts read only when a scan is about to serve.
class QtListSource final : public VersionListSource
{
public:
    QtListSource(QSqlDatabase& db, const QStringList& ids)
        : m_db(db)
        , m_ids(ids)
    {
    }

    // A scan costs most here, and an unindexed statement of many
    // placeholders more than one pass: fitted to a file of 1M rows with 10
    // scattered rows per id (crossing near 14,000 ids).
    PlanCosts costs() const override { return {kIndexedBatch, 4.0, 4000}; }

    bool beginSnapshot() override
    {
        m_transaction.emplace(m_db);
        return true;
    }

    std::optional<PlanFacts> facts(VersionFold&) override
    {
        std::optional<PlanFacts> facts = qtListFacts(m_db);
        if (!facts)
            return std::nullopt;
        // The sample's prepared statement serves the lookups after it.
        m_lookups.emplace(m_db, m_ids,
                          facts->indexServesIds ? kIndexedBatch
                                                : std::min(static_cast<int>(m_ids.size()), kModernLimit));
        return facts;
    }

    std::optional<long long> lookups(int first, int end, VersionFold& fold) override
    {
        if (!m_lookups)
            m_lookups.emplace(m_db, m_ids, end - first);
        return m_lookups->run(first, end, fold);
    }

    bool scanIsExact(VersionFold&) override
    {
        m_encoding = qtIdsMatchByBytes(m_db, m_numbersMatchAsText);
        return m_encoding.has_value();
    }

    bool scan(VersionFold& fold) override
    {
        ListedBytes listed;
        fold.expectListed(static_cast<int>(m_ids.size()));
        return qtListIds(m_db, m_ids, *m_encoding, listed) && qtScan(m_db, m_ids, listed, m_numbersMatchAsText, fold);
    }

private:
    QSqlDatabase& m_db;
    const QStringList& m_ids;
    // Before the statements: it commits after they have ended.
    std::optional<QtReadTransaction> m_transaction;
    std::optional<QtLookups> m_lookups;
    std::optional<TextEncoding> m_encoding;
    bool m_numbersMatchAsText = false;
};

} // namespace

std::optional<VersionMap> QtVersions(QSqlDatabase& db, const QStringList& ids, ListPlan plan)
{
    QtListSource source(db, ids);
    return ReadVersionsByPlan(source, static_cast<int>(ids.size()), plan);
}

} // namespace orvolyt::detail
