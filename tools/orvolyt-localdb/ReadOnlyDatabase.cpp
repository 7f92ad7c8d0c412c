/*
 * Opens a project's SQLite database without changing the project's files, runs queries on it and
 * turns SQLite's failures into messages and finding codes. Open picks the URI options from the WAL
 * state, and falls back on a temporary copy where reading in place would create files or need a
 * rollback. Queries go through forEachRow, which hands each row to a callback as a Row and records
 * the last failure code. The connection must be closed before the temporary folder it may live in
 * is removed.
 */
#include "ReadOnlyDatabase.h"

#include "Quoted.h"

#include <ValueConversion.h>

#include <QFile>
#include <QLocale>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace orvolyt::tool {
namespace {

// A path as SQLite's URI file name: '%', '?' and '#' encoded; an absolute
// path after an empty authority, so that "//x" stays a path.
QByteArray fileUri(const QString& path)
{
    QByteArray encoded;
    const QByteArray bytes = platform::UriPath(path);
    for (const char c : bytes) {
        if (c == '%' || c == '?' || c == '#')
            encoded += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            encoded += c;
    }
    return (bytes.startsWith('/') ? QByteArrayLiteral("file://") : QByteArrayLiteral("file:")) + encoded;
}

} // namespace

QString LockFacts::describe() const
{
    QStringList parts;
    // Only the strongest of these locks is named, as a writer going for the exclusive lock holds
    // the weaker ones too.
    if (exclusive)
        parts << QStringLiteral("a writer holds the exclusive lock");
    else if (pendingOrExclusive)
        parts << QStringLiteral("a writer holds the pending or the exclusive lock (new readers must wait)");
    else if (pending)
        parts << QStringLiteral("a writer holds the pending lock (it waits to write; new readers must wait)");
    else if (reserved)
        parts << QStringLiteral("a writer has a write transaction open (readers are not blocked)");
    if (walWriter)
        parts << QStringLiteral("a WAL writer has a write transaction open (readers are not blocked)");
    if (readers && !exclusive)
        parts << QStringLiteral("other connections are reading");
    else if (walConnections)
        parts << QStringLiteral("other connections have it open");
    // The condition guarantees that a writer's part was added, and writers are added before
    // readers, so first() exists and is the one the process belongs to.
    if (writerPid > 0 && (exclusive || pending || pendingOrExclusive || reserved || walWriter))
        parts.first() += QStringLiteral(", process %1").arg(writerPid);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral("; "));
}

// The source is left with a null handle, which sqlite3_close accepts, so the connection is closed
// once.
ReadOnlyDatabase::ReadOnlyDatabase(ReadOnlyDatabase&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_path(std::move(other.m_path))
    , m_copy(std::move(other.m_copy))
    , m_openedAs(std::move(other.m_openedAs))
    , m_lastFailure(other.m_lastFailure)
{
}

ReadOnlyDatabase& ReadOnlyDatabase::operator=(ReadOnlyDatabase&& other) noexcept
{
    if (this != &other) {
        // Closed before m_copy is replaced, because dropping the old copy may delete the folder
        // this connection has open.
        sqlite3_close(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_copy = std::move(other.m_copy);
        m_openedAs = std::move(other.m_openedAs);
        m_lastFailure = other.m_lastFailure;
    }
    return *this;
}

ReadOnlyDatabase::~ReadOnlyDatabase()
{
    // Runs before the members are destroyed, so a temporary copy is removed only after its
    // connection is closed. No statement is left open by then, since forEachRow finalises its own.
    sqlite3_close(m_db);
}

// Without WAL a read-only open is enough. With WAL, the choice depends on whether the -wal file
// holds anything and whether a -shm file exists. m_openedAs records the way taken, so that a
// report can say what was read.
std::optional<ReadOnlyDatabase> ReadOnlyDatabase::Open(const QString& path, bool wal, QString& error)
{
    ReadOnlyDatabase database(path);
    QByteArray uri = fileUri(path);
    database.m_openedAs = QStringLiteral("read-only");
    if (!wal) {
        uri += "?mode=ro";
    } else {
        const PathFacts walFile = LookAt(path + QStringLiteral("-wal"));
        // An empty -wal file holds no changes and is treated like a missing one.
        const bool changes = walFile.isFile() && walFile.size > 0;
        if (changes && LookAt(path + QStringLiteral("-shm")).isFile()) {
            // readonly_shm makes SQLite map the existing -shm without writing to it.
            uri += "?mode=ro&readonly_shm=1";
            database.m_openedAs =
                QStringLiteral("read-only, its -wal file read through the existing -shm file, which is not written");
        } else if (changes) {
            // Reading the changes needs a -shm, which the library's read creates; a copy gets it instead.
            std::optional<ReadOnlyDatabase> copy =
                OpenCopy(path, QStringLiteral("-wal"),
                         QStringLiteral("from a copy of it and its -wal file, whose %1 bytes of changes the "
                                        "library reads too (there is no -shm file, which reading them creates)")
                             .arg(walFile.size),
                         error);
            if (copy)
                return copy;
            // Without room for a copy, the file alone, and the report says what that leaves out.
            uri += "?mode=ro&immutable=1";
            database.m_openedAs = QStringLiteral("read-only and immutable, leaving the %1 bytes of changes in its "
                                                 "-wal file unread (a copy to read them failed: %2)")
                                      .arg(walFile.size)
                                      .arg(error);
            // The copy's failure is now part of m_openedAs; the open goes on, so it must not also
            // be returned as an error.
            error.clear();
        } else {
            // Without changes waiting, the file alone is the whole database.
            uri += "?mode=ro&immutable=1";
            // immutable tells SQLite that the file can't change, so it takes no locks and doesn't
            // look at a -wal file.
            database.m_openedAs = QStringLiteral("read-only and immutable (WAL mode: a plain read-only open would "
                                                 "create -wal and -shm files)");
        }
    }
    const int rc = sqlite3_open_v2(uri.constData(), &database.m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails; it carries the message, and
        // database's destructor closes it. Without a handle only the code can be put into words.
        error = QString::fromUtf8(database.m_db ? sqlite3_errmsg(database.m_db) : sqlite3_errstr(rc));
        return std::nullopt;
    }
    sqlite3_extended_result_codes(database.m_db, 1);
    // A lock is reported at once; the library's five-second wait is its own.
    sqlite3_busy_timeout(database.m_db, 0);
    return database;
}

// Copies the database and one side file into a temporary folder and opens the copy for writing, so
// that SQLite can recover or roll back there. The side file must exist, or the copy fails.
std::optional<ReadOnlyDatabase> ReadOnlyDatabase::OpenCopy(const QString& path, const QString& sideFile,
                                                           const QString& openedAs, QString& error)
{
    auto copy = std::make_shared<QTemporaryDir>();
    if (!copy->isValid()) {
        error = QStringLiteral("no temporary folder for a copy: %1").arg(copy->errorString());
        return std::nullopt;
    }
    const QString copied = copy->filePath(QStringLiteral("ProductLibrary.db3"));
    // The suffix is kept because SQLite finds a -wal or -journal file by the database's name.
    for (const QString& suffix : {QString(), sideFile}) {
        QFile from(path + suffix);
        if (!from.copy(copied + suffix)) {
            error = QStringLiteral("cannot copy %1: %2").arg(Quoted(path + suffix), from.errorString());
            return std::nullopt;
        }
    }
    // Keeps the project's path, so failures name the project's file and not the temporary one.
    ReadOnlyDatabase database(path);
    database.m_copy = std::move(copy);
    const QByteArray uri = fileUri(copied);
    const int rc = sqlite3_open_v2(uri.constData(), &database.m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        error = QString::fromUtf8(database.m_db ? sqlite3_errmsg(database.m_db) : sqlite3_errstr(rc));
        return std::nullopt;
    }
    sqlite3_extended_result_codes(database.m_db, 1);
    // The first read does to the copy what the library's will do to the project's files.
    if (!database.forEachRow(
            QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, [](const Row&) {}, error))
        return std::nullopt;
    database.m_openedAs = openedAs;
    return database;
}

// Needs a -journal file beside the database, as OpenCopy fails without it; meetsHotJournal tells
// when this is called for.
std::optional<ReadOnlyDatabase> ReadOnlyDatabase::OpenRolledBack(const QString& path, QString& error)
{
    return OpenCopy(path, QStringLiteral("-journal"),
                    QStringLiteral("from a copy whose hot journal was rolled back there, as the library's first "
                                   "read will roll back the project's"),
                    error);
}

// Opening doesn't reveal a hot journal, the first read does, so a small query is run.
// m_lastFailure is looked at only after that query has failed, as a success doesn't reset it.
// Other failures give false.
bool ReadOnlyDatabase::meetsHotJournal() const
{
    QString error;
    if (forEachRow(
            QStringLiteral("SELECT count(*) FROM sqlite_master"), {}, [](const Row&) {}, error))
        return false;
    return m_lastFailure == SQLITE_READONLY_ROLLBACK;
}

QString ReadFailure(const QString& path, int code, const QString& message)
{
    const QString file = Quoted(path);
    // The low byte is the primary code: SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5,
    // SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        // Passing both values to one arg call keeps a "%2" inside the path from being replaced by
        // the message.
        return QStringLiteral("%1 is locked by another process (%2): the library waits 5 s for it, then gives up")
            .arg(file, message);
    case SQLITE_NOTADB:
        return QStringLiteral("%1 is not an SQLite database (%2)").arg(file, message);
    case SQLITE_CORRUPT:
        return QStringLiteral("%1 is damaged (%2)").arg(file, message);
    default:
        // Compared in full, because its low byte is just SQLITE_READONLY, which has other causes
        // too.
        if (code == SQLITE_READONLY_ROLLBACK)
            return QStringLiteral("%1 has a hot journal left by an interrupted write; the library's first read "
                                  "rolls it back, a read-only look cannot (%2)")
                .arg(file, message);
        return QStringLiteral("SQLite cannot read %1: %2").arg(file, message);
    }
}

// Sorts codes into the same cases as ReadFailure; change both together, so that message and
// finding agree.
FindingCode ReadFailureCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return FindingCode::DatabaseLocked;
    case SQLITE_NOTADB:
        return FindingCode::DatabaseNotSqlite;
    case SQLITE_CORRUPT:
        return FindingCode::DatabaseDamaged;
    default:
        return code == SQLITE_READONLY_ROLLBACK ? FindingCode::HotJournal : FindingCode::DatabaseUnreadable;
    }
}

namespace {

// A prepared statement, finalised when it goes.
class Statement
{
public:
    Statement() = default;
    // Finalising null does nothing, so a statement that failed to prepare needs no special case.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt** out() { return &m_statement; }
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

// Returns the number of rows, 0 for an empty result, or nothing on failure with error and
// m_lastFailure set. onRow may already have seen rows when a later step fails. A Row reads from
// the running statement, so it must not be kept after the callback returns.
std::optional<int> ReadOnlyDatabase::forEachRow(const QString& sql, const QStringList& parameters,
                                                const std::function<void(const Row&)>& onRow, QString& error) const
{
    // Reads the code and message while the statement still exists and before another call on the
    // connection can replace them.
    const auto fail = [&]() -> std::optional<int> {
        const int code = sqlite3_extended_errcode(m_db);
        QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        if (message.isEmpty())
            message = QString::fromUtf8(sqlite3_errstr(code));
        error = ReadFailure(m_path, code, message);
        m_lastFailure = code;
        return std::nullopt;
    };
    Statement statement;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), utf8.size(), statement.out(), nullptr) != SQLITE_OK)
        return fail();
    for (int i = 0; i < parameters.size(); ++i) {
        const QString& text = parameters.at(i);
        // SQLite counts parameters from 1 and takes the length in bytes, two for each UTF-16 unit:
        // "ab" is 4. SQLITE_TRANSIENT makes it copy the text. Parameters are bound as text,
        // whatever the column's type.
        if (sqlite3_bind_text16(statement.get(), i + 1, text.utf16(), static_cast<int>(text.size()) * 2,
                                SQLITE_TRANSIENT) != SQLITE_OK)
            return fail();
    }
    int rows = 0;
    for (;;) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            return rows;
        if (rc != SQLITE_ROW)
            return fail();
        ++rows;
        onRow(Row(statement.get()));
    }
}

QString Row::text(int column) const
{
    // Reals are formatted here with the fewest digits that read back as the same number, rather
    // than by SQLite's own conversion.
    if (sqlite3_column_type(m_statement, column) == SQLITE_FLOAT)
        return QString::number(sqlite3_column_double(m_statement, column), 'g', QLocale::FloatingPointShortest);
    // The text is fetched before its length, as the conversion to UTF-8 can change the byte count.
    // NULL gives a null pointer and length 0, hence an empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

std::int64_t Row::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

// Keeps the storage class SQLite reports instead of the declared column type, as a column may hold
// mixed types. NULL becomes an invalid QVariant.
QVariant Row::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, column));
    case SQLITE_TEXT:
        return QVariant(text(column));
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(m_statement, column)));
    }
    default:
        return QVariant();
    }
}

// Gives what detail::ToInt makes of the value, whatever its type; isPlainInteger tells whether the
// stored value needs no such conversion.
int Row::readsAsInt(int column) const
{
    return detail::ToInt(value(column));
}

// Names the type so that equal-looking values can be told apart: the integer 5 gives 5, the real
// 5.0 gives real 5 and the text gives text '5'. Apostrophes are doubled as in SQL.
QString Row::stored(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL:
        return QStringLiteral("NULL");
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return QStringLiteral("real ") + text(column);
    case SQLITE_BLOB:
        return QStringLiteral("blob of %1 bytes").arg(sqlite3_column_bytes(m_statement, column));
    default:
        return QStringLiteral("text '%1'").arg(text(column).replace(QLatin1Char('\''), QStringLiteral("''")));
    }
}

bool Row::isPlainInteger(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER)
        return false;
    const std::int64_t value = sqlite3_column_int64(m_statement, column);
    // SQLite integers have up to 64 bits: 2147483647 passes, 2147483648 doesn't.
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

} // namespace orvolyt::tool
