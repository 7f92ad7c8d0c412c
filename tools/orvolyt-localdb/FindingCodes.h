#pragma once

// The codes that `check` and `projects` give their findings: scripts match
// on them, so they stay from release to release while the messages may be
// reworded. One row each; the tool README's table is checked against this
// list by the tests.

#include <QString>

#include <cstddef>

namespace orvolyt::tool {

enum class FindingCode {
    DriverMissing,
    BaseFolderMissing,
    ProjectFolderMissing,
    LibraryFolderMissing,
    DatabaseMissing,
    DatabaseInaccessible,
    DatabaseNotAFile,
    DatabaseUnreadable,
    DatabaseEmpty,
    DatabaseNotSqlite,
    DatabaseLocked,
    DatabaseOpenFailed,
    HotJournal,
    CopyFailed,
    DatabaseDamaged,
    TableMissing,
    LookupColumnMissing,
    DirtyFlagColumnMissing,
    RecordColumnMissing,
    WalWithoutShmReadOnly,
    WalChangesWithoutShm,
    IndexMissing,
    SudoDefaultBaseFolder,
    TimeStampMissing,
    TimeStampInaccessible,
    TimeStampNotAFile,
    TimeStampUnreadable,
    TimeStampRejected,
    ProjectNameNotText,
};

enum class Severity { Note, Warning, Problem };

// As the text and the JSON name it: problem, warning or note.
QString SeverityWord(Severity severity);

struct FindingKind
{
    FindingCode code;
    const char* name;
    // As a finding of this code is usually given; a hot journal is a
    // problem where the library may not write beside it.
    Severity severity;
    // What was found, as the README's table says it.
    const char* found;
};

// Every code, in the README table's order.
extern const FindingKind kFindingKinds[];
extern const std::size_t kFindingKindCount;

const FindingKind& KindOf(FindingCode code);
inline QString CodeName(FindingCode code)
{
    return QLatin1String(KindOf(code).name);
}

} // namespace orvolyt::tool
