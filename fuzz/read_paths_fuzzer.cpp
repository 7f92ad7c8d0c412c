// Both row sources on the same generated database, each with every list plan,
// must give the same records and maps as the Qt row source's lookups. The
// input chooses the schema (how Id is declared and compared, an index, the
// file's encoding), the rows (each value NULL, an integer, a real, text or a
// blob, from small alphabets so that ids meet) and the listed ids.

#include <ComponentReader.h>
#include <SameRecord.h>
#include <SqliteApi.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using orvolyt::detail::ListPlan;
using orvolyt::detail::ReadPath;

// Hands out the fuzzer's bytes one by one through a single cursor, so the same input builds the
// same database and id list. Past the end byte() returns 0, which value() turns into NULL and
// text() into an empty string; a short input therefore still gives a complete case.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool empty() const { return m_at >= m_size; }
    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Declared types for Id. The type sets the column's affinity and the COLLATE clause its
// comparison, so together they decide which stored values match a listed id.
const char* const kIdTypes[] = {"TEXT",
                                "INTEGER",
                                "NUMERIC",
                                "",
                                "TEXT COLLATE NOCASE",
                                "BLOB",
                                "REAL",
                                "TEXT COLLATE RTRIM",
                                "TEXT COLLATE BINARY"};

// A short text from an alphabet of digits, case pairs, blanks, a NUL and surrogates.
QString text(Input& in)
{
    // Unpaired surrogates are possible here: 0xD800 forms a valid character only when 0xDC00
    // follows it directly.
    static const char16_t kAlphabet[] = {u'1', u'2',  u'0',   u'a',   u'A',      u'b',      u' ', u'-',
                                         u'.', u'\0', 0xD800, 0xDC00, u'\u00e9', u'\u2212', u'+', u'e'};
    QString s;
    const unsigned length = in.byte() % 5;
    for (unsigned i = 0; i < length; ++i)
        s += QChar(kAlphabet[in.byte() % (sizeof(kAlphabet) / sizeof(kAlphabet[0]))]);
    return s;
}

// Remainders 4 and 5 both give text, making it twice as likely as each other kind. Numbers come
// from a signed byte: 0xFF becomes the integer -1 or the real -0.5, and a real made from 2 is 1.0,
// numerically equal to the integer 1.
QVariant value(Input& in)
{
    switch (in.byte() % 6) {
    case 0:
        return QVariant();
    case 1:
        return QVariant(static_cast<qlonglong>(static_cast<std::int8_t>(in.byte())));
    case 2:
        return QVariant(static_cast<double>(static_cast<std::int8_t>(in.byte())) / 2.0);
    case 3:
        return QVariant(text(in).toUtf8());
    default:
        return QVariant(text(in));
    }
}

// Aborts rather than returns, because the fuzzer records a crash as a finding.
void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "read paths: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's SQL drivers are plugins, found through the application object.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const unsigned shape = in.byte();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    require(db.open(), "cannot open an in-memory database");
    require(static_cast<bool>(orvolyt::detail::NativeConnectionOf(db)), "SQLite's own functions are not found");
    {
        // The queries live in this block so that their statements are gone before the connection
        // is closed and removed.
        QSqlQuery setUp(db);
        // SQLite fixes the encoding once the database has content, so this must precede CREATE
        // TABLE.
        if (shape & 0x80)
            setUp.exec(QStringLiteral("PRAGMA encoding = 'UTF-16le'"));
        // The remainder uses the whole byte, flag bits included. For example 0x61 is 97, and 97 %
        // 9 = 7 picks TEXT COLLATE RTRIM, with the view and the index switched on.
        const QString idType = QString::fromLatin1(kIdTypes[shape % (sizeof(kIdTypes) / sizeof(kIdTypes[0]))]);
        const QString columns =
            QStringLiteral("Id %1, Version, DirtyFlag, Name, PublicCompId, CategoryCode").arg(idType);
        require(setUp.exec((shape & 0x40) ? QStringLiteral("CREATE TABLE Stored(%1)").arg(columns)
                                          : QStringLiteral("CREATE TABLE ComponentId(%1)").arg(columns)),
                "cannot create the table");
        if (shape & 0x40)
            setUp.exec(QStringLiteral("CREATE VIEW ComponentId AS SELECT * FROM Stored"));
        // SQLite cannot index a view, so the index goes on the table beneath it.
        if (shape & 0x20)
            setUp.exec(QStringLiteral("CREATE INDEX ById ON %1(Id, Version)")
                           .arg((shape & 0x40) ? QStringLiteral("Stored") : QStringLiteral("ComponentId")));

        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?, ?)")
                           .arg((shape & 0x40) ? QStringLiteral("Stored") : QStringLiteral("ComponentId")));
        const unsigned rows = in.byte() % 24;
        for (unsigned r = 0; r < rows && !in.empty(); ++r) {
            // For DirtyFlag an extra byte is read first: odd stores 2, which value() alone would
            // rarely produce, and even falls back to value().
            for (int c = 0; c < 6; ++c)
                insert.bindValue(c, c == 2 && (in.byte() & 1) ? QVariant(2) : value(in));
            insert.exec();
        }
    }

    // If the input ran out among the rows, the count is 0 and only the empty list is compared.
    QStringList ids;
    const unsigned listed = in.byte() % 12;
    for (unsigned i = 0; i < listed; ++i)
        ids.append(text(in));

    const auto reference = orvolyt::detail::ReadNewestVersions(db, ids, {ReadPath::Qt, ListPlan::Lookup});
    for (const ReadPath path : {ReadPath::Qt, ReadPath::Native}) {
        for (const ListPlan plan : {ListPlan::Automatic, ListPlan::Lookup, ListPlan::Scan})
            require(orvolyt::detail::ReadNewestVersions(db, ids, {path, plan}) == reference, "the version maps differ");
    }
    for (const QString& id : ids)
        require(orvolyt::testing::SameRecord(orvolyt::detail::ReadNewestRow(db, id, {ReadPath::Qt}),
                                             orvolyt::detail::ReadNewestRow(db, id, {ReadPath::Native})),
                "the records differ");

    // The handle must be dropped before removeDatabase, which expects no remaining users. Closing
    // discards the in-memory data, so the next input can reuse the name with an empty database.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fuzz"));
    return 0;
}
