/*
 * Builds a small base folder on disk and then starts the tool itself as a child process, one
 * command line after another, comparing each exit status with the one listed for it. DemoCommand()
 * describes the command and names RunDemo() as its handler, which settles the DIR argument and
 * hands over to runDemo(). That picks the folder, has writeSampleFolder() fill it and passes every
 * Step to run(). The sample data, the printed summary and the expected statuses depend on one
 * another, so a change to one usually needs a change to the others. The helpers that write files
 * report failure as a text, where an empty string means success.
 */
#include "Demo.h"

#include "ExitStatus.h"
#include "Io.h"
#include "ProjectFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <optional>
#include <vector>

namespace orvolyt::tool {
namespace {

// These two are folder names under the base folder and also the project arguments of the commands,
// so files and command lines agree.
const QString kSample = QStringLiteral("sample");
const QString kNoLibrary = QStringLiteral("no-library");
const QString kNonAsciiId = QString::fromUtf8(u8"Rohr-\u00d820");

// Every kept version of every component, as the host's synchroniser leaves
// them: PUMP-100 in three versions, VALVE-7 with a NULL public id, MOTOR-X
// withdrawn by its DirtyFlag 2 row, and one id outside ASCII.
const char* const kSampleSql = u8R"(
CREATE TABLE ComponentId(Id TEXT NOT NULL, Version INTEGER NOT NULL, DirtyFlag INTEGER NOT NULL DEFAULT 0,
                         Name TEXT, PublicCompId TEXT, CategoryCode TEXT, LocalPath TEXT);
CREATE INDEX ComponentIdByIdAndVersion ON ComponentId(Id, Version);
INSERT INTO ComponentId VALUES
  ('PUMP-100', 1, 0, 'Pump 100', 'P-100', 'PUMP', 'lib/pump-100/1'),
  ('PUMP-100', 2, 0, 'Pump 100', 'P-100', 'PUMP', 'lib/pump-100/2'),
  ('PUMP-100', 3, 1, 'Pump 100 rev C', 'P-100C', 'PUMP', 'lib/pump-100/3'),
  ('VALVE-7', 1, 0, 'Valve 7', NULL, 'VALVE', 'lib/valve-7/1'),
  ('VALVE-7', 4, 0, 'Valve 7', NULL, 'VALVE', 'lib/valve-7/4'),
  ('MOTOR-X', 1, 0, 'Motor X', 'M-X', 'MOTOR', 'lib/motor-x/1'),
  ('MOTOR-X', 2, 2, 'Motor X', 'M-X', 'MOTOR', 'lib/motor-x/2'),
  ('Rohr-Ø20', 5, 0, 'Rohr Ø20 mm', 'R-20', 'PIPE', 'lib/rohr-20/5');
)";

// Runs `sql` on a new SQLite file, without the service's connection registry.
QString writeDatabase(const QString& path, const char* sql)
{
    // Starts as null so that the close below is harmless even if no handle was made.
    sqlite3* db = nullptr;
    // Kept in a variable because constData() points into it and must stay valid during the open
    // call.
    const QByteArray file = platform::SqliteFileName(path);
    int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* message = nullptr;
    // When the open fails, message stays null and the text comes from the result code instead.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // The text is copied here, before message is freed and the connection closed.
    const QString error = rc == SQLITE_OK ? QString()
                          : message       ? QString::fromUtf8(message)
                                          : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(message);
    // SQLite usually hands out a handle even when opening fails, and it has to be closed in that
    // case too.
    sqlite3_close(db);
    return error;
}

// Returns an empty string on success. The explicit flush brings out a write error, such as a full
// disk, while it can still be reported; the destructor's close could not return it.
QString writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return file.errorString();
    return QString();
}

// Empty on success, else what went wrong.
QString writeSampleFolder(const QString& base)
{
    // mkpath creates the missing parents as well, so this also makes the base folder when DIR is
    // new.
    const QString library = base + QLatin1Char('/') + kSample + QStringLiteral("/ProductLibrary");
    if (!QDir().mkpath(library))
        return QStringLiteral("cannot create folder '%1'").arg(library);
    // This project gets no ProductLibrary folder, which is what the steps expecting kUnreadable
    // rely on.
    if (!QDir().mkpath(base + QLatin1Char('/') + kNoLibrary))
        return QStringLiteral("cannot create folder '%1/%2'").arg(base, kNoLibrary);
    const QString db = library + QStringLiteral("/ProductLibrary.db3");
    if (const QString error = writeDatabase(db, kSampleSql); !error.isEmpty())
        return QStringLiteral("cannot write '%1': %2").arg(db, error);
    // The leading empty line shows that a reader must skip it: firstNonEmptyLine() in
    // Diagnosis.cpp finds an end at 0, moves on to 2 and returns 1718006400.
    const QString timeFile = library + QStringLiteral("/time.txt");
    if (const QString error = writeFile(timeFile, "\r\n1718006400\r\n"); !error.isEmpty())
        return QStringLiteral("cannot write '%1': %2").arg(timeFile, error);
    return QString();
}

// For display only, since the child gets its arguments unquoted. For example, PUMP-100,VALVE-7
// stays as it is, it's becomes 'it'\''s', and an empty argument becomes ''.
QString shellQuoted(const QString& argument)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./,=+:-]+$"));
    if (plain.match(argument).hasMatch())
        return argument;
    QString text = argument;
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// One command line of the demo with the outcome it must have.
struct Step
{
    // What follows --base-folder and its value, which run() puts in front.
    QStringList arguments;
    int expected;
    // Bytes for the child's standard input; when empty, no printf pipe is shown.
    QByteArray input = {};
};

// Runs one command line of the tool and shows what it printed.
// False when it did not end with the expected status.
bool run(const QString& program, const QString& base, const Step& step)
{
    QStringList arguments{QStringLiteral("--base-folder"), base};
    arguments += step.arguments;
    QStringList shown;
    for (const QString& argument : arguments)
        shown << shellQuoted(argument);
    QString line = QStringLiteral("$ orvolyt-localdb ") + shown.join(QLatin1Char(' '));
    // mid(2) drops the leading "$ " so that the prompt stands once, before printf. printf %s adds
    // no newline, which matches the bytes written to the child below.
    if (!step.input.isEmpty())
        line = QStringLiteral("$ printf %s ") + shellQuoted(QString::fromUtf8(step.input)) + QStringLiteral(" | ") +
               line.mid(2);
    WriteOut(QLatin1Char('\n') + line + QLatin1Char('\n'));

    QProcess process;
    // One channel for both, so that a reason or a host line shows next to the
    // output it belongs to, in the demo's stdout.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments go over as a list with no shell between, so spaces and characters outside
    // ASCII need no quoting.
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        WriteErr(QStringLiteral("orvolyt-localdb: demo: cannot start '%1': %2\n").arg(program, process.errorString()));
        return false;
    }
    process.write(step.input);
    // Gives the child its end of input. Without it, a command reading its list from "-" would wait
    // for more, and the wait below has no time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        WriteErr(QStringLiteral("orvolyt-localdb: demo: the command did not finish normally\n"));
        return false;
    }
    WriteOut(QString::fromUtf8(process.readAll()));
    // Meaningful only after the NormalExit check above; a crashed child has no exit status to
    // compare.
    const int status = process.exitCode();
    WriteOut(QStringLiteral("[exit status %1]\n").arg(status));
    if (status == step.expected)
        return true;
    WriteErr(QStringLiteral("orvolyt-localdb: demo: expected exit status %1\n").arg(step.expected));
    return false;
}

// Writes a sample base folder into `folder` (a fresh temporary folder when
// none is given), then runs `program` (this tool) on it once per command,
// printing each command line before its output. Refuses a folder that exists
// and is not empty. Returns the tool's exit status.
int runDemo(const QString& program, const std::optional<QString>& folder)
{
    QString base;
    if (folder) {
        base = *folder;
        const QFileInfo info(base);
        if (info.exists() && !info.isDir()) {
            WriteErr(QStringLiteral("orvolyt-localdb: demo: '%1' exists and is not a folder; name a new or empty "
                                    "folder, or leave DIR out for a fresh temporary one\n")
                         .arg(base));
            return kNegative;
        }
        // Hidden and system entries count as content, so a folder holding just a dot file is
        // refused too.
        const QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        // A folder that does not exist yet passes. A second run on the same DIR is refused,
        // because the first one leaves its sample there.
        if (info.exists() && !QDir(base).entryList(everything).isEmpty()) {
            WriteErr(QStringLiteral("orvolyt-localdb: demo: '%1' is not empty and is left as it is; name a new or "
                                    "empty folder, or leave DIR out for a fresh temporary one\n")
                         .arg(base));
            return kNegative;
        }
    } else {
        QTemporaryDir fresh(QDir::tempPath() + QStringLiteral("/orvolyt-localdb-demo-XXXXXX"));
        if (!fresh.isValid()) {
            WriteErr(QStringLiteral("orvolyt-localdb: demo: cannot create a temporary folder: %1\n")
                         .arg(fresh.errorString()));
            return kNegative;
        }
        // The newcomer gets to look at the files afterwards.
        fresh.setAutoRemove(false);
        // The path is copied out because fresh is destroyed at the end of this block, before the
        // sample is written. With automatic removal still on, the folder would go with it.
        base = fresh.path();
    }
    if (const QString error = writeSampleFolder(base); !error.isEmpty()) {
        WriteErr(QStringLiteral("orvolyt-localdb: demo: %1\n").arg(error));
        return kNegative;
    }

    // This summary is written by hand and not read from the database, so it must be kept in step
    // with kSampleSql and the time stamp in writeSampleFolder().
    WriteOut(QStringLiteral("Sample base folder: %1\n"
                            "  %2/ProductLibrary/ProductLibrary.db3  components PUMP-100 (versions 1-3), VALVE-7 "
                            "(1, 4; no public id),\n"
                            "      MOTOR-X (withdrawn: a DirtyFlag 2 row), %4 (5); indexed on Id, Version\n"
                            "  %2/ProductLibrary/time.txt            last synchronisation 1718006400\n"
                            "  %3/                               a project without a ProductLibrary\n")
                 .arg(base, kSample, kNoLibrary, kNonAsciiId));

    // Four stored ids and one that is not; the versions command is still expected to answer
    // kPositive for such a mixed list.
    const QString all = QStringLiteral("PUMP-100,VALVE-7,MOTOR-X,") + kNonAsciiId + QStringLiteral(",NOT-STORED");
    // The statuses follow from the sample. PUMP-100 is stored up to version 3, so syncable expects
    // yes for 4 and no for 3. The check of the sample needs the index in kSampleSql: Diagnose()
    // warns when lookups by Id have none, and status() turns a warning into kNegative.
    const std::vector<Step> steps = {
        {{QStringLiteral("latest"), kSample, QStringLiteral("PUMP-100")}, kPositive},
        {{QStringLiteral("--json"), QStringLiteral("latest"), kSample, QStringLiteral("VALVE-7")}, kPositive},
        {{QStringLiteral("latest"), kSample, QStringLiteral("NOT-STORED")}, kNegative},
        {{QStringLiteral("latest"), kNoLibrary, QStringLiteral("PUMP-100")}, kUnreadable},
        {{QStringLiteral("versions"), kSample, all}, kPositive},
        {{QStringLiteral("--json"), QStringLiteral("versions"), kSample, QStringLiteral("-")},
         kPositive,
         QByteArrayLiteral("PUMP-100, VALVE-7, MOTOR-X")},
        {{QStringLiteral("versions"), kNoLibrary, QStringLiteral("PUMP-100")}, kUnreadable},
        {{QStringLiteral("syncable"), kSample, QStringLiteral("PUMP-100"), QStringLiteral("4")}, kPositive},
        {{QStringLiteral("syncable"), kSample, QStringLiteral("PUMP-100"), QStringLiteral("3")}, kNegative},
        {{QStringLiteral("--json"), QStringLiteral("syncable"), kSample, QStringLiteral("MOTOR-X"), QStringLiteral("0"),
          QStringLiteral("--presence-only")},
         kPositive},
        {{QStringLiteral("syncable"), kSample, QStringLiteral("PUMP-100"), QStringLiteral("abc")}, kUsageError},
        {{QStringLiteral("last-sync"), kSample}, kPositive},
        {{QStringLiteral("--json"), QStringLiteral("last-sync"), kNoLibrary}, kUnreadable},
        {{QStringLiteral("sync")}, kPositive},
        {{QStringLiteral("--json"), QStringLiteral("sync"), QStringLiteral("--"), QStringLiteral("VALVE-7"),
          QStringLiteral("-3")},
         kPositive},
        {{QStringLiteral("check"), kSample}, kPositive},
        {{QStringLiteral("check"), kNoLibrary}, kUnreadable},
        {{QStringLiteral("rows"), kSample, QStringLiteral("MOTOR-X")}, kPositive},
        {{QStringLiteral("projects")}, kNegative},
    };
    int unexpected = 0;
    // A mismatch does not end the loop, so one run shows all commands that answer differently; a
    // child that cannot be started counts as well.
    for (const Step& step : steps) {
        if (!run(program, base, step))
            ++unexpected;
    }
    if (unexpected != 0) {
        WriteErr(QStringLiteral("orvolyt-localdb: demo: %1 of %2 commands did not answer as expected\n")
                     .arg(unexpected)
                     .arg(steps.size()));
        return kNegative;
    }
    WriteOut(QStringLiteral("\nEvery command answered as expected. The sample files stay in %1\n").arg(base));
    return kPositive;
}

// Handles the one malformed DIR that the count of arguments cannot catch, then turns a missing DIR
// into nullopt.
int RunDemo(const Invocation& invocation)
{
    // An empty DIR, as from an unset shell variable, would otherwise pass as a new folder, and the
    // sample paths would begin at the root, as in /sample/ProductLibrary.
    if (!invocation.arguments.isEmpty() && invocation.arguments.first().isEmpty()) {
        WriteErr(QStringLiteral("orvolyt-localdb: DIR is empty; name a new or empty folder, or leave DIR out\n"
                                "usage: orvolyt-localdb demo [DIR]\n"));
        return kUsageError;
    }
    return runDemo(invocation.program, invocation.arguments.isEmpty()
                                           ? std::nullopt
                                           : std::optional<QString>(invocation.arguments.first()));
}

} // namespace

// Ties the command's name, help texts and argument rules to RunDemo().
Command DemoCommand()
{
    Command command;
    command.name = QStringLiteral("demo");
    command.handler = RunDemo;
    command.arguments = QStringLiteral("[DIR]");
    // None or one, which is why RunDemo() looks at the first argument alone.
    command.argumentCounts = {0, 1};
    command.summary = QStringLiteral("write a sample base folder and run every command on it");
    command.details =
        QStringLiteral("DIR must be new or an empty folder; without it a fresh temporary folder is used and named.\n");
    command.exitStatus = QStringLiteral("0 every command answered as expected, 1 otherwise or DIR refused");
    // It prints the command lines it runs and their output, as text.
    command.output = Output::TextOnly;
    // Its base folder is the sample it writes, in DIR.
    command.baseFolder = BaseFolderUse::Refused;
    command.baseFolderRefusal =
        QStringLiteral("demo writes and names its own base folder; give it DIR instead of --base-folder");
    return command;
}

} // namespace orvolyt::tool
