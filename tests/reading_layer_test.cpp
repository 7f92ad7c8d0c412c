// The reading layer on its own: SQLite's functions found in the driver's own
// shared object, both row sources and every list plan giving the same answers
// on schemas that compare ids differently, and one snapshot per read.

#include "SameRecord.h"
#include "TestEnvironment.h"
#include "TestPlatform.h"

#include <ComponentReader.h>
#include <OrvoLocalDbService.h>
#include <SqliteApi.h>
#include <SqliteApiLoader.h>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>
#include <sqlite3.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvolyt::testing {
namespace {

using detail::ListPlan;
using detail::ReadOptions;
using detail::ReadPath;
using detail::VersionMap;

// One stored row; a null QVariant stores NULL, and each other type stores its
// SQLite storage class (qlonglong, double, QString as UTF-16 text, QByteArray).
struct Row
{
    QVariant id;
    QVariant version;
    QVariant dirtyFlag = 0;
    QVariant name = QStringLiteral("n");
};

void bind(sqlite3_stmt* statement, int index, const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_bind_double(statement, index, value.toDouble());
        break;
    case QMetaType::QString: {
        const QString text = value.toString();
        sqlite3_bind_text16(statement, index, text.utf16(), text.size() * 2, SQLITE_TRANSIENT);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(statement, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
        break;
    }
    default:
        sqlite3_bind_null(statement, index);
    }
}

// Creates the file with `schema` (which must define ComponentId) and inserts
// the rows; rows a schema refuses (a WITHOUT ROWID key's NULL) are left out.
void writeLibrary(const QString& path, const std::string& schema, const std::vector<Row>& rows,
                  const std::string& insertInto = "ComponentId")
{
    ExecSql(path, schema);
    SqliteHandle handle(path);
    sqlite3* db = handle.get();
    ASSERT_TRUE(handle.exec("BEGIN")) << handle.lastError();
    const std::string sql = "INSERT OR IGNORE INTO " + insertInto +
                            "(Id, Version, DirtyFlag, Name, PublicCompId, CategoryCode) VALUES (?, ?, ?, ?, 'p', 'c')";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    for (const Row& row : rows) {
        bind(statement, 1, row.id);
        bind(statement, 2, row.version);
        bind(statement, 3, row.dirtyFlag);
        bind(statement, 4, row.name);
        const int code = sqlite3_step(statement);
        EXPECT_TRUE(code == SQLITE_DONE || code == SQLITE_CONSTRAINT) << sqlite3_errmsg(db);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    EXPECT_TRUE(handle.exec("COMMIT")) << handle.lastError();
}

// A connection of the test's own on `path`, opened, closed and removed with it.
class OpenLibrary
{
public:
    explicit OpenLibrary(const QString& path)
        : m_name(QStringLiteral("ReadingLayer_%1").arg(++s_count))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        EXPECT_TRUE(m_db.open());
    }
    ~OpenLibrary()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    OpenLibrary(const OpenLibrary&) = delete;
    OpenLibrary& operator=(const OpenLibrary&) = delete;

    QSqlDatabase& db() { return m_db; }
    sqlite3* handle() const { return *static_cast<sqlite3* const*>(m_db.driver()->handle().constData()); }

private:
    static inline int s_count = 0;
    QString m_name;
    QSqlDatabase m_db;
};

const QString kLoneHigh = QString(QChar(0xD800));
const QString kLoneLow = QString(QChar(0xDC00));

// Ids whose matching differs between schemas: text and integer forms of one
// number, a blob, case, an embedded NUL, lone surrogates, a valid pair, a real.
std::vector<Row> edgeRows()
{
    std::vector<Row> rows = {
        {QStringLiteral("123"), 1},
        {qlonglong(123), 2},
        {QByteArray("123"), 3},
        {QStringLiteral("abc"), 4},
        {QStringLiteral("ABC"), 5},
        {QString::fromUtf16(u"a\0b", 3), 6},
        {QStringLiteral("x") + kLoneHigh, 7},
        {QStringLiteral("x") + kLoneHigh + QStringLiteral("y"), 8},
        // a lone low surrogate, in the id and in stored text
        {QStringLiteral("x") + kLoneLow, 12, 0, QStringLiteral("n") + kLoneLow},
        // the empty id
        {QStringLiteral(""), 13, 0, QStringLiteral("empty")},
        {QString::fromUtf16(u"\U0001F600"), 9},
        // under INTEGER affinity both texts are stored as the number 1
        {QStringLiteral("01"), 14},
        {QStringLiteral("1"), 15},
        // RTRIM compares "t" and "t  " equal
        {QStringLiteral("t  "), 16},
        // two stored ids that read back alike: SQLite reads U+FFFF as U+FFFD
        {QString(QChar(0xFFFF)), 17},
        {QString(QChar(0xFFFD)), 18},
        {150.0, 10},
        {QVariant(), 11},
        // withdrawn by a lower version's row
        {QStringLiteral("W"), 3},
        {QStringLiteral("W"), 1, 2},
        // versions of every storage class
        {QStringLiteral("V"), QVariant()},
        {QStringLiteral("V"), QStringLiteral(" 7 ")},
        {QStringLiteral("V"), 2.5},
        {QStringLiteral("V"), QByteArray("9")},
        {QStringLiteral("V"), qlonglong(0x200000005)},
        // DirtyFlag 2 as text and as a real withdraws; NULL does not
        {QStringLiteral("D"), 4, QStringLiteral("2")},
        {QStringLiteral("E"), 5, 2.0},
        {QStringLiteral("F"), 6, QVariant()},
        // names of every storage class
        {QStringLiteral("N1"), 1, 0, QVariant()},
        {QStringLiteral("N2"), 1, 0, qlonglong(12)},
        {QStringLiteral("N3"), 1, 0, 1.5},
        {QStringLiteral("N4"), 1, 0, QByteArray("blob")},
    };
    // Enough ids that the automatic plan has a choice to make.
    for (int i = 0; i < 600; i += 2) {
        const QString id = QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0'));
        rows.push_back({id, i % 5});
        rows.push_back({id, i % 3, i % 14 == 0 ? 2 : 0});
    }
    return rows;
}

QStringList shortList()
{
    return {QStringLiteral("123"),
            QStringLiteral("0123"),
            QStringLiteral("abc"),
            QString::fromUtf16(u"a\0b", 3),
            QStringLiteral("x") + kLoneHigh,
            QStringLiteral("x") + kLoneHigh + QStringLiteral("y"),
            QStringLiteral("x") + kLoneLow,
            QString::fromUtf16(u"\U0001F600"),
            QStringLiteral("150"),
            QStringLiteral("150.0"),
            QStringLiteral("1"),
            QStringLiteral("01"),
            QStringLiteral("t"),
            QString(QChar(0xFFFF)),
            QString(QChar(0xFFFD)),
            QStringLiteral("ABC"),
            QStringLiteral("W"),
            QStringLiteral("V"),
            QStringLiteral("D"),
            QStringLiteral("E"),
            QStringLiteral("F"),
            QStringLiteral("N1"),
            QStringLiteral("N2"),
            QStringLiteral("N3"),
            QStringLiteral("N4"),
            QStringLiteral("missing"),
            QString()};
}

// Every id twice or more: a repeat must not count its rows twice.
QStringList longList()
{
    QStringList ids = shortList();
    for (int i = 0; i < 900; ++i)
        ids.append(QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0')));
    ids.append(shortList());
    ids.append(QStringLiteral("G0002"));
    return ids;
}

// One case of "abc" only: under NOCASE its rows include those of "ABC",
// which matching by bytes would miss.
QStringList longListOneCase()
{
    QStringList ids = longList();
    ids.removeAll(QStringLiteral("ABC"));
    return ids;
}

// No id a real's text could be: a scan need not look at reals.
QStringList longListOfNoRealsText()
{
    QStringList ids = longList();
    ids.removeAll(QStringLiteral("150.0"));
    return ids;
}

const std::string kColumns = "Version INTEGER, DirtyFlag INTEGER, Name TEXT, PublicCompId TEXT, CategoryCode TEXT";

struct SchemaCase
{
    const char* name;
    std::string schema;
    // Whether Id IN (...) compares the stored bytes, so that a scan may serve.
    bool matchesByBytes;
    std::string insertInto = "ComponentId";
    // Run once the rows are stored: a schema changed under them.
    std::string afterRows = "";
};

std::vector<SchemaCase> schemaCases()
{
    const auto table = [](const std::string& id) {
        return "CREATE TABLE ComponentId(Id " + id + ", " + kColumns + ");";
    };
    const std::string index = "CREATE INDEX ById ON ComponentId(Id, Version);";
    const std::string utf16be = "PRAGMA encoding = 'UTF-16be';";
    std::vector<SchemaCase> cases = {
        {"Text", table("TEXT"), true},
        {"TextIndexed", table("TEXT") + index, true},
        {"Varchar", table("VARCHAR(40) NOT NULL DEFAULT ''"), true},
        {"Integer", table("INTEGER"), false},
        {"IntegerIndexed", table("INTEGER") + index, false},
        {"Numeric", table("NUMERIC"), false},
        {"Real", table("REAL"), false},
        {"NoType", table(""), true},
        {"NoTypeIndexed", table("") + index, true},
        {"Blob", table("BLOB"), true},
        // "INT" decides before "CHAR": numeric affinity, though it reads like text.
        {"CharThenInt", table("CHARINT"), false},
        {"CharThenIntIndexed", table("CHARINT") + index, false},
        {"Nocase", table("TEXT COLLATE NOCASE"), false},
        {"NocaseIndexed", table("TEXT COLLATE NOCASE") + index, false},
        {"NocaseQuoted", "CREATE TABLE \"ComponentId\"([id] TEXT /* , x */ collate \"nocase\", " + kColumns + ");",
         false},
        {"NocaseAfterCheck", table("TEXT CHECK (Id <> '(') COLLATE NOCASE"), false},
        {"Rtrim", table("TEXT COLLATE RTRIM"), false},
        {"RtrimIndexed", table("TEXT COLLATE RTRIM") + index, false},
        {"Binary", table("TEXT COLLATE BINARY"), true},
        // Another column's collation, or one of an index, leaves Id's binary.
        {"OtherColumnNocase",
         "CREATE TABLE ComponentId(Id TEXT, Version INTEGER, DirtyFlag INTEGER, Name TEXT COLLATE NOCASE, "
         "PublicCompId TEXT, CategoryCode TEXT); CREATE INDEX ByIdNocase ON ComponentId(Id COLLATE NOCASE);",
         true},
        {"Utf16", "PRAGMA encoding = 'UTF-16le';" + table("TEXT"), true},
        {"Utf16Indexed", "PRAGMA encoding = 'UTF-16le';" + table("TEXT") + index, true},
        {"Utf16Be", utf16be + table("TEXT") + index, true},
        {"Utf16BeNocase", utf16be + table("TEXT COLLATE NOCASE") + index, false},
        {"Strict",
         "CREATE TABLE ComponentId(Id TEXT, Version ANY, DirtyFlag ANY, Name ANY, PublicCompId ANY, "
         "CategoryCode ANY) STRICT;" +
             index,
         true},
        {"WithoutRowid", "CREATE TABLE ComponentId(Id TEXT, " + kColumns + ", PRIMARY KEY(Id, Version)) WITHOUT ROWID;",
         true},
        {"View",
         "CREATE TABLE Stored(Id TEXT, " + kColumns +
             "); CREATE INDEX StoredById ON Stored(Id); CREATE VIEW ComponentId AS SELECT * FROM Stored;",
         false, "Stored"},
        // Numbers stored while Id had no type, then declared TEXT: Id IN (...)
        // compares them as their text, and so must a scan.
        {"NumbersThenDeclaredText", table(""), true, "ComponentId",
         "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '(Id ,', '(Id TEXT,')"
         " WHERE name = 'ComponentId'; PRAGMA writable_schema = OFF;"},
    };
    return cases;
}

class EverySchema : public ::testing::TestWithParam<SchemaCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("library.db3"));
        writeLibrary(m_path, GetParam().schema, edgeRows(), GetParam().insertInto);
        if (!GetParam().afterRows.empty())
            ExecSql(m_path, GetParam().afterRows);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

void expectSameRecord(const std::shared_ptr<IProjectComponent>& expected,
                      const std::shared_ptr<IProjectComponent>& actual)
{
    EXPECT_EQ(RecordDifference(expected, actual), "");
}

TEST_P(EverySchema, BothRowSourcesAndEveryPlanGiveTheSameAnswers)
{
    OpenLibrary library(m_path);
    ASSERT_TRUE(detail::NativeConnectionOf(library.db()));

    for (const QString& id : shortList()) {
        SCOPED_TRACE(id.toStdString());
        const auto reference = detail::ReadNewestRow(library.db(), id, {ReadPath::Qt});
        expectSameRecord(reference, detail::ReadNewestRow(library.db(), id, {ReadPath::Native}));
    }

    // The reference is Id IN (...) as the Qt row source runs it.
    for (const QStringList& ids : {shortList(), longList(), longListOneCase(), longListOfNoRealsText()}) {
        SCOPED_TRACE(ids.size());
        const std::optional<VersionMap> reference =
            detail::ReadNewestVersions(library.db(), ids, {ReadPath::Qt, ListPlan::Lookup});
        ASSERT_TRUE(reference);
        for (const ReadPath path : {ReadPath::Qt, ReadPath::Native}) {
            for (const ListPlan plan : {ListPlan::Automatic, ListPlan::Lookup, ListPlan::Scan}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(path)) + "/" + std::to_string(static_cast<int>(plan)));
                EXPECT_EQ(detail::ReadNewestVersions(library.db(), ids, {path, plan}), reference);
            }
        }
    }
}

// A scan is taken exactly where the schema shows that it matches as Id IN
// (...) does: asked for one, the Qt row source reads the table in one pass
// there and keeps to lookups elsewhere.
TEST_P(EverySchema, QtScansOnlyWhereIdsMatchByBytes)
{
    OpenLibrary library(m_path);
    std::vector<std::string> statements;
    const auto onStatement = [](unsigned, void* context, void*, void* sql) -> int {
        static_cast<std::vector<std::string>*>(context)->emplace_back(static_cast<const char*>(sql));
        return 0;
    };
    sqlite3_trace_v2(library.handle(), SQLITE_TRACE_STMT, onStatement, &statements);
    EXPECT_TRUE(detail::ReadNewestVersions(library.db(), longList(), {ReadPath::Qt, ListPlan::Scan}));
    sqlite3_trace_v2(library.handle(), 0, nullptr, nullptr);
    const auto ran = [&statements](const std::string& start) {
        return std::any_of(statements.begin(), statements.end(),
                           [&start](const std::string& sql) { return sql.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(ran("SELECT CAST(Id AS BLOB)"), GetParam().matchesByBytes);
    EXPECT_EQ(ran("SELECT Id, Version, DirtyFlag FROM main.ComponentId WHERE Id IN"), !GetParam().matchesByBytes);
}

void PrintTo(const SchemaCase& c, std::ostream* out)
{
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Schemas, EverySchema, ::testing::ValuesIn(schemaCases()), RowName());

// The answers above are compared with each other; these pin what they are on
// the common schema, so that both sources cannot be wrong together.
TEST(ReadingLayer, AnswersOnATextSchema)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.db3"));
    writeLibrary(path, "CREATE TABLE ComponentId(Id TEXT, " + kColumns + ");", edgeRows());
    OpenLibrary library(path);

    for (const ReadPath path : {ReadPath::Qt, ReadPath::Native}) {
        SCOPED_TRACE(static_cast<int>(path));
        const std::optional<VersionMap> versions = detail::ReadNewestVersions(library.db(), shortList(), {path});
        ASSERT_TRUE(versions);
        // Both rows read back as U+FFFD and fold together, whichever plan found them.
        const std::optional<VersionMap> scanned =
            detail::ReadNewestVersions(library.db(), longList(), {path, ListPlan::Scan});
        ASSERT_TRUE(scanned);
        for (const VersionMap* map : {&*versions, &*scanned}) {
            EXPECT_EQ(map->at(L"01"), 14);
            EXPECT_EQ(map->at(L"1"), 15);
            EXPECT_EQ(map->at(std::wstring(1, wchar_t(0xFFFD))), 18);
            EXPECT_EQ(map->count(std::wstring(1, wchar_t(0xFFFF))), 0u);
            EXPECT_EQ(map->count(L"t"), 0u);
        }
        EXPECT_EQ(scanned->at(L"G0002"), 2);
        EXPECT_EQ(scanned->count(L"G0000"), 0u);
        EXPECT_EQ(versions->at(L"123"), 2);
        EXPECT_EQ(versions->at(L"abc"), 4);
        EXPECT_EQ(versions->at(L"ABC"), 5);
        EXPECT_EQ(versions->at(L"F"), 6);
        EXPECT_EQ(versions->at(L"V"), 9);
        for (const wchar_t* withdrawn : {L"W", L"D", L"E"})
            EXPECT_EQ(versions->count(withdrawn), 0u) << withdrawn;
        EXPECT_EQ(versions->count(L"missing"), 0u);

        const auto newest = detail::ReadNewestRow(library.db(), QStringLiteral("N2"), {path});
        ASSERT_TRUE(newest);
        EXPECT_EQ(newest->m_name, L"12");
        EXPECT_EQ(detail::ReadNewestRow(library.db(), QStringLiteral("missing"), {path}), nullptr);
    }
}

// A connection already inside a transaction (its owner's): a long list,
// read in several statements, is read inside it on either row source, and the
// transaction stays open for its owner.
TEST(ReadingLayer, ALongListInsideATransactionAlreadyOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.db3"));
    writeLibrary(path, "CREATE TABLE ComponentId(Id TEXT, " + kColumns + "); CREATE INDEX ById ON ComponentId(Id);",
                 edgeRows());
    const QStringList ids = longList();
    std::optional<VersionMap> expected;
    {
        OpenLibrary fresh(path);
        expected = detail::ReadNewestVersions(fresh.db(), ids, {ReadPath::Qt});
        ASSERT_TRUE(expected);
        ASSERT_GT(expected->size(), 100u);
    }
    OpenLibrary library(path);
    ASSERT_TRUE(QSqlQuery(library.db()).exec(QStringLiteral("BEGIN")));
    for (const ReadPath readPath : {ReadPath::Qt, ReadPath::Native}) {
        SCOPED_TRACE(static_cast<int>(readPath));
        EXPECT_EQ(detail::ReadNewestVersions(library.db(), ids, {readPath}), expected);
        EXPECT_EQ(sqlite3_get_autocommit(library.handle()), 0) << "the owner's transaction was ended";
    }
    EXPECT_TRUE(QSqlQuery(library.db()).exec(QStringLiteral("COMMIT")));
}

// On Debian the driver links the system's libsqlite3, the very library this
// test links: the functions found through the driver must be that copy's.
TEST(ReadingLayer, NativeFunctionsAreTheDriversOwnCopy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.db3"));
    ExecSql(path, "CREATE TABLE ComponentId(Id TEXT, " + kColumns + ");");
    OpenLibrary library(path);
    const detail::NativeConnection native = detail::NativeConnectionOf(library.db());
    ASSERT_TRUE(native);
    EXPECT_EQ(reinterpret_cast<const void*>(native.api->prepare_v2),
              LinkedFunction(reinterpret_cast<const void*>(&sqlite3_prepare_v2), "sqlite3_prepare_v2"));
    EXPECT_EQ(native.handle, library.handle());
    EXPECT_NE(native.api->table_column_metadata, nullptr);

    library.db().close();
    EXPECT_FALSE(detail::NativeConnectionOf(library.db()));
}

// The functions are looked for next to the driver's own code only, never by
// name across the process: from the code of a library that uses no SQLite
// (Qt Core's), nothing is found although this program has SQLite loaded.
TEST(ReadingLayer, CodeOfALibraryWithoutSqliteFindsNoFunctions)
{
    const QObject object;
    const void* vtable = *reinterpret_cast<const void* const*>(&object);
    EXPECT_EQ(detail::LoadSqliteApi(vtable), nullptr);
}

// `prefix` followed by each number below `count`, as wide as the largest.
QStringList numberedIds(char prefix, int count)
{
    const int width = static_cast<int>(std::to_string(count - 1).size());
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QLatin1Char(prefix) + QStringLiteral("%1").arg(i, width, 10, QLatin1Char('0')));
    return ids;
}

// A writer commits while a read of several statements runs: the map must be
// the state before or after that commit, never rows of both. Lookups in
// statements of 64 ids, and the automatic plan, whose sample of the first
// ids and the statement for the rest are separate reads.
TEST(ReadingLayer, ReadOfSeveralStatementsSeesOneSnapshot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.db3"));
    const QStringList ids = numberedIds('S', 300);
    std::vector<Row> rows;
    for (const QString& id : ids)
        rows.push_back({id, 1});
    writeLibrary(path,
                 "PRAGMA journal_mode = WAL; CREATE TABLE ComponentId(Id TEXT, " + kColumns +
                     "); CREATE INDEX ById ON ComponentId(Id, Version);",
                 rows);
    SqliteHandle writerHandle(path);
    sqlite3* writer = writerHandle.get();

    struct Trace
    {
        sqlite3* writer;
        int selects = 0;
        bool wrote = false;
    };
    // At the start of the read's second statement, withdraw the first id (read
    // by the first statement) and give the last id (read later) version 9.
    const auto onStatement = [](unsigned, void* context, void*, void* sql) -> int {
        auto* trace = static_cast<Trace*>(context);
        if (std::string(static_cast<const char*>(sql)).rfind("SELECT Id, Version, DirtyFlag", 0) == 0 &&
            ++trace->selects == 2 && !trace->wrote) {
            const std::string change = "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES ('S000', 1, 2), "
                                       "('S299', 9, 0);";
            trace->wrote = sqlite3_exec(trace->writer, change.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        return 0;
    };

    VersionMap before;
    for (const QString& id : ids)
        before[id.toStdWString()] = 1;

    struct Case
    {
        ReadPath path;
        ListPlan plan;
        // Ids per statement; 0 leaves SQLite's limit as it is.
        int variableLimit;
    };
    // 64 ids a statement, so that 300 ids take five on either path (Qt's takes
    // 64 where an index serves); with SQLite's own limit the native source
    // samples 256 ids in one statement and reads the rest in another.
    const Case cases[] = {
        {ReadPath::Native, ListPlan::Lookup, 64},
        {ReadPath::Qt, ListPlan::Lookup, 64},
        {ReadPath::Native, ListPlan::Automatic, 0},
        {ReadPath::Qt, ListPlan::Automatic, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.path)) + "/" + std::to_string(static_cast<int>(c.plan)));
        ExecSql(path, "DELETE FROM ComponentId WHERE Version = 9 OR DirtyFlag = 2;");
        OpenLibrary library(path);
        if (c.variableLimit > 0)
            sqlite3_limit(library.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, c.variableLimit);
        Trace trace{writer};
        sqlite3_trace_v2(library.handle(), SQLITE_TRACE_STMT, onStatement, &trace);

        const std::optional<VersionMap> versions = detail::ReadNewestVersions(library.db(), ids, {c.path, c.plan});
        ASSERT_TRUE(trace.wrote) << "the writer never committed: " << sqlite3_errmsg(writer);
        ASSERT_GE(trace.selects, 2);
        EXPECT_EQ(versions, before);
        sqlite3_trace_v2(library.handle(), 0, nullptr, nullptr);
    }
}

// Lists longer than a row source's few ids and up to a little past the
// sample on an indexed table: the sample is the whole list or nearly, and no
// statement may reach past the list's end. Ids M000..M299 have versions 1 to
// 9; every tenth is withdrawn by a row of its own.
TEST(ReadingLayer, ListsAroundTheSampleSizeOnAnIndexedTable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.db3"));
    const QStringList all = numberedIds('M', 300);
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
        rows.push_back({all.at(i), i % 9 + 1});
        rows.push_back({all.at(i), i % 9, i % 10 == 0 ? 2 : 0});
    }
    writeLibrary(path, "CREATE TABLE ComponentId(Id TEXT, " + kColumns + "); CREATE INDEX ById ON ComponentId(Id);",
                 rows);
    OpenLibrary library(path);

    for (const int count : {9, 63, 64, 65, 100, 128, 129, 200, 255, 256, 257}) {
        SCOPED_TRACE(count);
        const QStringList ids = all.mid(0, count);
        VersionMap expected;
        for (int i = 0; i < count; ++i) {
            if (i % 10 != 0)
                expected[ids.at(i).toStdWString()] = i % 9 + 1;
        }
        for (const ReadPath readPath : {ReadPath::Qt, ReadPath::Native}) {
            for (const ListPlan plan : {ListPlan::Automatic, ListPlan::Lookup, ListPlan::Scan}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(readPath)) + "/" + std::to_string(static_cast<int>(plan)));
                EXPECT_EQ(detail::ReadNewestVersions(library.db(), ids, {readPath, plan}), expected);
            }
        }
    }
}

// A damaged page met after many rows have been read fails the whole read:
// the rows before it would otherwise give a map without the withdrawals and
// newer versions stored past it. Every plan, with and without an index (with
// one, the rows are still read in a pass over the table or its index).
TEST(ReadingLayer, DamagedPageMetPartWayThroughTheRowsFailsTheRead)
{
    for (const char* index : {"", "CREATE INDEX ById ON ComponentId(Id);"}) {
        SCOPED_TRACE(index);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.db3"));
        const QStringList ids = numberedIds('P', 2000);
        std::vector<Row> rows;
        VersionMap expected;
        // Each row fills some 200 bytes, so the table spans many leaf pages.
        for (int i = 0; i < 2000; ++i) {
            rows.push_back({ids.at(i), i % 5, 0, QString(200, QLatin1Char('n'))});
            expected[ids.at(i).toStdWString()] = i % 5;
        }
        writeLibrary(
            path, "PRAGMA page_size = 4096; CREATE TABLE ComponentId(Id TEXT, " + kColumns + ");" + std::string(index),
            rows);
        {
            OpenLibrary sound(path);
            for (const ReadPath readPath : {ReadPath::Qt, ReadPath::Native})
                ASSERT_EQ(detail::ReadNewestVersions(sound.db(), ids, {readPath, ListPlan::Scan}), expected);
        }

        // Rows are stored in page order: the file's last page holds rows (or,
        // with the index, entries) that come after many others.
        DamageLastPage(path, 4096, 50);
        if (HasFatalFailure())
            return;

        OpenLibrary library(path);
        for (const ReadPath readPath : {ReadPath::Qt, ReadPath::Native}) {
            for (const ListPlan plan : {ListPlan::Automatic, ListPlan::Lookup, ListPlan::Scan}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(readPath)) + "/" + std::to_string(static_cast<int>(plan)));
                EXPECT_EQ(detail::ReadNewestVersions(library.db(), ids, {readPath, plan}), std::nullopt);
            }
        }
    }
}

// A temporary table of the connection (a host's, read through) hides nothing:
// every read names the file's table, and answers as on a connection without
// it. Also where the temporary table's name differs from the file's only in
// case and its schema would allow what the file's does not: the facts a plan
// rests on are the file's table's too, not only the rows.
TEST(ReadingLayer, TemporaryTableOfTheConnectionIsNotRead)
{
    struct Case
    {
        const char* name;
        std::string schema;
        QStringList ids;
        // The temporary table's name and the type and collation of its Id.
        const char* table;
        const char* id;
        // The one id that the temporary table and the file share.
        const char* shared;
        std::string insertInto = "ComponentId";
    };
    // Without "123": under INTEGER affinity "0123" finds the row of 123 alone.
    QStringList withoutTheNumbersText = longListOneCase();
    withoutTheNumbersText.removeAll(QStringLiteral("123"));
    const std::string text = "CREATE TABLE ComponentId(Id TEXT, " + kColumns + ");";
    const Case cases[] = {
        {"SameName", text, longListOneCase(), "ComponentId", "TEXT COLLATE NOCASE", "ABC"},
        // Compared without case: a scan by bytes would miss the rows of "ABC" for "abc".
        {"NocaseFile", "CREATE TABLE ComponentId(Id TEXT COLLATE NOCASE, " + kColumns + ");", longListOneCase(),
         "componentid", "TEXT", "abc"},
        // Numbers: "0123" finds the row of 123 here.
        {"IntegerFile", "CREATE TABLE ComponentId(Id INTEGER, " + kColumns + ");", withoutTheNumbersText, "componentid",
         "TEXT", "abc"},
        {"ViewFile",
         "CREATE TABLE Stored(Id TEXT COLLATE NOCASE, " + kColumns +
             "); CREATE VIEW ComponentId AS SELECT * FROM Stored;",
         longListOneCase(), "componentid", "TEXT", "abc", "Stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.db3"));
        writeLibrary(path, c.schema, edgeRows(), c.insertInto);
        const QString shared = QLatin1String(c.shared);
        std::optional<VersionMap> reference;
        std::shared_ptr<IProjectComponent> newest;
        {
            OpenLibrary fresh(path);
            reference = detail::ReadNewestVersions(fresh.db(), c.ids, {ReadPath::Qt, ListPlan::Lookup});
            newest = detail::ReadNewestRow(fresh.db(), shared, {ReadPath::Qt});
        }
        ASSERT_TRUE(reference);
        ASSERT_TRUE(newest);
        OpenLibrary library(path);
        QSqlQuery temp(library.db());
        const QString table = QLatin1String(c.table);
        ASSERT_TRUE(temp.exec(QStringLiteral("CREATE TEMP TABLE %1(Id %2, Version, DirtyFlag, Name, PublicCompId,"
                                             " CategoryCode)")
                                  .arg(table, QLatin1String(c.id))));
        ASSERT_TRUE(temp.exec(QStringLiteral("INSERT INTO temp.%1 VALUES ('%2', 70, 0, 't', 't', 't'),"
                                             " ('g0004', 80, 0, 't', 't', 't'), ('G0004', 80, 0, 't', 't', 't')")
                                  .arg(table, shared)));
        for (const ReadPath readPath : {ReadPath::Qt, ReadPath::Native}) {
            expectSameRecord(newest, detail::ReadNewestRow(library.db(), shared, {readPath}));
            for (const ListPlan plan : {ListPlan::Automatic, ListPlan::Lookup, ListPlan::Scan}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(readPath)) + "/" + std::to_string(static_cast<int>(plan)));
                EXPECT_EQ(detail::ReadNewestVersions(library.db(), c.ids, {readPath, plan}), reference);
            }
        }
    }
}

// The record's columns found by name as QSqlRecord::indexOf finds them in
// Qt's driver, which removes every '"' from a column's name and compares with
// Unicode case folding: the first of two columns that name one record column
// serves. Each case's expectation is checked against Qt's own lookup first.
TEST(ReadingLayer, RecordColumnsAreFoundAsQtFindsAField)
{
    struct Case
    {
        const char* name;
        // The columns before DirtyFlag, PublicCompId and CategoryCode, and
        // the values of the one row after Id 'A'.
        std::string columns;
        std::string values;
        // The record column the case is about, and the stored column it must come from.
        const char* field;
        int expectedColumn;
        int version;
        std::wstring text;
    };
    const Case cases[] = {
        {"QuotedNameAfterThePlainOne", "Id, Version, Name, \"\"\"Name\"\"\"", "3, 'plain', 'quoted'", "Name", 2, 3,
         L"plain"},
        {"QuotedNameBeforeThePlainOne", "Id, \"\"\"Name\"\"\", Version, Name", "'quoted', 3, 'plain'", "Name", 1, 3,
         L"quoted"},
        {"QuotedVersionFirst", "Id, \"\"\"Version\"\"\", Version, Name", "7, 3, 'n'", "Version", 1, 7, L"n"},
        {"QuotesInsideTheName", "Id, Version, \"Na\"\"me\"", "3, 'inner'", "Name", 2, 3, L"inner"},
        // U+017F LATIN SMALL LETTER LONG S folds to 's': Version only under
        // Unicode folding, so SQLite's own Version is another column.
        {"VersionByUnicodeFolding", "Id, \"Ver\xC5\xBFion\", Version, Name", "7, 3, 'n'", "Version", 1, 7, L"n"},
        // U+212A KELVIN SIGN folds to 'k', which no record column holds: no match.
        {"NameThatFoldsToNoColumn", "Id, Version, \"Na\xE2\x84\xAAme\"", "3, 'kelvin'", "Name", -1, 3, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.db3"));
        ExecSql(path, "CREATE TABLE ComponentId(" + c.columns + ", DirtyFlag, PublicCompId, CategoryCode);" +
                          "INSERT INTO ComponentId VALUES('A', " + c.values + ", 0, 'p', 'c');");
        OpenLibrary library(path);
        {
            QSqlQuery query(library.db());
            ASSERT_TRUE(query.exec(QStringLiteral("SELECT * FROM ComponentId")));
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.record().indexOf(QLatin1String(c.field)), c.expectedColumn)
                << "the case does not hold what Qt finds";
        }
        for (const ReadPath readPath : {ReadPath::Qt, ReadPath::Native}) {
            SCOPED_TRACE(static_cast<int>(readPath));
            const auto record = detail::ReadNewestRow(library.db(), QStringLiteral("A"), {readPath});
            ASSERT_TRUE(record);
            EXPECT_EQ(record->m_version, c.version);
            EXPECT_EQ(record->m_name, c.text);
            EXPECT_EQ(record->m_publicCompId, L"p");
        }
    }
}

// Functions that a second copy of SQLite in the process defines, beside the
// one every other object binds to, are refused: a driver whose own object
// holds such a copy cannot be told to use it for certain. The copy is the
// system's own library loaded again from another path, without making its
// names global.
TEST(ReadingLayer, FunctionsOfASecondCopyOfSqliteAreRefused)
{
#if defined(_WIN32)
    GTEST_SKIP() << "on Windows the functions are found through the driver's import table";
#else
    Dl_info linked{};
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&sqlite3_libversion), &linked), 0);
    ASSERT_NE(linked.dli_fname, nullptr);
    QTemporaryDir dir;
    const QString copyPath = dir.filePath(QStringLiteral("libsqlite3-copy.so"));
    ASSERT_TRUE(QFile::copy(QFile::decodeName(linked.dli_fname), copyPath)) << linked.dli_fname;
    void* copy = dlopen(QFile::encodeName(copyPath).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << dlerror();
    const void* copyCode = dlsym(copy, "sqlite3_libversion");
    ASSERT_NE(copyCode, nullptr);
    ASSERT_NE(copyCode, reinterpret_cast<const void*>(&sqlite3_libversion)) << "the copy was not loaded apart";

    const std::unique_ptr<const detail::SqliteApi> fromCopy(detail::LoadSqliteApi(copyCode));
    EXPECT_EQ(fromCopy, nullptr);
    // The same lookup from the copy every object binds to is accepted.
    const std::unique_ptr<const detail::SqliteApi> fromLinked(
        detail::LoadSqliteApi(reinterpret_cast<const void*>(&sqlite3_libversion)));
    ASSERT_NE(fromLinked, nullptr);
    EXPECT_EQ(reinterpret_cast<const void*>(fromLinked->prepare_v2),
              reinterpret_cast<const void*>(&sqlite3_prepare_v2));
    dlclose(copy);
#endif
}

// The service reads through the row source the environment asks for, as the
// suite's two runs rely on: ORVOLYT_LOCALDB_READER=qt makes it QSqlQuery's.
// Seen on the host's connection, which the service reads through where the
// host opened it: on an indexed table the QSqlQuery source looks 100 ids up
// in statements of 64, SQLite's own functions in one of 100.
TEST(ReadingLayer, TheEnvironmentChoosesTheRowSourceOfTheService)
{
    const bool qtAsked = qgetenv("ORVOLYT_LOCALDB_READER") == "qt";
    const Project project = NewProject();
    std::vector<Row> rows;
    std::wstring list;
    VersionMap expected;
    for (int i = 0; i < 100; ++i) {
        const QString id = QStringLiteral("R%1").arg(i);
        rows.push_back({id, i});
        list += (i ? L"," : L"") + id.toStdWString();
        expected[id.toStdWString()] = i;
    }
    project.writeDb("");
    writeLibrary(project.dbPath(),
                 "CREATE TABLE ComponentId(Id TEXT, " + kColumns + "); CREATE INDEX ById ON ComponentId(Id);", rows);
    OrvoLocalDbService& service = *OrvoLocalDbService::Get();
    ASSERT_EQ(service.GetComponentsMaxVersion(project.key(), list), expected);

    // The host opens the key's connection that the service registered.
    QSqlDatabase host = QSqlDatabase::database(QString::fromStdWString(project.key()));
    ASSERT_TRUE(host.isOpen());
    std::vector<std::string> statements;
    const auto onStatement = [](unsigned, void* context, void*, void* sql) -> int {
        static_cast<std::vector<std::string>*>(context)->emplace_back(static_cast<const char*>(sql));
        return 0;
    };
    sqlite3* handle = *static_cast<sqlite3* const*>(host.driver()->handle().constData());
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, onStatement, &statements);
    EXPECT_EQ(service.GetComponentsMaxVersion(project.key(), list), expected);
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    host.close();

    const std::string lookup = "SELECT Id, Version, DirtyFlag FROM main.ComponentId WHERE Id IN (";
    long largest = 0;
    for (const std::string& sql : statements) {
        if (sql.rfind(lookup, 0) == 0)
            largest = std::max(largest, static_cast<long>(std::count(sql.begin() + lookup.size(), sql.end(), ',')) + 1);
    }
    EXPECT_EQ(largest, qtAsked ? 64 : 100)
        << "ids in the largest lookup with ORVOLYT_LOCALDB_READER " << (qtAsked ? "qt" : "unset");
}

} // namespace
} // namespace orvolyt::testing
