#pragma once

// What the reliability tests share beyond tests/support: snapshots that prove
// a project's files were left as they were, process figures for the soak, and
// a second SQLite handle of the test's own that plays the program writing the
// project's database.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace orvolyt::testing {

// Every entry of a project's ProductLibrary folder with a hash of its content,
// so that a changed, new or vanished file (a database written to, a -journal,
// -wal or -shm left behind, a database created) shows as a difference.
class FolderSnapshot
{
public:
    explicit FolderSnapshot(QString folder);

    // Adds a failure naming every difference from the state at construction.
    void expectUnchanged() const;

private:
    static std::map<QString, QByteArray> take(const QString& folder);

    QString m_folder;
    std::map<QString, QByteArray> m_entries;
};

// Collects what Qt would print (qWarning and the like) while it lives: the
// library must not make the host's process write to stderr.
class QtMessageRecorder
{
public:
    QtMessageRecorder();
    ~QtMessageRecorder();
    QtMessageRecorder(const QtMessageRecorder&) = delete;
    QtMessageRecorder& operator=(const QtMessageRecorder&) = delete;

    std::vector<std::string> messages() const;
};

// Open file descriptors of this process.
int OpenFileDescriptors();

// Resident memory of this process, in bytes.
std::int64_t ResidentBytes();

// The SQLite file's own handle, opened read-write; closed by the destructor.
class SqliteHandle
{
public:
    explicit SqliteHandle(const QString& path);
    ~SqliteHandle();
    SqliteHandle(const SqliteHandle&) = delete;
    SqliteHandle& operator=(const SqliteHandle&) = delete;

    // Runs `sql`; false (and the message in lastError) on failure. Safe to call
    // from a thread other than the test's, as it adds no test failure itself.
    bool exec(const std::string& sql);
    std::string lastError() const { return m_error; }
    // How long a statement waits for another connection's lock (0, SQLite's default: not at all).
    void setBusyTimeout(int milliseconds);
    // The first column of the first row of `sql` as a number; -1 on failure.
    std::int64_t queryNumber(const std::string& sql);

private:
    sqlite3* m_db = nullptr;
    std::string m_error;
};

// The SQL text literal for `text` (single quotes, inner quotes doubled).
std::string SqlLiteral(const std::string& text);

} // namespace orvolyt::testing
