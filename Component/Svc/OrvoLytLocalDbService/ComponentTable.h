#pragma once

// Table ComponentId as the readers read it: the record's columns, one table
// for every reader, the text of the statements, and the schema facts that
// say how Id IN (...) compares.
//
// Reading one more column is one more row of kRecordColumns: both row
// sources select, find and assign through it, and so do the tests' record
// comparison and the tool.

#include <OrvoLytCore/IProjectComponent.h>

#include <array>
#include <iterator>
#include <string>
#include <string_view>

namespace orvolyt::detail {

// A column a record is filled from: a text member or a number member.
struct RecordColumn
{
    const char* name;
    std::wstring IProjectComponent::*text;
    int IProjectComponent::*number;
};

// In the order they are assigned.
inline constexpr RecordColumn kRecordColumns[] = {
    {"Id", &IProjectComponent::m_componentId, nullptr},
    {"Version", nullptr, &IProjectComponent::m_version},
    {"Name", &IProjectComponent::m_name, nullptr},
    {"PublicCompId", &IProjectComponent::m_publicCompId, nullptr},
    {"CategoryCode", &IProjectComponent::m_categoryCode, nullptr},
};
inline constexpr int kRecordColumnCount = static_cast<int>(std::size(kRecordColumns));

// Where each record column stands among a statement's columns; -1 where the
// table lacks it (it then reads as empty text or 0).
using RecordColumnIndexes = std::array<int, kRecordColumnCount>;

// The first of `count` columns whose name matches, for each record column:
// how QSqlRecord::indexOf finds a field. `nameOf(column)` is asked once per
// column; `same(name, wanted)` compares it with a record column's name.
template <typename NameOf, typename Same> RecordColumnIndexes FindRecordColumns(int count, NameOf nameOf, Same same)
{
    RecordColumnIndexes indexes;
    indexes.fill(-1);
    int found = 0;
    for (int c = 0; c < count && found < kRecordColumnCount; ++c) {
        const auto name = nameOf(c);
        for (int i = 0; i < kRecordColumnCount; ++i) {
            if (indexes[i] < 0 && same(name, kRecordColumns[i].name)) {
                indexes[i] = c;
                ++found;
            }
        }
    }
    return indexes;
}

// Assigns every record column, in order: `text(column)` gives a wide string,
// `number(column)` an int, `column` being -1 for one the table lacks.
template <typename Text, typename Number>
void FillRecord(IProjectComponent& record, const RecordColumnIndexes& indexes, Text text, Number number)
{
    for (int i = 0; i < kRecordColumnCount; ++i) {
        const RecordColumn& column = kRecordColumns[i];
        if (column.text)
            record.*column.text = text(indexes[i]);
        else
            record.*column.number = number(indexes[i]);
    }
}

// Every statement names main.ComponentId: the file's table, also on a host's
// connection that holds a temporary table of that name.

// Every column of the newest row, as the record is defined: of rows sharing
// the greatest Version the one SQLite returns first for this very statement
// is taken, and naming fewer columns could let SQLite choose another index
// and so another of them. The record's columns are then found by name.
inline constexpr const char* kNewestRowSql =
    "SELECT * FROM main.ComponentId WHERE Id = ? ORDER BY Version DESC LIMIT 1";

// The three columns of a version list, of every row.
inline constexpr const char* kVersionColumns = "SELECT Id, Version, DirtyFlag FROM main.ComponentId";

// The three columns of every row whose Id is text, Id as the bytes the file
// stores it in: what Id IN (text, ...) compares where it compares by bytes.
inline constexpr const char* kTextIdVersionColumns =
    "SELECT CAST(Id AS BLOB), Version, DirtyFlag FROM main.ComponentId WHERE typeof(Id) = 'text'";

// The same with the rows whose Id is an integer, which under TEXT affinity
// compare as the text a cast gives (its digits, as Qt reads it too).
inline constexpr const char* kTextOrIntegerIdVersionColumns =
    "SELECT CAST(Id AS BLOB), Version, DirtyFlag FROM main.ComponentId WHERE typeof(Id) IN ('text', 'integer')";

// The same with reals as well, whose stored Id comes too: Qt reads a real
// otherwise than SQLite writes it (150 against 150.0). Only where a listed id
// could be a real's text, as that costs every row a column.
inline constexpr const char* kTextOrNumberIdVersionColumns =
    "SELECT CAST(Id AS BLOB), Version, DirtyFlag, CASE WHEN typeof(Id) = 'real' THEN Id END FROM main.ComponentId"
    " WHERE typeof(Id) IN ('text', 'integer', 'real')";

// kVersionColumns for the rows of `idCount` ids bound in Id IN (?, ...).
std::string VersionsSql(int idCount);

// SQLite's declared-type rules: the affinity of a column declared `declared`.
enum class Affinity { Integer, Text, Blob, Real, Numeric };
Affinity AffinityOf(std::string_view declared);

// Whether the column `column` of the table that the CREATE TABLE statement
// `createSql` (as sqlite_master keeps it) defines compares with the binary
// collation. False wherever that cannot be told for certain: a COLLATE in its
// definition other than BINARY, no such column, or text that is no CREATE
// TABLE of columns. A wrong "false" costs speed only.
bool ColumnCollationIsBinary(std::string_view createSql, std::string_view column);

} // namespace orvolyt::detail
