/*
 * Carries out three commands, each described by a factory that fills a Command whose handler takes
 * an Invocation and returns the exit status. The handlers first gather facts with Diagnose, then
 * turn them into plain strings and flags, and last write these as JSON or text. For rows and
 * projects the gathering step returns a variant: either the data, or the exit status of a failure
 * it has already written, which the handler passes on without another message. Judging is kept
 * apart from writing, so that both output forms and the exit status rest on the same verdict.
 */
#include "DiagnosisCommands.h"

#include "Diagnosis.h"
#include "DiagnosisReport.h"
#include "ExitStatus.h"
#include "Io.h"
#include "Quoted.h"
#include "StoredRows.h"

#include <ComponentIdNotation.h>
#include <OrvoLocalDbService.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvolyt::tool {
namespace {

// An id in the library's list notation that names exactly `id`.
QString asListEntry(const QString& id)
{
    // The id's own quotes are doubled before Quoted is applied, so O'Brien goes in as O''Brien and
    // no quote added later is touched.
    QString text = id;
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return Quoted(text);
}

// Columns padded to their widest cell as a terminal shows it, two blanks
// apart. Cells are shown text (Shown), so none breaks its line.
QString table(const std::vector<QStringList>& rows)
{
    // Rows may differ in length: widths grows to the longest row seen so far, and a new column
    // starts at 0.
    std::vector<int> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max(widths.size(), static_cast<std::size_t>(row.size())), 0);
        for (int i = 0; i < row.size(); ++i)
            widths[static_cast<std::size_t>(i)] =
                std::max(widths[static_cast<std::size_t>(i)], DisplayWidth(row.at(i)));
    }
    // The last cell of a row is left unpadded, so padding adds no trailing blanks. A column whose
    // widest cell is PROJECT (7) is padded to 9 when another cell follows. No rows give an empty
    // text.
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (int i = 0; i < row.size(); ++i)
            line += i + 1 == row.size() ? row.at(i) : PaddedTo(row.at(i), widths[static_cast<std::size_t>(i)] + 2);
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

// check

namespace {

int Check(const Invocation& invocation)
{
    // The other depth settings keep their defaults, so check runs the quick check, the counts and
    // the time stamp read. Progress is switched off for JSON.
    DiagnosisDepth depth;
    depth.progress = !invocation.json;
    const ProjectReport report = Diagnose(invocation.base, invocation.arguments.at(0), depth);
    if (invocation.json)
        WriteJson(ReportJson(report));
    else
        WriteOut(ReportText(report));
    // The status comes from the report and not from what was written, so it is the same for JSON
    // and text.
    return report.status();
}

} // namespace

Command CheckCommand()
{
    Command command;
    command.name = QStringLiteral("check");
    command.pages = true;
    command.handler = Check;
    command.arguments = QStringLiteral("PROJECT");
    // Check takes arguments.at(0) without testing the size, so this count must stay in step with
    // it.
    command.argumentCounts = {1};
    command.summary = QStringLiteral("why the library reads a project as it does: its files, looked at read-only");
    command.details =
        QStringLiteral("Shows the base folder and paths; whether ProductLibrary.db3 exists, its size and whether it "
                       "opens;\nPRAGMA quick_check; the table ComponentId and the columns the library reads; whether "
                       "an index\nserves lookups by Id; the journal mode and whether another process holds a lock "
                       "(found at once);\ntime.txt, its first non-empty line and how the library reads it. Nothing is "
                       "written or created:\ncheck never changes a project's files.\n");
    // This wording has to agree with ProjectReport::status, whose value Check returns unchanged.
    command.exitStatus = QStringLiteral("0 the library reads the project normally, 1 warnings only (e.g. no index), 3 "
                                        "the library cannot read the project");
    return command;
}

// rows

namespace {

// What rows reads: the project's report and the component's rows.
struct RowsRead
{
    QString project;
    // The component as given on the command line, still in the library's notation; the library's
    // latest lookup gets it in this form.
    QString argument;
    // The plain id that the notation names ('O''Brien' gives O'Brien). Stored rows are read by it,
    // and the library's version map is searched for it.
    QString id;
    ProjectReport report;
    std::vector<StoredRow> rows;
};

// Writes the failure once, as a JSON object or on standard error, and returns kUnreadable so that
// the caller can return the result directly.
int rowsFailure(const Invocation& invocation, const QString& id, const QString& why)
{
    const QString text = QStringLiteral("cannot read the rows of component %1 in project %2 (base folder %3): %4")
                             .arg(Quoted(id), Quoted(invocation.arguments.at(0)), Quoted(invocation.base.path), why);
    if (invocation.json)
        WriteJson(QJsonObject{{QStringLiteral("error"), text}});
    else
        WriteErr(QStringLiteral("orvolyt-localdb: %1\n").arg(text));
    return kUnreadable;
}

// The rows, or the exit status of a failure already said.
std::variant<RowsRead, int> readRows(const Invocation& invocation)
{
    RowsRead read;
    read.project = invocation.arguments.at(0);
    read.argument = invocation.arguments.at(1);
    read.id = detail::NormaliseComponentId(read.argument).text;
    // Only the facts that bear on reading rows are wanted, so the slower or unrelated looks are
    // left out.
    DiagnosisDepth depth;
    depth.quickCheck = false;
    depth.counts = false;
    depth.timeStamp = false;
    read.report = Diagnose(invocation.base, read.project, depth);
    // Just a problem that stops the lookup ends the command here. One that stops only the version
    // map lets the rows through, and judge reports it beside them.
    const QString lookupProblem = read.report.problemsFor(kLookupRead);
    if (!lookupProblem.isEmpty())
        return rowsFailure(invocation, read.id, lookupProblem);
    QString error;
    // An empty optional is a failed read, explained in error; an empty vector is a good read that
    // found no rows. The two lead to different exit statuses.
    std::optional<std::vector<StoredRow>> rows = ReadRows(read.report.database, read.id, error);
    if (!rows)
        return rowsFailure(invocation, read.id, error);
    read.rows = std::move(*rows);
    return read;
}

// The answers shown beside the rows: the library's, or worked out from the rows.
struct RowsAnswers
{
    RowAnswers answers;
    // When false, notAsked holds the reason, and both output forms show it so that a reader does
    // not take the answers for the library's own.
    bool fromLibrary = true;
    // Why the library was not asked, when it was not.
    QString notAsked;
};

RowsAnswers answersFor(const RowsRead& read)
{
    RowsAnswers result;
    // Worked out first in either case: withdrawnBy comes from the rows even when the library is
    // asked, while latest and versions are replaced further down by what the library says.
    result.answers = AnswersFromRows(read.id, read.rows);
    // The library opens the database read-write. Beside a -journal, -wal or
    // -shm that can change them (SQLite rolls a journal back, rebuilds its
    // -shm index), and a diagnosis leaves the project as it found it: the
    // library's answers are then worked out from the rows, by its rules.
    const QStringList& sideFiles = read.report.database.sideFiles;
    // One side file is enough to leave the library out. This test must stay ahead of the service
    // calls below, since those open the database.
    result.fromLibrary = sideFiles.isEmpty();
    if (!result.fromLibrary) {
        result.notAsked = QStringLiteral("worked out from these rows, not asked of the library: opening the database "
                                         "beside %1 could change those files")
                              .arg(sideFiles.join(QStringLiteral(", ")));
        return result;
    }
    // The two calls take different forms of the id: this one the argument as typed, the next one a
    // list, for which the plain id is written back into list notation.
    const std::shared_ptr<IProjectComponent> newest =
        OrvoLocalDbService::Get()->GetComponentOfMaxVersion(read.project.toStdWString(), read.argument.toStdWString());
    const std::map<std::wstring, int> versions = OrvoLocalDbService::Get()->GetComponentsMaxVersion(
        read.project.toStdWString(), asListEntry(read.id).toStdWString());
    // A null component means that the library has no record, and a key absent from the map that it
    // leaves the component out. Both become an empty optional, the form AnswersFromRows uses too.
    result.answers.latest = newest ? std::optional<int>(newest->m_version) : std::nullopt;
    const auto it = versions.find(read.id.toStdWString());
    result.answers.versions = it != versions.end() ? std::optional<int>(it->second) : std::nullopt;
    return result;
}

// What each answer says of the rows, one line each, and whether both follow
// from them.
struct RowsVerdict
{
    QString latest;
    QString versions;
    // Whether the answers can be explained by the stored rows. A version map that cannot be read
    // does not clear it; that is held in versionMapProblem.
    bool consistent = true;
    QString versionMapProblem;

    // Either cause makes rows exit with kUnreadable and adds the error member to the JSON.
    bool failed() const { return !consistent || !versionMapProblem.isEmpty(); }
};

RowsVerdict judge(const RowsRead& read, const RowAnswers& answers)
{
    RowsVerdict verdict;
    verdict.versionMapProblem = read.report.problemsFor(kVersionMapRead);
    const std::vector<int>& withdrawing = answers.withdrawnBy;
    // Said also when no row is stored: it is why rows then exits 3, and
    // nothing else says so.
    const QString versionsFail = QStringLiteral("cannot read it: ") + verdict.versionMapProblem;
    // With nothing stored, the answers are consistent only if both are empty: a version from the
    // library would then have no row behind it.
    if (read.rows.empty()) {
        verdict.latest = QStringLiteral("no record");
        verdict.versions =
            verdict.versionMapProblem.isEmpty() ? QStringLiteral("leaves it out: no stored rows") : versionsFail;
        verdict.consistent = !answers.latest && !answers.versions;
        return verdict;
    }
    verdict.latest = answers.latest ? QStringLiteral("version %1, from the first row above").arg(*answers.latest)
                                    : QStringLiteral("no record, although rows are stored");
    // Rows come newest first, so the front one holds the version that latest must give. With rows
    // of versions 7, 5 and 2, an answer of 7 is consistent; 5, or no answer, is not. The rows are
    // known not to be empty here, which front() needs.
    verdict.consistent = answers.latest && *answers.latest == read.rows.front().version();
    // Tested before the answer itself, because an empty answer from a map that cannot be read
    // would otherwise be taken for a component left out. The consistency found for latest stands
    // as it is.
    if (!verdict.versionMapProblem.isEmpty()) {
        verdict.versions = versionsFail;
    } else if (answers.versions) {
        verdict.versions = QStringLiteral("keeps it, at version %1").arg(*answers.versions);
        verdict.consistent = verdict.consistent && withdrawing.empty();
    } else if (!withdrawing.empty()) {
        // Withdrawing versions 5 and 3 give "withdrawn by the rows of version 5, 3 (DirtyFlag 2)";
        // a single one gives "the row of version 5".
        QStringList which;
        for (int version : withdrawing)
            which << QString::number(version);
        verdict.versions =
            QStringLiteral("leaves it out: withdrawn by the row%1 of version %2 (DirtyFlag 2)")
                .arg(withdrawing.size() == 1 ? QString() : QStringLiteral("s"), which.join(QStringLiteral(", ")));
    } else {
        // Neither a read problem nor a withdrawing row explains the absence, so this counts as an
        // inconsistency.
        verdict.versions = QStringLiteral("leaves it out, although no row withdraws it");
        verdict.consistent = false;
    }
    return verdict;
}

void writeRowsJson(const Invocation& invocation, const RowsRead& read, const RowsAnswers& shown,
                   const RowsVerdict& verdict)
{
    QJsonArray list;
    for (const StoredRow& row : read.rows)
        list.append(RowJson(row));
    QJsonArray withdrawnBy;
    for (int version : shown.answers.withdrawnBy)
        withdrawnBy.append(version);
    const std::optional<int>& latest = shown.answers.latest;
    const std::optional<int>& kept = shown.answers.versions;
    // An answer that is lacking is written as null, so latest and versions are present in any
    // case. The members note and error are added below only when they apply.
    QJsonObject object{
        {QStringLiteral("baseFolder"), invocation.base.path},
        {QStringLiteral("project"), read.project},
        {QStringLiteral("id"), read.id},
        {QStringLiteral("rows"), list},
        {QStringLiteral("latest"), latest ? QJsonValue(*latest) : QJsonValue()},
        {QStringLiteral("versions"), kept ? QJsonValue(*kept) : QJsonValue()},
        {QStringLiteral("withdrawnBy"), withdrawnBy},
        {QStringLiteral("answersFrom"), shown.fromLibrary ? QStringLiteral("library") : QStringLiteral("rows")},
    };
    if (!shown.fromLibrary)
        object.insert(QStringLiteral("note"), shown.notAsked);
    // The condition is the one Rows uses for its exit status, so a result with an error member
    // goes with kUnreadable.
    if (verdict.failed())
        object.insert(QStringLiteral("error"), QStringLiteral("the library's answers do not follow from these "
                                                              "rows: latest: %1; versions: %2")
                                                   .arg(verdict.latest, verdict.versions));
    WriteJson(object);
}

void writeRowsText(const Invocation& invocation, const RowsRead& read, const RowsAnswers& shown,
                   const RowsVerdict& verdict)
{
    const std::size_t count = read.rows.size();
    QString text = QStringLiteral("component %1 in project %2 (base folder %3): %4\n")
                       .arg(Quoted(read.id), Quoted(read.project), Quoted(invocation.base.path),
                            count == 1 ? QStringLiteral("1 stored row")
                                       : QStringLiteral("%1 stored rows, newest first").arg(count));
    if (count > 0) {
        // The headings are the first row of cells, so they count towards the column widths. The
        // table has to come before the latest line, which speaks of "the first row above".
        std::vector<QStringList> cells{ShownColumns()};
        for (const StoredRow& row : read.rows)
            cells.push_back(RowCells(row));
        text += table(cells);
    }
    text += QStringLiteral("latest: %1\nversions: %2\n").arg(verdict.latest, verdict.versions);
    if (!shown.fromLibrary)
        text += QStringLiteral("(%1)\n").arg(shown.notAsked);
    WriteOut(text);
    // Only an inconsistency gets this message. A version map that cannot be read is already named
    // in the versions line, though it leads to the same exit status.
    if (!verdict.consistent)
        WriteErr(QStringLiteral("orvolyt-localdb: the library's answers do not follow from these rows; "
                                "'orvolyt-localdb check %1' shows what the tool finds in the project\n")
                     .arg(ShellWord(read.project)));
}

int Rows(const Invocation& invocation)
{
    std::variant<RowsRead, int> readOrStatus = readRows(invocation);
    if (const int* status = std::get_if<int>(&readOrStatus))
        return *status;
    // A reference into readOrStatus, which must therefore live until the output is written.
    const RowsRead& read = std::get<RowsRead>(readOrStatus);
    const RowsAnswers shown = answersFor(read);
    const RowsVerdict verdict = judge(read, shown.answers);
    if (invocation.json)
        writeRowsJson(invocation, read, shown, verdict);
    else
        writeRowsText(invocation, read, shown, verdict);
    // Comes before the test for no rows: a component without rows in a project whose version map
    // cannot be read ends as kUnreadable, not kNegative.
    if (verdict.failed())
        return kUnreadable;
    if (read.rows.empty()) {
        if (!invocation.json)
            WriteNote(QStringLiteral("orvolyt-localdb: no stored rows of component %1 in project %2 (base folder %3)\n")
                          .arg(Quoted(read.id), Quoted(read.project), Quoted(invocation.base.path)));
        return kNegative;
    }
    return kPositive;
}

} // namespace

Command RowsCommand()
{
    Command command;
    command.name = QStringLiteral("rows");
    command.pages = true;
    command.handler = Rows;
    command.arguments = QStringLiteral("PROJECT COMPONENT_ID");
    // readRows takes arguments 0 and 1 without testing the size, so this count must not allow
    // fewer than two.
    command.argumentCounts = {2};
    command.summary =
        QStringLiteral("every stored row of one component, and why latest and versions answer as they do");
    // The column names are filled in from ShownColumns, which also heads the table, so the help
    // follows a change of columns.
    command.details =
        QStringLiteral("Rows come newest first (%1), with the answers of the\nlibrary's own latest and versions and "
                       "the rows that withdraw the component. COMPONENT_ID is read in the\nlibrary's notation "
                       "('O''Brien' names O'Brien).\nrows never changes a project's files: beside a -journal, -wal or "
                       "-shm it does not ask the\nlibrary and works its answers out from the rows.\n")
            .arg(ShownColumns().join(QStringLiteral(", ")));
    command.exitStatus = QStringLiteral("0 rows shown, 1 no stored rows, 3 the library could not read the project");
    return command;
}

// projects

namespace {

// Why the base folder cannot be listed, or nothing when it can.
std::optional<QString> unlistable(const BaseFolder& base)
{
    // Existence is tested first, then the kind, then access, so the reason given is the most basic
    // one. Each phrase completes the sentence "the base folder ..." in projectsFailure.
    const PathFacts facts = LookAt(base.path);
    if (!facts.exists)
        return QStringLiteral("does not exist");
    if (facts.kind != QLatin1String("folder"))
        return QStringLiteral("is a %1, not a folder").arg(facts.kind);
    if (!QDir(base.path).isReadable())
        return QStringLiteral("cannot be read");
    return std::nullopt;
}

int projectsFailure(const Invocation& invocation, const QString& why)
{
    const BaseFolder& base = invocation.base;
    const QString text = QStringLiteral("the base folder %1 %2").arg(base.describe(), why);
    if (invocation.json) {
        WriteJson(QJsonObject{{QStringLiteral("baseFolder"), base.path}, {QStringLiteral("error"), text}});
    } else {
        WriteErr(QStringLiteral("orvolyt-localdb: %1\n").arg(text));
        // The text form adds the sudo note, when there is one, as a second line on standard error;
        // the JSON object holds only the folder and the error.
        if (!base.sudoNote.isEmpty())
            WriteErr(QStringLiteral("orvolyt-localdb: %1\n").arg(base.sudoNote));
    }
    return kUnreadable;
}

// One project folder as projects reads it: its diagnosis, or none when its
// name is not text (no key names it, so the library cannot be asked).
struct ProjectRead
{
    FolderEntry entry;
    // Empty when the name is not text; judgeProjects chooses between judgeProject and judgeUnnamed
    // by this.
    std::optional<ProjectReport> report;
};

// The base folder's project folders, each diagnosed, or the exit status of a
// failure already said.
std::variant<std::vector<ProjectRead>, int> readProjects(const Invocation& invocation)
{
    if (const std::optional<QString> why = unlistable(invocation.base))
        return projectsFailure(invocation, *why);
    // The folders are collected before the first is diagnosed, so that the total is known for a
    // label such as "projects: 2 of 5".
    std::vector<ProjectRead> read;
    for (FolderEntry& entry : ListFolders(invocation.base.path))
        read.push_back({std::move(entry), std::nullopt});
    // The same look as check's, so that each project's findings are check's.
    const DiagnosisDepth depth;
    // One progress display covers the whole run. depth.progress keeps its default of false, so the
    // single diagnoses are not asked to show their own.
    Progress progress(StandardErrorIsTerminal() && !invocation.json, QStringLiteral("projects"));
    for (std::size_t i = 0; i < read.size(); ++i) {
        progress.setLabel(QStringLiteral("projects: %1 of %2").arg(i + 1).arg(read.size()));
        if (read[i].entry.isText)
            read[i].report = Diagnose(invocation.base, read[i].entry.name, depth);
    }
    return read;
}

// A finding as the text output lists it under the table.
struct ListedFinding
{
    Finding::Severity severity;
    // Printed as it stands by writeProjectsText, so it must already be in shown form when it is
    // stored.
    QString shownText;
};

// What projects says of one project folder, in the table and in JSON.
struct ProjectLine
{
    QString project;   // as JSON gives it: the key, or the folder name shown
    QString shownName; // as the table shows it
    QString library;
    // For both counts -1 means not known, which is different from 0: it is written as null in JSON
    // and as "-" in the table.
    qint64 rows = -1;
    qint64 components = -1;
    QString timeFile;
    // Empty when the library was not asked for the time stamp or answered with an error; the table
    // then says "none".
    std::optional<qint64> lastSync;
    std::vector<Finding> findings;
    // The findings above that are more than notes.
    std::vector<ListedFinding> listed;
};

// Builds the line without a diagnosis: the counts stay at -1 and lastSync stays empty. The one
// finding is a problem that stops all reads, and it goes into both lists, so the folder also
// affects the exit status.
ProjectLine judgeUnnamed(const FolderEntry& entry)
{
    ProjectLine line;
    line.project = line.shownName = ShownBytes(entry.bytes);
    line.library = line.timeFile = QStringLiteral("not asked");
    const Finding finding{Finding::Problem, kAllReads, FindingCode::ProjectNameNotText,
                          QStringLiteral("the folder name %1 is not valid text in the system's encoding, "
                                         "and the library takes a project key as text: no key names this "
                                         "folder; rename it to a name in UTF-8")
                              .arg(line.shownName)};
    line.findings = {finding};
    line.listed = {{finding.severity, finding.text}};
    return line;
}

ProjectLine judgeProject(const QString& key, const ProjectReport& report)
{
    const DatabaseFacts& db = report.database;
    const TimeStampFacts& ts = report.timeStamp;
    ProjectLine line;
    line.project = key;
    line.shownName = Shown(key);
    // A database file that does not exist is told apart first; problemsFor is consulted only for
    // one that does. A problem with either database read is enough for "unreadable", while one
    // with time.txt alone is not.
    line.library = !db.file.exists                                ? QStringLiteral("missing")
                   : report.problemsFor(kDatabaseReads).isEmpty() ? QStringLiteral("readable")
                                                                  : QStringLiteral("unreadable");
    line.rows = db.rows;
    line.components = db.components;
    // If something other than a file bears the name, its kind is shown instead, such as "folder".
    line.timeFile = !ts.file.exists    ? QStringLiteral("missing")
                    : ts.file.isFile() ? QStringLiteral("present")
                                       : ts.file.kind;
    // Both conditions are needed: timeStamp starts at -1, which must not be passed on as a time
    // the library gave.
    if (ts.libraryAsked && ts.libraryError.isEmpty())
        line.lastSync = ts.timeStamp;
    // The sudo note is said once for the base folder, not for each project.
    for (const Finding& finding : report.findings) {
        // Skipping it here also keeps it out of listed, so the note about the base folder cannot
        // by itself change the exit status.
        if (finding.code == FindingCode::SudoDefaultBaseFolder)
            continue;
        line.findings.push_back(finding);
        // Notes stay in findings, and so reach the JSON, but are neither printed under the table
        // nor counted for the exit status.
        if (finding.severity != Finding::Note)
            line.listed.push_back({finding.severity, Shown(finding.text)});
    }
    return line;
}

std::vector<ProjectLine> judgeProjects(const std::vector<ProjectRead>& read)
{
    // Gives one line per folder, in the order the folders were read.
    std::vector<ProjectLine> lines;
    lines.reserve(read.size());
    for (const ProjectRead& project : read)
        lines.push_back(project.report ? judgeProject(project.entry.name, *project.report)
                                       : judgeUnnamed(project.entry));
    return lines;
}

// A negative count becomes null, so -1 is not taken for a number while 0 stays 0. The cast to
// double is exact up to 2^53.
QJsonValue countJson(qint64 count)
{
    return count >= 0 ? QJsonValue(static_cast<double>(count)) : QJsonValue();
}

void writeProjectsJson(const BaseFolder& base, const std::vector<ProjectLine>& lines)
{
    QJsonArray projects;
    for (const ProjectLine& line : lines) {
        QJsonArray findings;
        for (const Finding& finding : line.findings)
            findings.append(FindingJson(finding));
        // Whether there is a lastSync is decided by the optional and not by the sign of the value,
        // unlike the two counts.
        projects.append(QJsonObject{
            {QStringLiteral("project"), line.project},
            {QStringLiteral("library"), line.library},
            {QStringLiteral("rows"), countJson(line.rows)},
            {QStringLiteral("components"), countJson(line.components)},
            {QStringLiteral("timeTxt"), line.timeFile},
            {QStringLiteral("lastSync"), line.lastSync ? ExactInteger(*line.lastSync) : QJsonValue()},
            {QStringLiteral("findings"), findings},
        });
    }
    WriteJson(QJsonObject{{QStringLiteral("baseFolder"), base.path},
                          {QStringLiteral("baseFolderGiven"), base.given},
                          {QStringLiteral("projects"), projects}});
}

QString countText(qint64 count)
{
    return count >= 0 ? QString::number(count) : QStringLiteral("-");
}

void writeProjectsText(const BaseFolder& base, const std::vector<ProjectLine>& lines)
{
    std::vector<QStringList> cells{{QStringLiteral("PROJECT"), QStringLiteral("LIBRARY"), QStringLiteral("ROWS"),
                                    QStringLiteral("COMPONENTS"), QStringLiteral("TIME.TXT"),
                                    QStringLiteral("LAST SYNC")}};
    // Gathered in the same pass as the cells but kept apart, because the findings are printed
    // after the whole table. Each one starts with its project's name to tie it to its row.
    QStringList findings;
    for (const ProjectLine& line : lines) {
        cells.push_back({line.shownName, line.library, countText(line.rows), countText(line.components), line.timeFile,
                         line.lastSync ? QString::number(*line.lastSync) : QStringLiteral("none")});
        for (const ListedFinding& finding : line.listed)
            findings << QStringLiteral("  %1: %2: %3")
                            .arg(line.shownName, PaintedSeverity(finding.severity), finding.shownText);
    }
    QString text = QStringLiteral("base folder: %1\n").arg(base.describe());
    if (lines.empty())
        text += QStringLiteral("no project folders\n");
    else
        text += table(cells);
    if (!findings.isEmpty())
        text += QStringLiteral("findings:\n") + findings.join(QLatin1Char('\n')) + QLatin1Char('\n');
    WriteOut(text);
    // Goes to standard error, so that standard output holds only the listing.
    if (!base.sudoNote.isEmpty())
        WriteErr(QStringLiteral("orvolyt-localdb: %1\n").arg(base.sudoNote));
}

int Projects(const Invocation& invocation)
{
    std::variant<std::vector<ProjectRead>, int> readOrStatus = readProjects(invocation);
    if (const int* status = std::get_if<int>(&readOrStatus))
        return *status;
    const std::vector<ProjectLine> lines = judgeProjects(std::get<std::vector<ProjectRead>>(readOrStatus));
    if (invocation.json)
        writeProjectsJson(invocation.base, lines);
    else
        writeProjectsText(invocation.base, lines);
    // Findings are warnings about the base folder's projects, as check's are about one.
    const bool anyListed =
        std::any_of(lines.begin(), lines.end(), [](const ProjectLine& line) { return !line.listed.empty(); });
    // An unreadable project gives kNegative here, not kUnreadable, which is left for a base folder
    // that cannot be listed. Three projects with only notes between them give kPositive; a single
    // warning on one of them gives kNegative.
    return lines.empty() || anyListed ? kNegative : kPositive;
}

} // namespace

Command ProjectsCommand()
{
    Command command;
    command.name = QStringLiteral("projects");
    command.pages = true;
    command.handler = Projects;
    // Projects uses no arguments: the folder it lists comes from invocation.base.
    command.argumentCounts = {0};
    command.summary = QStringLiteral("the base folder in effect and each project under it");
    command.details = QStringLiteral(
        "For each project folder: whether it has a library and a time.txt, row and component counts "
        "and the\nlast synchronisation time stamp, or why there is none, with the findings check gives.\n"
        "projects never changes a project's files.\n");
    command.exitStatus = QStringLiteral(
        "0 listed, every project readable; 1 no project folders, or findings listed; 3 the base folder cannot be read");
    return command;
}

} // namespace orvolyt::tool
