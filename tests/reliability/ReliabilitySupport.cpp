/*
 * Compares a folder tree before and after a test, captures Qt's messages and quotes text for SQL.
 * A snapshot maps each path below the folder to a content hash or a marker, and the check walks
 * the tree again and compares the two maps. Recorded messages sit in one process-wide list behind
 * a mutex, because Qt's handler is a plain function without an object; two recorders alive at once
 * would share that list.
 */
#include "ReliabilitySupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <mutex>

namespace orvolyt::testing {

FolderSnapshot::FolderSnapshot(QString folder)
    : m_folder(std::move(folder))
    , m_entries(take(m_folder))
{
}

std::map<QString, QByteArray> FolderSnapshot::take(const QString& folder)
{
    std::map<QString, QByteArray> entries;
    if (!QFileInfo(folder).isDir())
        return entries;
    // System brings in FIFOs, devices and broken links on Unix, which the iterator would otherwise
    // skip.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The name keeps its leading slash, so folder + name is the full path again: "/p/a.db"
        // under "/p" gives "/a.db".
        const QString name = path.mid(folder.size());
        if (it.fileInfo().isDir()) {
            entries[name] = QByteArrayLiteral("<folder>");
            continue;
        }
        // Reading a FIFO or a device would block or never end.
        if (!it.fileInfo().isFile()) {
            entries[name] = QByteArrayLiteral("<special>");
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            entries[name] = QByteArrayLiteral("<unreadable>");
            continue;
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        // 64 hex digits never equal a marker such as <folder>, so a file replaced by a folder
        // counts as changed.
        entries[name] = hash.result().toHex();
    }
    return entries;
}

void FolderSnapshot::expectUnchanged() const
{
    const std::map<QString, QByteArray> now = take(m_folder);
    for (const auto& [name, hash] : m_entries) {
        const auto it = now.find(name);
        if (it == now.end())
            ADD_FAILURE() << "vanished: " << (m_folder + name).toStdString();
        else if (it->second != hash)
            ADD_FAILURE() << "changed: " << (m_folder + name).toStdString();
    }
    for (const auto& [name, hash] : now) {
        if (m_entries.count(name) == 0)
            ADD_FAILURE() << "appeared: " << (m_folder + name).toStdString();
    }
}

namespace {

// Messages may come from any thread the tests start.
std::mutex& recordedMessagesMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& recordedMessages()
{
    static std::vector<std::string> messages;
    return messages;
}

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const std::lock_guard<std::mutex> lock(recordedMessagesMutex());
    recordedMessages().push_back(message.toStdString());
}

} // namespace

QtMessageRecorder::QtMessageRecorder()
{
    const std::lock_guard<std::mutex> lock(recordedMessagesMutex());
    recordedMessages().clear();
    qInstallMessageHandler(recordMessage);
}

QtMessageRecorder::~QtMessageRecorder()
{
    // Null puts Qt's default handler back, not one installed before the recorder.
    qInstallMessageHandler(nullptr);
}

std::vector<std::string> QtMessageRecorder::messages() const
{
    const std::lock_guard<std::mutex> lock(recordedMessagesMutex());
    // The copy is made before the lock is released.
    return recordedMessages();
}

std::string SqlLiteral(const std::string& text)
{
    std::string literal = "'";
    // For example, it's becomes 'it''s'.
    for (const char c : text) {
        literal += c;
        if (c == '\'')
            literal += '\'';
    }
    return literal + "'";
}

} // namespace orvolyt::testing
