/*
 * Builds the SQLite databases, plain files and damaged states that tests start from, and reads
 * them back. ProjectFiles derives its paths from one folder and hands the writing to the free
 * functions, while SqliteHandle keeps a connection open across several statements. The void
 * helpers check with ASSERT macros, which leave only the helper: the calling test runs on after a
 * failure.
 */
#include "Fixtures.h"

#include "TestPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cctype>

namespace orvolyt::testing {

void ExecSql(const QString& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(SqliteFileName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK)
        << path.toStdString();
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is SQLite's own allocation, so it is copied before being freed. The assertion
    // waits until after the close because it returns early on failure.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

void DamageLastPage(const QString& path, int pageSize, int morePagesThan)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << file.errorString().toStdString();
    // With 4096-byte pages a file of 12288 bytes has 3 pages, so bytes 8192 to 12287 are
    // overwritten and the size stays the same.
    const qint64 pages = file.size() / pageSize;
    ASSERT_GT(pages, morePagesThan);
    ASSERT_TRUE(file.seek((pages - 1) * pageSize));
    ASSERT_EQ(file.write(QByteArray(pageSize, '\xff')), pageSize);
}

void WriteFile(const QString& path, const QByteArray& content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An ASSERT macro cannot be used in a function that returns a value.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

void WriteLeavingWal(const QString& path, const std::string& sql)
{
    SqliteHandle writer(path);
    // Closing the last connection normally checkpoints the log and deletes it, so this must be set
    // before `writer` goes out of scope.
    ASSERT_EQ(sqlite3_db_config(writer.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_TRUE(writer.exec(sql)) << writer.lastError();
}

SqliteHandle::SqliteHandle(const QString& path)
{
    // Without the CREATE flag a missing file is a failure, not a new empty database.
    if (sqlite3_open_v2(SqliteFileName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(m_db);
}

SqliteHandle::~SqliteHandle()
{
    sqlite3_close(m_db);
}

bool SqliteHandle::exec(const std::string& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error);
    m_error = error ? error : "";
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

void SqliteHandle::setBusyTimeout(int milliseconds)
{
    sqlite3_busy_timeout(m_db, milliseconds);
}

std::int64_t SqliteHandle::queryNumber(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    // Stays -1 when the statement does not compile or gives no row; a NULL column reads as 0.
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    else
        m_error = sqlite3_errmsg(m_db);
    // An unfinalized statement would make sqlite3_close refuse to close the connection.
    sqlite3_finalize(statement);
    return value;
}

ProjectFiles::ProjectFiles(const QString& baseFolder, const QString& key)
    : m_folder(baseFolder + QLatin1Char('/') + key)
{
}

QString ProjectFiles::libraryFolder() const
{
    return m_folder + QStringLiteral("/ProductLibrary");
}

QString ProjectFiles::dbPath() const
{
    return libraryFolder() + QStringLiteral("/ProductLibrary.db3");
}

QString ProjectFiles::timeStampPath() const
{
    return libraryFolder() + QStringLiteral("/time.txt");
}

void ProjectFiles::writeDb(const std::string& sql) const
{
    // SQLite creates the file but not its folder.
    ASSERT_TRUE(QDir().mkpath(libraryFolder())) << libraryFolder().toStdString();
    ExecSql(dbPath(), sql);
}

void ProjectFiles::writeTimeStamp(const QByteArray& content) const
{
    WriteFile(timeStampPath(), content);
}

void ProjectFiles::removeDb() const
{
    ASSERT_TRUE(QFile::remove(dbPath())) << dbPath().toStdString();
}

// Descriptions that differ only in punctuation, such as "a b" and "a, b", both give "AB", while
// GoogleTest needs unique names within a suite.
std::string TestName(const std::string& description)
{
    std::string name;
    bool wordStart = true;
    for (std::size_t i = 0; i < description.size(); ++i) {
        const char c = description[i];
        // The cctype functions are undefined for negative values, which a plain char may hold.
        const auto byte = static_cast<unsigned char>(c);
        const bool digitNext =
            i + 1 < description.size() && std::isdigit(static_cast<unsigned char>(description[i + 1]));
        // Only a digit after it makes a minus count: "1-2" gives "1Minus2", but "a-b" gives "AB".
        if (c == '-' && digitNext) {
            name += "Minus";
            wordStart = false;
        } else if (std::isalnum(byte)) {
            name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return name;
}

} // namespace orvolyt::testing
