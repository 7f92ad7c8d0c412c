#include "LibraryCommands.h"

#include "Diagnosis.h"
#include "ExitStatus.h"
#include "Io.h"
#include "Quoted.h"
#include "Record.h"
#include "StoredRows.h"

#include <ComponentIdNotation.h>
#include <OrvoLocalDbService.h>
#include <QuorCommandInterface/CommandManagerStandIn.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace orvolyt::tool {
namespace {

const QString kTool = QStringLiteral("orvolyt-localdb");

// The help of each command that asks the library to read the database.
const QString kMayChange =
    QStringLiteral("The library opens the database read-write, as the host does, so its read may change the project's\n"
                   "files: it rolls back a hot journal, and copies a -wal's changes that have no -shm into the\n"
                   "database. The tool says so on stderr before such a read; check shows whether one would.\n");

// A negative answer's reason, for people; JSON output carries its own.
void reason(bool json, const QString& text)
{
    // Goes through WriteErr(), so unlike the text of negative() it is written with --quiet too.
    if (!json)
        WriteErr(kTool + QStringLiteral(": ") + Shown(text) + QLatin1Char('\n'));
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

OrvoLocalDbService& service()
{
    return *OrvoLocalDbService::Get();
}

QString where(const Invocation& invocation, const QString& project)
{
    // Both values go into one arg() call, which fills the places in a single pass: a project name
    // that contains "%2" is not filled in again.
    return QStringLiteral("in project %1 (base folder %2)").arg(Quoted(project), Quoted(invocation.base.path));
}

// A genuine negative answer's reason, with the one thing that often explains
// it: under sudo the default base folder is root's. Left out with --quiet.
void negative(const Invocation& invocation, const QString& text)
{
    if (invocation.json)
        return;
    // WriteNote() keeps quiet by itself, so callers need not test for --quiet.
    WriteNote(kTool + QStringLiteral(": ") + Shown(text) + QLatin1Char('\n'));
    if (!invocation.base.sudoNote.isEmpty())
        WriteNote(kTool + QStringLiteral(": ") + invocation.base.sudoNote + QLatin1Char('\n'));
}

// Whether the tool's own read of the file shows that the library should have
// answered otherwise; nothing (with `error`) when that read fails.
using Contradiction = std::function<std::optional<bool>(const DatabaseFacts&, QString&)>;

// Why the library gave its failure answer: empty when it answered from a
// project it could read (the answer is genuine), else the reason.
QString unreadableReason(const Invocation& invocation, const QString& project, unsigned reads,
                         const Contradiction& contradicts)
{
    // The first look leaves out the optional parts of the diagnosis, since it runs for every
    // doubtful answer, even a plain "not stored".
    DiagnosisDepth quick;
    quick.quickCheck = false;
    quick.counts = false;
    quick.timeStamp = false;
    ProjectReport report = Diagnose(invocation.base, project, quick);
    // Problems that matter to this kind of read settle the question, and the rows are then not
    // read at all.
    QString problems = report.problemsFor(reads);
    if (!problems.isEmpty())
        return problems;
    QString error;
    // `contradicts` must set `error` when it returns nothing: an empty string from this method
    // means a genuine answer, and the command would then report a negative instead of exit 3.
    const std::optional<bool> contradiction = contradicts(report.database, error);
    if (!contradiction)
        return error;
    // The tool's own read agrees with the library, for example when both find no row for the
    // component.
    if (!*contradiction)
        return QString();
    // The file holds what the library did not answer: look deeper for why.
    quick.quickCheck = true;
    report = Diagnose(invocation.base, project, quick);
    problems = report.problemsFor(reads);
    if (!problems.isEmpty())
        return problems;
    // The deeper look found no problem either, but the disagreement is still reported as a failure
    // rather than passed on as an answer.
    return QStringLiteral("the library gave its failure answer although %1 holds the rows it asked for")
        .arg(Quoted(report.database.path));
}

// Reports a failure answer; returns the exit status.
int unreadable(const Invocation& invocation, const QString& project, const QString& why, QJsonObject json)
{
    // One text serves both forms of output: the "error" member in JSON, or the first line on
    // stderr otherwise.
    const QString text = QStringLiteral("the library could not read project %1 (base folder %2): %3")
                             .arg(Quoted(project), Quoted(invocation.base.path), why);
    if (invocation.json) {
        // `json` is the caller's own copy and may already hold an answer: syncable passes
        // {"syncable":true}, and the output then has both that and "error".
        json.insert(QStringLiteral("error"), text);
        WriteJson(json);
    }
    // This and the lines after it write nothing with JSON output, where the error already stands
    // in the document.
    reason(invocation.json, text);
    reason(
        invocation.json,
        QStringLiteral("'orvolyt-localdb check %1' shows what the tool finds in the project").arg(ShellWord(project)));
    if (!invocation.base.sudoNote.isEmpty())
        reason(invocation.json, invocation.base.sudoNote);
    return kUnreadable;
}

// The form in which latest and syncable hand an id to ReadRows(); the library itself is given the
// id as it was typed.
QString normalisedId(const QString& id)
{
    return detail::NormaliseComponentId(id).text;
}

// Says on stderr, before the library is asked, what its read-write open of
// the project's database is about to change there, so that a changed file
// has a witness; kept with --quiet, since it is no note about an answer.
void sayWhatTheReadChanges(const Invocation& invocation, const QString& project)
{
    // For base folder /data and project P this is /data/P/ProductLibrary/ProductLibrary.db3. It
    // must be the file the library opens, or the notes speak of the wrong one.
    const QString database =
        QStringLiteral("%1/%2/ProductLibrary/ProductLibrary.db3").arg(invocation.base.path, project);
    for (const QString& change : ChangesOfALibraryRead(database))
        WriteErr(kTool + QStringLiteral(": note: ") + Shown(change) + QLatin1Char('\n'));
}

// The progress line of a command whose answer waits on the library's read.
QString libraryReads(const char* command, const QString& project)
{
    return QStringLiteral("%1: the library reads project %2").arg(QLatin1String(command), Quoted(project));
}

} // namespace

// latest

namespace {

// Prints the newest record, or tells why there is none. A null component stands both for "not
// stored" and for a failed read, and only the check in between tells exit 1 from exit 3.
int Latest(const Invocation& invocation)
{
    const QString& project = invocation.arguments.at(0);
    const QString& componentId = invocation.arguments.at(1);
    std::shared_ptr<IProjectComponent> component;
    sayWhatTheReadChanges(invocation, project);
    {
        // The inner block ends the progress before anything is printed: the destructor stops the
        // thread and erases the line. JSON output and a stderr that is no terminal get no
        // progress.
        const Progress progress(StandardErrorIsTerminal() && !invocation.json, libraryReads("latest", project));
        component = service().GetComponentOfMaxVersion(wide(project), wide(componentId));
    }
    if (!component) {
        const QString why = unreadableReason(invocation, project, kLookupRead,
                                             [&](const DatabaseFacts& db, QString& error) -> std::optional<bool> {
                                                 // Nothing means that this read failed as well, with
                                                 // `error` saying why. A list without rows is a valid
                                                 // result and confirms the library's answer.
                                                 const auto rows = ReadRows(db, normalisedId(componentId), error);
                                                 if (!rows)
                                                     return std::nullopt;
                                                 return !rows->empty();
                                             });
        if (!why.isEmpty())
            return unreadable(invocation, project, why, QJsonObject());
        // Written directly, since WriteJson() takes an object. A script sees null for a component
        // that is not stored and an object with "error" for a failed read.
        if (invocation.json)
            WriteOut(QStringLiteral("null\n"));
        // Writes nothing with JSON output, where null has already said it.
        negative(
            invocation,
            QStringLiteral("no stored record of component %1 %2").arg(Quoted(componentId), where(invocation, project)));
        return kNegative;
    }
    if (invocation.json)
        WriteJson(RecordJson(*component));
    else
        WriteOut(RecordText(*component));
    return kPositive;
}

} // namespace

// Uses kMayChange, which is built during static initialisation, so this must not be called from
// another file's static initialiser, whose order against this one is not fixed.
Command LatestCommand()
{
    Command command;
    command.name = QStringLiteral("latest");
    command.handler = Latest;
    command.arguments = QStringLiteral("PROJECT COMPONENT_ID");
    // Latest() reads arguments 0 and 1 without a check of its own and relies on this count.
    command.argumentCounts = {2};
    command.summary = QStringLiteral("newest stored record of one component");
    command.details =
        QStringLiteral("When the library answers with no record, the tool reads the project's files itself to tell "
                       "a component\nthat is not stored (exit 1) from a project the library could not read (exit 3, "
                       "with the reason).\n") +
        kMayChange;
    command.exitStatus = QStringLiteral("0 record found, 1 no stored record, 3 the library could not read the project");
    return command;
}

// versions

namespace {

// The ID_LIST argument, or standard input for "-"; nothing, with the exit
// status set, when that cannot be read.
std::optional<QString> idList(const QString& argument, int& status)
{
    // `status` is left alone on success, so the caller's initial value stands. Only an argument
    // that is exactly "-" means standard input.
    if (argument != QLatin1String("-"))
        return argument;
    QString error;
    const std::optional<QByteArray> bytes = ReadStandardInput(error);
    if (!bytes) {
        // Told apart by the wording that ReadStandardInput() gives. If that text changed, a list
        // that is too long would end with kNegative instead of kUsageError.
        const bool tooLong = error.startsWith(QLatin1String("more than"));
        WriteErr(tooLong
                     ? QStringLiteral("orvolyt-localdb: the list on standard input is %1, more than a list of "
                                      "ids can reasonably be; give a shorter one\n")
                           .arg(error)
                     : QStringLiteral("orvolyt-localdb: cannot read the list from standard input: %1\n").arg(error));
        status = tooLong ? kUsageError : kNegative;
        return std::nullopt;
    }
    // Checked before decoding, because fromUtf8() replaces bad bytes without a word and the
    // changed ids would then just not be found. The offset counts from 0: for the bytes 61 2C FF
    // it is 2.
    qint64 offset = 0;
    if (!IsValidUtf8(*bytes, &offset)) {
        WriteErr(QStringLiteral("orvolyt-localdb: the list on standard input is not UTF-8 (byte %1 is not valid "
                                "there); convert it first, e.g. with iconv -t UTF-8\n")
                     .arg(offset));
        status = kUsageError;
        return std::nullopt;
    }
    return QString::fromUtf8(*bytes);
}

// The listed ids the map leaves out because a row withdraws them, as the
// tool's own read of the file shows (`read`, when one was made already); none
// when it cannot tell.
QStringList withdrawnAmong(const Invocation& invocation, const QString& project, const QStringList& ids,
                           const std::map<std::wstring, int>& versions, std::optional<std::set<QString>> read)
{
    // The listed ids without a version, each once and in the order of the list. With ids a, b, c,
    // b and a version for a alone, this gives b and c; if the file withdraws only b, the result is
    // b, as c merely has no version.
    QStringList missing;
    for (const QString& id : ids) {
        if (versions.count(id.toStdWString()) == 0 && !missing.contains(id))
            missing << id;
    }
    // Spares a second diagnosis of the project when every listed id has its version.
    if (missing.isEmpty())
        return {};
    // `read` holds a value when Versions() had to check an empty map; otherwise the file is read
    // here, for the missing ids alone.
    if (!read) {
        DiagnosisDepth quick;
        quick.quickCheck = false;
        quick.counts = false;
        quick.timeStamp = false;
        const ProjectReport report = Diagnose(invocation.base, project, quick);
        // The answer itself is already printed by now, so trouble in this extra read only drops
        // the note and does not change the exit status.
        if (!report.problemsFor(kVersionMapRead).isEmpty())
            return {};
        QString error;
        std::optional<VersionMapRead> mine = ReadVersionMap(report.database, missing, error);
        if (!mine)
            return {};
        read = std::move(mine->withdrawn);
    }
    QStringList withdrawn;
    for (const QString& id : missing) {
        // An id that is missing but not in this set is left unmentioned.
        if (read->count(id))
            withdrawn << id;
    }
    return withdrawn;
}

// Prints the library's map of ids to versions. An empty map is still exit 0 once the check has
// shown it to be genuine; a list that cannot be used ends the command before the library is asked.
int Versions(const Invocation& invocation)
{
    const QString& project = invocation.arguments.at(0);
    int status = kPositive;
    const std::optional<QString> componentIds = idList(invocation.arguments.at(1), status);
    if (!componentIds)
        return status;
    std::map<std::wstring, int> versions;
    sayWhatTheReadChanges(invocation, project);
    {
        const Progress progress(StandardErrorIsTerminal() && !invocation.json, libraryReads("versions", project));
        versions = service().GetComponentsMaxVersion(wide(project), wide(*componentIds));
    }
    // Split by the library's own notation helper rather than at each comma, since a quoted id such
    // as 'a,b' contains one.
    const QStringList ids = detail::ParseComponentIdList(*componentIds);
    // What the check below read of the file, for the note on withdrawn ids.
    std::optional<std::set<QString>> withdrawnRead;
    // An empty map alone is doubtful, as it is also the failure answer. A map with entries is
    // taken as it is.
    if (versions.empty()) {
        const QString why = unreadableReason(invocation, project, kVersionMapRead,
                                             [&](const DatabaseFacts& db, QString& error) -> std::optional<bool> {
                                                 auto mine = ReadVersionMap(db, ids, error);
                                                 if (!mine)
                                                     return std::nullopt;
                                                 // Kept even though the lambda is asked only about
                                                 // versions: withdrawnAmong() can then do without
                                                 // reading the file again.
                                                 withdrawnRead = std::move(mine->withdrawn);
                                                 // With only withdrawn components listed, both maps
                                                 // are empty and the library's answer stands.
                                                 return !mine->versions.empty();
                                             });
        if (!why.isEmpty())
            return unreadable(invocation, project, why, QJsonObject());
    }
    // A genuine empty map gives {}. This branch writes no note on withdrawn ids and does not look
    // for them.
    if (invocation.json) {
        QJsonObject object;
        for (const auto& [id, version] : versions)
            object.insert(QString::fromStdWString(id), version);
        WriteJson(object);
    } else {
        QString text;
        // The order is that of the map's keys, not that of the list; each line is an id, a tab and
        // the version.
        for (const auto& [id, version] : versions)
            text +=
                Shown(QString::fromStdWString(id)) + QLatin1Char('\t') + QString::number(version) + QLatin1Char('\n');
        // Called for an empty text too, which starts no pager but lets a closed stdout be noticed.
        // It comes before the notes, so the answer goes first.
        WriteOut(text);
        if (versions.empty())
            negative(invocation, QStringLiteral("no versions: none of the listed components has stored rows that are "
                                                "not withdrawn %1")
                                     .arg(where(invocation, project)));
        // Left out for a reason the map cannot show; not looked for when it would not be said.
        const QStringList withdrawn =
            Quiet() ? QStringList() : withdrawnAmong(invocation, project, ids, versions, std::move(withdrawnRead));
        if (!withdrawn.isEmpty()) {
            QStringList shown;
            for (const QString& id : withdrawn)
                shown << Shown(id);
            WriteNote(kTool +
                      QStringLiteral(": left out as withdrawn (a row has DirtyFlag 2): %1\n").arg(ShortList(shown)));
        }
    }
    return kPositive;
}

} // namespace

Command VersionsCommand()
{
    Command command;
    command.name = QStringLiteral("versions");
    command.pages = true;
    command.handler = Versions;
    command.arguments = QStringLiteral("PROJECT ID_LIST");
    // Versions() reads both arguments by position, without a check of its own.
    command.argumentCounts = {2};
    command.summary = QStringLiteral("newest version of each listed component (withdrawn ones left out)");
    command.details = QStringLiteral("ID_LIST separates ids by commas outside quotes ('a,b' and 'O''Brien' are one id "
                                     "each);\n'-' reads it from standard input (UTF-8, at most 256 MiB), read to its "
                                     "end.\nA component with any DirtyFlag 2 row is withdrawn; 'rows' shows which "
                                     "row.\n") +
                      kMayChange;
    command.exitStatus = QStringLiteral("0 map printed (also when empty), 3 the library could not read the project");
    return command;
}

// syncable

namespace {

// Prints whether the component may be synchronised at the given version, or, with --presence-only,
// whether it has a record at all. The two modes have opposite failure answers, so each one doubts
// a different result.
int Syncable(const Invocation& invocation)
{
    const QString& project = invocation.arguments.at(0);
    const QString& componentId = invocation.arguments.at(1);
    // Dereferenced without a check; it relies on the command's versionArgument having filled it.
    const int version = *invocation.version;
    const bool presenceOnly = invocation.flag("presence-only");
    bool syncable = false;
    sayWhatTheReadChanges(invocation, project);
    {
        const Progress progress(StandardErrorIsTerminal() && !invocation.json, libraryReads("syncable", project));
        syncable = service().IsComponentSyncable(wide(project), wide(componentId), version, presenceOnly);
    }
    // A failed lookup answers as an absent record does: true, or false with --presence-only.
    if (syncable != presenceOnly) {
        // Reached for true without --presence-only and for false with it. The other two answers
        // are not what a failed lookup gives, so they need no check.
        const QString why = unreadableReason(
            invocation, project, kLookupRead, [&](const DatabaseFacts& db, QString& error) -> std::optional<bool> {
                const auto rows = ReadRows(db, normalisedId(componentId), error);
                if (!rows)
                    return std::nullopt;
                // Relies on ReadRows() giving the newest row first. With a stored version 5,
                // VERSION 7 gives 5 >= 7, no contradiction, so true is genuine; VERSION 4 gives 5
                // >= 4, so the library should have said false. With --presence-only, any row
                // contradicts the answer.
                return !rows->empty() && (presenceOnly || rows->front().version() >= version);
            });
        if (!why.isEmpty()) {
            // The library's answer is printed even though the exit status will say it cannot be
            // relied on; with JSON it goes into the same object as the error.
            if (!invocation.json)
                WriteOut(syncable ? QStringLiteral("true\n") : QStringLiteral("false\n"));
            return unreadable(invocation, project, why, QJsonObject{{QStringLiteral("syncable"), syncable}});
        }
    }
    if (invocation.json)
        WriteJson(QJsonObject{{QStringLiteral("syncable"), syncable}});
    else
        WriteOut(syncable ? QStringLiteral("true\n") : QStringLiteral("false\n"));
    if (syncable)
        return kPositive;
    // The reason depends on the mode: false means "no record" with --presence-only, but "already
    // as new or newer" without it.
    if (presenceOnly)
        negative(invocation, QStringLiteral("component %1 has no stored record %2")
                                 .arg(Quoted(componentId), where(invocation, project)));
    else
        negative(invocation, QStringLiteral("component %1 already has a stored version of %2 or newer %3")
                                 .arg(Quoted(componentId), QString::number(version), where(invocation, project)));
    return kNegative;
}

} // namespace

Command SyncableCommand()
{
    Command command;
    command.name = QStringLiteral("syncable");
    command.handler = Syncable;
    command.arguments = QStringLiteral("PROJECT COMPONENT_ID VERSION [--presence-only]");
    command.argumentCounts = {3};
    // Counted from 0, so this is the third argument, VERSION.
    command.versionArgument = 2;
    command.summary =
        QStringLiteral("true when the component has no stored record or its newest version is below VERSION");
    command.details = QStringLiteral("VERSION is a signed 32-bit decimal; a negative one needs no '--'.\n"
                                     "A failed lookup answers as an absent record does; the tool tells the two "
                                     "apart.\n") +
                      kMayChange;
    command.exitStatus = QStringLiteral("0 true, 1 false, 3 the library could not read the project");
    command.options = {
        {QStringLiteral("presence-only"), QStringLiteral("whether the component has a stored record at all")}};
    return command;
}

// last-sync

namespace {

// Prints the time stamp the library reads. The database is not asked, so there is no note on
// changed files and no check against the tool's own read.
int LastSync(const Invocation& invocation)
{
    std::wstring errorText;
    // Takes the error text by reference; it has to start empty, since its being empty is the sign
    // of success below.
    const std::int64_t timeStamp = service().GetLastSyncTimeStamp(wide(invocation.arguments.at(0)), errorText);
    // The error text, not the value, tells a failure from a stored -1.
    if (errorText.empty()) {
        if (invocation.json)
            WriteJson(QJsonObject{{QStringLiteral("timestamp"), ExactInteger(timeStamp)}});
        else
            WriteOut(QString::number(timeStamp) + QLatin1Char('\n'));
        return kPositive;
    }
    // With JSON the returned value is kept next to "error", so the reader has to look for "error"
    // before using "timestamp".
    const QString error = QString::fromStdWString(errorText);
    if (invocation.json)
        WriteJson(
            QJsonObject{{QStringLiteral("timestamp"), ExactInteger(timeStamp)}, {QStringLiteral("error"), error}});
    // As latest, versions and syncable exit 3 when the library could not read the project.
    reason(invocation.json, error);
    if (!invocation.base.sudoNote.isEmpty())
        reason(invocation.json, invocation.base.sudoNote);
    return kUnreadable;
}

} // namespace

Command LastSyncCommand()
{
    Command command;
    command.name = QStringLiteral("last-sync");
    command.handler = LastSync;
    command.arguments = QStringLiteral("PROJECT");
    command.argumentCounts = {1};
    command.summary = QStringLiteral("time stamp of the last synchronisation");
    command.details = QStringLiteral("Reads the first non-empty line of PROJECT/ProductLibrary/time.txt.\n");
    command.exitStatus = QStringLiteral("0 time stamp read, 3 the library could not read it (its message says why)");
    return command;
}

// sync

namespace {

// Integers stay numbers in the JSON; a value of another type is put in as its text.
QJsonObject parametersAsJson(const quor::CommandParameters& parameters)
{
    QJsonObject object;
    for (const auto& [name, value] : parameters) {
        const QString key = QString::fromStdWString(name);
        if (value.IsInt())
            object.insert(key, value.ToInt());
        else
            object.insert(key, QString::fromStdWString(value.ToString()));
    }
    return object;
}

// The host's command manager as sync installs it for its run: the two host
// commands are registered; running one only reports, on stderr, what it was
// asked. Nothing is synchronised.
class HostCommands
{
public:
    HostCommands();
    ~HostCommands();
    HostCommands(const HostCommands&) = delete;
    HostCommands& operator=(const HostCommands&) = delete;

    // The name of the last command the host was asked to run; empty when none ran.
    const QString& lastRun() const { return *m_lastRun; }

private:
    quor::standin::CommandManager m_manager;
    // Shared with the registered commands, each of which holds its own reference, so the string
    // lives as long as one of them can still write to it.
    std::shared_ptr<QString> m_lastRun;
};

HostCommands::HostCommands()
    : m_lastRun(std::make_shared<QString>())
{
    for (const QString& name : {QStringLiteral("KVTSyncComponentsCmd"), QStringLiteral("KVTUpdateComponentsCmd")}) {
        // A copy for the lambda to capture; capturing the member would capture `this` and tie the
        // command to the life of this object.
        std::shared_ptr<QString> lastRun = m_lastRun;
        auto report = [name, lastRun](quor::CommandParameters& parameters) {
            *lastRun = name;
            const QByteArray asked = QJsonDocument(parametersAsJson(parameters)).toJson(QJsonDocument::Compact);
            WriteErr(QStringLiteral("[host command] %1 asked with parameters %2; this stand-in host runs no "
                                    "synchronisation\n")
                         .arg(name, QString::fromUtf8(asked)));
            return true;
        };
        m_manager.RegisterCommand(name.toStdWString(), std::make_shared<quor::standin::FunctionCommand>(report));
    }
    // Comes after the registration, so the library never sees a manager that lacks the two
    // commands. The pointer is to a member, which is one reason why the class cannot be copied.
    quor::standin::InstallCommandManager(&m_manager);
}

HostCommands::~HostCommands()
{
    // The body of a destructor runs before the members go, so the pointer is withdrawn while
    // m_manager still exists.
    quor::standin::InstallCommandManager(nullptr);
}

int Sync(const Invocation& invocation)
{
    // Must be made before the library call, which needs an installed manager, and live until
    // lastRun() has been read.
    const HostCommands host;
    std::wstring errorText;
    // No arguments means all components. The version is dereferenced only in the branch with
    // arguments, where the component is given with an empty project name.
    const bool dispatched =
        invocation.arguments.isEmpty()
            ? service().SyncComponents(errorText)
            : service().SyncComponent(std::wstring(), wide(invocation.arguments.at(0)), *invocation.version, errorText);
    if (!dispatched) {
        const QString error = QString::fromStdWString(errorText);
        if (invocation.json)
            WriteJson(QJsonObject{{QStringLiteral("dispatched"), false}, {QStringLiteral("error"), error}});
        reason(invocation.json, QStringLiteral("not dispatched: ") + error);
        // A refused dispatch is a plain negative here: unlike the commands above, sync has no exit
        // 3.
        return kNegative;
    }
    if (invocation.json)
        WriteJson(QJsonObject{{QStringLiteral("dispatched"), true}});
    else
        WriteOut(QStringLiteral("dispatched %1\n").arg(host.lastRun()));
    return kPositive;
}

} // namespace

Command SyncCommand()
{
    Command command;
    command.name = QStringLiteral("sync");
    command.handler = Sync;
    command.arguments = QStringLiteral("[COMPONENT_ID VERSION]");
    // One argument alone is not a valid call, as Sync() would then use a version that was not
    // given.
    command.argumentCounts = {0, 2};
    command.versionArgument = 1;
    command.summary = QStringLiteral("dispatch the sync command for all, or for one component");
    command.details = QStringLiteral("The stand-in host records what it was asked and synchronises nothing.\n");
    command.exitStatus = QStringLiteral("0 dispatched, 1 not dispatched");
    return command;
}

} // namespace orvolyt::tool
