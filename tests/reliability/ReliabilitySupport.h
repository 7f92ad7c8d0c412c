#pragma once

// What the reliability tests share beyond tests/support: snapshots that prove
// a project's files were left as they were, Qt's messages; process figures for
// the soak come from TestPlatform.h.

#include "TestPlatform.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// The SQL text literal for `text` (single quotes, inner quotes doubled).
std::string SqlLiteral(const std::string& text);

} // namespace orvolyt::testing
