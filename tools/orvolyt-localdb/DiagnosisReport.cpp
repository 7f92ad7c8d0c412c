/*
 * Renders a finished ProjectReport twice: ReportText builds lines for people and ReportJson an
 * object for programs. In the text a fact that was not found out, marked by an unset optional, an
 * empty string or a negative number, loses its line or is worded more vaguely; in JSON its key is
 * left out or its value is null. A finding's stops bits become prose through consequence and
 * command names through stoppedCommands, so those two must change together. Paths, column names
 * and messages pass through Quoted or Shown in the text but enter the JSON unchanged.
 */
#include "DiagnosisReport.h"

#include "ExitStatus.h"
#include "Io.h"
#include "Quoted.h"

#include <QJsonArray>
#include <QJsonValue>

namespace orvolyt::tool {
namespace {

// What a problem makes the library's operations answer.
QString consequence(unsigned stops)
{
    QStringList parts;
    // The whole mask is compared, because a plain nonzero test would also match a finding that
    // stops only some of the database reads and would blame too many commands.
    if ((stops & kDatabaseReads) == kDatabaseReads)
        parts << QStringLiteral("latest, versions and syncable give their failure answers");
    else if (stops & kLookupRead)
        parts << QStringLiteral("latest and syncable give their failure answers");
    else if (stops & kVersionMapRead)
        parts << QStringLiteral("versions gives its failure answer, an empty map");
    // Tested apart from the chain above, so both parts can appear: "latest and syncable give their
    // failure answers; last-sync fails".
    if (stops & kTimeStampRead)
        parts << QStringLiteral("last-sync fails");
    // Empty when no known bit is set. ReportText writes this straight after "; so ", so a Problem
    // needs at least one bit for its line to read as a sentence.
    return parts.join(QStringLiteral("; "));
}

// The commands whose answers a problem makes fail, as the text's
// consequence names them.
QJsonArray stoppedCommands(unsigned stops)
{
    // Each bit is tested by itself and the order is fixed, so lookup and version map together give
    // latest, syncable, versions. No bits give an empty array, not a missing key.
    QJsonArray commands;
    if (stops & kLookupRead)
        commands << QStringLiteral("latest") << QStringLiteral("syncable");
    if (stops & kVersionMapRead)
        commands << QStringLiteral("versions");
    if (stops & kTimeStampRead)
        commands << QStringLiteral("last-sync");
    return commands;
}

QJsonValue optionalNumber(qint64 value)
{
    // Negative means unknown and becomes null, while 0 stays a real 0. A double holds whole
    // numbers exactly up to 2^53; time stamps go through ExactInteger instead.
    return value < 0 ? QJsonValue() : QJsonValue(static_cast<double>(value));
}

QJsonObject pathJson(const QString& path, const PathFacts& facts)
{
    QJsonObject object{{QStringLiteral("path"), path}, {QStringLiteral("exists"), facts.exists}};
    if (facts.exists) {
        object.insert(QStringLiteral("kind"), facts.kind);
        object.insert(QStringLiteral("size"), optionalNumber(facts.size));
    }
    return object;
}

} // namespace

QString PaintedSeverity(Finding::Severity severity)
{
    // Whatever is neither Problem nor Warning is painted as a note, the same fallback as in
    // SeverityWord, so colour and word agree.
    const Paint paint = severity == Finding::Problem   ? Paint::Problem
                        : severity == Finding::Warning ? Paint::Warning
                                                       : Paint::Note;
    return Painted(paint, SeverityWord(severity));
}

QJsonObject FindingJson(const Finding& finding)
{
    return QJsonObject{{QStringLiteral("code"), CodeName(finding.code)},
                       {QStringLiteral("severity"), SeverityWord(finding.severity)},
                       {QStringLiteral("message"), finding.text},
                       {QStringLiteral("stops"), stoppedCommands(finding.stops)}};
}

QString ReportText(const ProjectReport& report)
{
    const DatabaseFacts& db = report.database;
    const TimeStampFacts& ts = report.timeStamp;
    QString text;
    // Keys that start with two spaces are details of the unindented line above them, which is why
    // "  file" can appear under both the database and the time stamp file.
    const auto line = [&text](const QString& key, const QString& value) {
        text += key + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    line(QStringLiteral("base folder"), report.base.describe());
    line(QStringLiteral("project"), Quoted(report.project));
    line(QStringLiteral("project folder"),
         Quoted(report.projectFolder) + (report.projectFolderExists ? QString() : QStringLiteral(" (missing)")));
    line(QStringLiteral("database"), Quoted(db.path));
    // An unknown size leaves the kind alone on the line; an empty file still gets ", 0 bytes".
    if (db.file.exists)
        line(QStringLiteral("  file"),
             db.file.kind + (db.file.size >= 0 ? QStringLiteral(", %1 bytes").arg(db.file.size) : QString()));
    else
        line(QStringLiteral("  file"), QStringLiteral("missing"));
    // The wal flag is read only once the SQLite header was recognised; otherwise its false would
    // be printed as a rollback journal.
    if (db.sqliteHeader)
        line(QStringLiteral("  journal mode"), db.wal ? QStringLiteral("WAL") : QStringLiteral("rollback journal"));
    if (!db.sideFiles.isEmpty())
        line(QStringLiteral("  beside it"), db.sideFiles.join(QStringLiteral(", ")));
    if (db.locks)
        line(QStringLiteral("  locks"), db.locks->describe());
    if (!db.openedAs.isEmpty())
        line(QStringLiteral("  opens"), QStringLiteral("yes, ") + db.openedAs);
    if (!db.quickCheck.isEmpty())
        line(QStringLiteral("  quick_check"), Shown(db.quickCheck.join(QStringLiteral("; "))));
    if (db.hasTable) {
        QString table = QStringLiteral("present");
        // A table can be present with its rows uncounted. The test of rows stands for both
        // numbers, so components must be filled in whenever rows is.
        if (db.rows >= 0)
            table = QStringLiteral("%1 rows, %2 components").arg(db.rows).arg(db.components);
        line(QStringLiteral("  table ComponentId"), table);
        QStringList columns;
        for (const QString& column : db.columns)
            columns << Shown(column);
        line(QStringLiteral("  columns"), columns.join(QStringLiteral(", ")));
    }
    // Three states: unset prints no line, false prints "none", true prints the detail. The outer
    // test asks whether the answer is known, the dereference asks what it is.
    if (db.indexServesIdLookups)
        line(QStringLiteral("  index on Id"),
             *db.indexServesIdLookups ? QStringLiteral("yes (%1)").arg(Shown(db.indexDetail)) : QStringLiteral("none"));
    line(QStringLiteral("time stamp file"), Quoted(ts.path));
    // When the file is missing and the library was not asked, the path line stands alone. When the
    // library was asked, "missing" is printed together with its answer.
    if (!ts.path.isEmpty() && (ts.file.exists || ts.libraryAsked)) {
        if (ts.file.exists)
            line(QStringLiteral("  file"),
                 ts.file.kind + (ts.file.size >= 0 ? QStringLiteral(", %1 bytes").arg(ts.file.size) : QString()));
        else
            line(QStringLiteral("  file"), QStringLiteral("missing"));
        // A first line that is set but empty means that no non-empty line exists; an unset one
        // means that none was established, and gets a line only if the search ended at the head's
        // limit.
        if (ts.firstLine)
            line(QStringLiteral("  first non-empty line"),
                 ts.firstLine->isEmpty() ? QStringLiteral("none") : Quoted(*ts.firstLine));
        else if (ts.firstLineBeyondHead)
            line(QStringLiteral("  first non-empty line"),
                 QStringLiteral("not within the first %1 KiB").arg(kTimeStampHead / 1024));
        if (ts.libraryAsked)
            line(QStringLiteral("  last-sync"), ts.libraryError.isEmpty()
                                                    ? QString::number(ts.timeStamp)
                                                    : QStringLiteral("fails: ") + Shown(ts.libraryError));
    }
    for (const Finding& finding : report.findings) {
        text += PaintedSeverity(finding.severity) + QStringLiteral(": ") + Shown(finding.text);
        // Only problems spell out their consequence in the text; FindingJson gives stops for every
        // severity.
        if (finding.severity == Finding::Problem)
            text += QStringLiteral("; so ") + consequence(finding.stops);
        text += QLatin1Char('\n');
    }
    switch (report.status()) {
    case kPositive:
        text += Painted(Paint::Good, QStringLiteral("result:")) +
                QStringLiteral(" the library reads this project normally\n");
        break;
    case kNegative:
        text += Painted(Paint::Warning, QStringLiteral("result:")) +
                QStringLiteral(" the library reads this project, with the warnings above\n");
        break;
    // Any status other than positive or negative lands here, so a new status would be reported as
    // unreadable until it gets its own case. The wording comes from the whole report's stopped(),
    // not from one finding.
    default:
        text += Painted(Paint::Problem, QStringLiteral("result:")) +
                QStringLiteral(" the library cannot read this project: %1\n").arg(consequence(report.stopped()));
        break;
    }
    return text;
}

QJsonObject ReportJson(const ProjectReport& report)
{
    const DatabaseFacts& db = report.database;
    const TimeStampFacts& ts = report.timeStamp;
    // The order of the inserts does not matter, since QJsonObject keeps its keys sorted.
    QJsonObject database = pathJson(db.path, db.file);
    if (db.sqliteHeader) {
        database.insert(QStringLiteral("journalMode"), db.wal ? QStringLiteral("wal") : QStringLiteral("rollback"));
        database.insert(QStringLiteral("sideFiles"), QJsonArray::fromStringList(db.sideFiles));
    }
    if (db.locks) {
        database.insert(QStringLiteral("locks"), db.locks->describe());
        database.insert(QStringLiteral("blocksReaders"), db.locks->blocksReaders());
    }
    // Written in every document, so a program can test it without first looking for openedAs. An
    // empty openedAs, for whatever reason, reads as false.
    database.insert(QStringLiteral("opens"), !db.openedAs.isEmpty());
    if (!db.openedAs.isEmpty())
        database.insert(QStringLiteral("openedAs"), db.openedAs);
    if (!db.quickCheck.isEmpty())
        database.insert(QStringLiteral("quickCheck"), QJsonArray::fromStringList(db.quickCheck));
    database.insert(QStringLiteral("hasTable"), db.hasTable);
    if (db.hasTable) {
        database.insert(QStringLiteral("columns"), QJsonArray::fromStringList(db.columns));
        database.insert(QStringLiteral("missingColumns"), QJsonArray::fromStringList(db.missingColumns()));
        // Unlike the text, which falls back to "present", an unknown count stays in the object as
        // null.
        database.insert(QStringLiteral("rows"), optionalNumber(db.rows));
        database.insert(QStringLiteral("components"), optionalNumber(db.components));
    }
    if (db.indexServesIdLookups) {
        database.insert(QStringLiteral("indexServesIdLookups"), *db.indexServesIdLookups);
        if (*db.indexServesIdLookups)
            database.insert(QStringLiteral("indexPlan"), db.indexDetail);
    }

    QJsonObject timeStamp = pathJson(ts.path, ts.file);
    if (ts.firstLine)
        timeStamp.insert(QStringLiteral("firstLine"), *ts.firstLine);
    // Once the library was asked, exactly one of timestamp and error is present. optionalNumber
    // would not do here, as it turns a negative time stamp into null.
    if (ts.libraryAsked) {
        if (ts.libraryError.isEmpty())
            timeStamp.insert(QStringLiteral("timestamp"), ExactInteger(ts.timeStamp));
        else
            timeStamp.insert(QStringLiteral("error"), ts.libraryError);
    }

    QJsonArray findings;
    for (const Finding& finding : report.findings)
        findings.append(FindingJson(finding));
    return QJsonObject{
        {QStringLiteral("baseFolder"), report.base.path},
        {QStringLiteral("baseFolderGiven"), report.base.given},
        {QStringLiteral("project"), report.project},
        {QStringLiteral("projectFolder"), QJsonObject{{QStringLiteral("path"), report.projectFolder},
                                                      {QStringLiteral("exists"), report.projectFolderExists}}},
        {QStringLiteral("database"), database},
        {QStringLiteral("timeStamp"), timeStamp},
        {QStringLiteral("findings"), findings},
        {QStringLiteral("status"), report.status()}};
}

} // namespace orvolyt::tool
