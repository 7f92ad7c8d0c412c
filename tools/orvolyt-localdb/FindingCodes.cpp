/*
 * Ties each FindingCode to its printed name, usual severity and description, and provides the
 * lookups into that table. KindOf uses the enumerator's value as an index, so a row and its
 * enumerator must be added, moved or removed together. CodeName, inline in the header, takes the
 * name from KindOf, and that name is what a finding carries as its code in JSON. SeverityWord
 * works apart from the table and turns a severity into the word that both the text and the JSON
 * show.
 */
#include "FindingCodes.h"

#include <iterator>

namespace orvolyt::tool {

// clang-format off
const FindingKind kFindingKinds[] = {
    {FindingCode::DriverMissing, "driver-missing", Severity::Problem,
     "Qt's SQLite driver (`sqldrivers/` of a deployment) cannot be loaded, so the library opens no database"},
    {FindingCode::BaseFolderMissing, "base-folder-missing", Severity::Problem, "the base folder does not exist"},
    {FindingCode::ProjectFolderMissing, "project-folder-missing", Severity::Problem,
     "no folder for the project (the message names the likely one meant)"},
    {FindingCode::LibraryFolderMissing, "library-folder-missing", Severity::Problem, "no `ProductLibrary` folder"},
    {FindingCode::DatabaseMissing, "database-missing", Severity::Problem, "no `ProductLibrary.db3`"},
    {FindingCode::DatabaseInaccessible, "database-inaccessible", Severity::Problem, "the file cannot be looked at"},
    {FindingCode::DatabaseNotAFile, "database-not-a-file", Severity::Problem,
     "a FIFO, a device or a folder in its place"},
    {FindingCode::DatabaseUnreadable, "database-unreadable", Severity::Problem,
     "it cannot be read, or SQLite fails to read it"},
    {FindingCode::DatabaseEmpty, "database-empty", Severity::Problem, "0 bytes, so no table"},
    {FindingCode::DatabaseNotSqlite, "database-not-sqlite", Severity::Problem, "not an SQLite database"},
    {FindingCode::DatabaseLocked, "database-locked", Severity::Problem,
     "a writer's lock keeps readers out (the message names the process)"},
    {FindingCode::DatabaseOpenFailed, "database-open-failed", Severity::Problem, "SQLite cannot open it"},
    {FindingCode::HotJournal, "hot-journal", Severity::Warning,
     "an interrupted write left a hot journal, which the library's first read rolls back (the rest of the report "
     "is of the database as that leaves it, looked at in a copy); a problem where the library may not write the "
     "file or its folder, so that every read fails"},
    {FindingCode::CopyFailed, "copy-failed", Severity::Note,
     "beside a hot journal, the tool cannot make the rolled-back copy it would look at"},
    {FindingCode::DatabaseDamaged, "database-damaged", Severity::Problem,
     "`quick_check` or a read reports damage (reads that meet the damaged pages fail; a component that is not "
     "stored may still be answered so)"},
    {FindingCode::TableMissing, "table-missing", Severity::Problem, "no table `ComponentId`"},
    {FindingCode::LookupColumnMissing, "lookup-column-missing", Severity::Problem, "no `Id` or `Version` column"},
    {FindingCode::DirtyFlagColumnMissing, "dirty-flag-column-missing", Severity::Problem,
     "no `DirtyFlag` column, so `versions` fails"},
    {FindingCode::RecordColumnMissing, "record-column-missing", Severity::Note,
     "a record column is missing and reads as empty text or 0"},
    {FindingCode::WalWithoutShmReadOnly, "wal-without-shm-read-only", Severity::Problem,
     "the `-wal` holds changes and there is no `-shm`, which the library may not create in the folder, so each "
     "of its reads fails"},
    {FindingCode::WalChangesWithoutShm, "wal-changes-without-shm", Severity::Note,
     "the `-wal` holds changes and there is no `-shm`: the library reads them (so does the tool, in a copy), "
     "and its read copies them into the database"},
    {FindingCode::IndexMissing, "index-missing", Severity::Warning, "no index serves lookups by `Id`"},
    {FindingCode::SudoDefaultBaseFolder, "sudo-default-base-folder", Severity::Warning,
     "run under `sudo` with root's default base folder"},
    {FindingCode::TimeStampMissing, "time-stamp-missing", Severity::Problem, "no `time.txt`"},
    {FindingCode::TimeStampInaccessible, "time-stamp-inaccessible", Severity::Problem,
     "`time.txt` cannot be looked at"},
    {FindingCode::TimeStampNotAFile, "time-stamp-not-a-file", Severity::Problem,
     "a FIFO, a device or a folder in its place"},
    {FindingCode::TimeStampUnreadable, "time-stamp-unreadable", Severity::Problem, "`time.txt` cannot be read"},
    {FindingCode::TimeStampRejected, "time-stamp-rejected", Severity::Problem,
     "the library does not read a time stamp from it (the message is the library's)"},
    {FindingCode::ProjectNameNotText, "project-name-not-text", Severity::Problem,
     "`projects` only: a folder name that is not text in the system's encoding, so that no key names it"},
};
// clang-format on

QString SeverityWord(Severity severity)
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // severity added later without a word of its own.
    switch (severity) {
    case Severity::Problem:
        return QStringLiteral("problem");
    case Severity::Warning:
        return QStringLiteral("warning");
    // Leaves the switch for the return below, which also serves a value outside the enum, so that
    // every path returns a word.
    case Severity::Note:
        break;
    }
    return QStringLiteral("note");
}

// Counted here because the header declares the table without a bound, so std::size cannot be
// applied to it elsewhere. The header's extern declarations also give both constants external
// linkage; a const at namespace scope would otherwise stay private to this file.
const std::size_t kFindingKindCount = std::size(kFindingKinds);

// The index is not range-checked, so the code must be a real enumerator: ProjectFolderMissing has
// the value 2 and gives the third row, "project-folder-missing". The reference points into a
// static table and stays valid for the whole run. The row's severity is only the usual one; a
// finding carries its own, which for HotJournal may be Problem where the row says Warning.
const FindingKind& KindOf(FindingCode code)
{
    // The rows are in the enum's order, which the tests check.
    return kFindingKinds[static_cast<std::size_t>(code)];
}

} // namespace orvolyt::tool
