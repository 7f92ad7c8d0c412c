#pragma once

// Looking at a project's files without changing them: no byte written, no
// -journal, -wal or -shm file created, no wait on another process's lock, and
// no read that can block (a FIFO or a device in place of a file).

#include "FindingCodes.h"
#include "ProjectFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvolyt::tool {

// One row of a statement's result, while it is the current one.
class Row
{
public:
    QString text(int column) const;
    std::int64_t integer(int column) const;
    // The value read as the library reads Version and DirtyFlag (its own
    // function, on the value as Qt's SQLite driver hands it over).
    int readsAsInt(int column) const;
    // The value as stored, for people: NULL, a number, or a quoted text.
    QString stored(int column) const;
    bool isPlainInteger(int column) const;

private:
    friend class ReadOnlyDatabase;
    explicit Row(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    QVariant value(int column) const;

    sqlite3_stmt* m_statement;
};

// A database opened read-only so that it stays as it is: a WAL-mode file
// without changes in its -wal is opened immutable (a plain read-only open
// would create -wal and -shm files), one with changes beside an existing
// -shm reads that without writing it, and one with changes and no -shm is
// read from a copy of it and its -wal, since reading them creates a -shm.
//
// Like every read of the tool, each gives nothing, with `error` set, when it
// fails.
class ReadOnlyDatabase
{
public:
    // `error` gets SQLite's reason.
    static std::optional<ReadOnlyDatabase> Open(const QString& path, bool wal, QString& error);
    // A database beside a hot journal as the library will read it, once its
    // first read has rolled the journal back: a copy of both in a temporary
    // folder, rolled back there, so that the project's own files stay as
    // they are.
    static std::optional<ReadOnlyDatabase> OpenRolledBack(const QString& path, QString& error);

    // Whether the first read of the file meets a hot journal, which a
    // read-only connection cannot roll back (SQLITE_READONLY_ROLLBACK).
    bool meetsHotJournal() const;

    ReadOnlyDatabase(ReadOnlyDatabase&& other) noexcept;
    ReadOnlyDatabase& operator=(ReadOnlyDatabase&& other) noexcept;
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;
    ~ReadOnlyDatabase();

    // How it was opened.
    const QString& openedAs() const { return m_openedAs; }

    // Runs `sql`, `parameters` bound as text in their order, and hands each
    // row to `onRow`: the number of rows. `error` gets the failure in the
    // words a support engineer needs, naming the file; the rows handed over
    // before it stay handed over.
    std::optional<int> forEachRow(const QString& sql, const QStringList& parameters,
                                  const std::function<void(const Row&)>& onRow, QString& error) const;
    // SQLite's extended result code of the last failed forEachRow.
    int lastFailure() const { return m_lastFailure; }

    // Every row of `sql`, each made by `read(row)`.
    template <typename Read>
    auto select(const QString& sql, const QStringList& parameters, Read read, QString& error) const
        -> std::optional<std::vector<decltype(read(std::declval<const Row&>()))>>
    {
        std::vector<decltype(read(std::declval<const Row&>()))> rows;
        if (!forEachRow(
                sql, parameters, [&](const Row& row) { rows.push_back(read(row)); }, error))
            return std::nullopt;
        return rows;
    }

private:
    explicit ReadOnlyDatabase(const QString& path)
        : m_path(path)
    {
    }
    // `path` and its `sideFile` copied into a temporary folder and opened
    // there read-write, so that SQLite does to the copy what it would do to
    // them; named in messages as `path`.
    static std::optional<ReadOnlyDatabase> OpenCopy(const QString& path, const QString& sideFile,
                                                    const QString& openedAs, QString& error);

    sqlite3* m_db = nullptr;
    QString m_path;
    // The folder of a rolled-back copy, removed with the last connection to it.
    std::shared_ptr<QTemporaryDir> m_copy;
    QString m_openedAs;
    mutable int m_lastFailure = 0;
};

// An SQLite failure while reading `path`, in the words a support engineer
// needs; `code` is SQLite's extended result code, named by its primary one.
QString ReadFailure(const QString& path, int code, const QString& message);
// The finding's code for such a failure, as ReadFailure words it.
FindingCode ReadFailureCode(int code);

} // namespace orvolyt::tool
