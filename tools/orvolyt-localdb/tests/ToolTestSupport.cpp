/*
 * Runs a program to its end, or walks a folder, and turns what it finds into plain values that a
 * test can compare. runTool feeds the process its whole stdin, waits for it and hands back status
 * and decoded output. snapshot asks entryFacts about each entry and adds a content hash. The two
 * printers let a failed expectation show these values as text.
 */
#include "ToolTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <ios>
#include <thread>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace tooltest {

std::map<QString, std::string> snapshot(const QString& folder, bool times)
{
    std::map<QString, std::string> entries;
    // QDir::System brings in FIFOs, devices and broken links, which the listing would otherwise
    // leave out.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::optional<EntryFacts> entry = entryFacts(path);
        if (!entry)
            continue;
        std::string facts = entry->kindAndSize;
        if (times)
            facts += " mtime " + entry->modified;
        // A file of 16 MiB or more, or one that cannot be opened, is recorded without a hash.
        if (entry->regular && entry->size < 16 * 1024 * 1024) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                facts +=
                    " sha1 " + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex().toStdString();
        }
        // Keys are relative, so snapshots of two folders compare: "/tmp/a/x.db" below "/tmp/a"
        // becomes "/x.db".
        entries[path.mid(folder.size())] = facts;
    }
    return entries;
}

std::ostream& operator<<(std::ostream& os, const Result& result)
{
    return os << "status " << result.status << "\nstdout:\n"
              << result.out.toStdString() << "\nstderr:\n"
              << result.err.toStdString();
}

QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps Qt's note about a non-UTF-8 locale out of stderr.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("SUDO_USER"));
    return environment;
}

Result runTool(const QStringList& arguments, const QByteArray& input, const QProcessEnvironment& environment,
               const QString& program)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    Result result;
    // A start the system refuses (Wine under load now and then does) runs
    // nothing of the tool, so it is asked again a few times.
    for (int attempt = 0;; ++attempt) {
        process.start(program, arguments);
        if (process.waitForStarted())
            break;
        // Five starts at most, 200 ms apart. Any error but FailedToStart ends the loop at once,
        // and the status stays -1.
        if (attempt == 4 || process.error() != QProcess::FailedToStart) {
            ADD_FAILURE() << "cannot start the tool: " << process.errorString().toStdString();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    process.write(input);
    // Gives the tool end of file after the input; without it, a tool that reads stdin to its end
    // would wait until the timeout.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(120000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    // What the tool wrote before it crashed, and how it ended (on Windows the
    // exception's code), say where to look.
    if (!finished || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << (finished ? "the tool crashed" : "the tool did not finish within 120 s") << ", exit code 0x"
                      << std::hex << static_cast<unsigned>(process.exitCode()) << std::dec << "\nstdout:\n"
                      << result.out.toStdString() << "\nstderr:\n"
                      << result.err.toStdString();
        return result;
    }
    // Set only after a normal exit, so -1 marks a failed start, a crash or a timeout.
    result.status = process.exitCode();
    return result;
}

} // namespace tooltest
