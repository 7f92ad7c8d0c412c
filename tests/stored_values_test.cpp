// Stored values read the same whichever Qt major version the library is built
// against. The expected values are what Qt 5's QVariant::toInt and
// QString::toLongLong give; Qt 6's own conversions differ in every case below
// marked "differs".

#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <string>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

// One stored version and the int the service must read from it. The value goes into the INSERT as
// it stands, so text brings its own quotes, and SQLite computes expressions such as char(160) ||
// '7'.
struct VersionCase
{
    const char* name;
    const char* value; // an SQL expression
    int expected;
};

// Reals round to the nearest integer with halves going up: -2.5 gives -2, -3.7 gives -4, and
// -2147483648.5 just reaches the smallest int. Integers that fit 64 bits then keep their low 32
// bits: 4294967297 is 2^32 + 1 and gives 1, and 9999999999 less twice 2^32 gives 1410065407. Reals
// outside 64 bits and unreadable text give 0.
const VersionCase kVersionCases[] = {
    {"real, half up", "2.5", 3},
    {"real, negative half up (differs)", "-2.5", -2},
    {"real, minus a half (differs)", "-0.5", 0},
    {"real, negative below a half", "-3.7", -4},
    {"real, below a half", "3.2", 3},
    {"real just beyond int (differs)", "-2147483648.5", std::numeric_limits<int>::min()},
    {"real beyond int keeps the low 32 bits", "4294967297.0", 1},
    {"real beyond 64 bits", "1e300", 0},
    {"infinite real", "9e999", 0},
    {"negative infinite real", "-9e999", 0},
    {"integer beyond int keeps the low 32 bits", "4294967297", 1},
    {"text beyond int keeps the low 32 bits", "'9999999999'", 1410065407},
    {"text with blanks", "' 7 '", 7},
    {"text after a no-break space (differs)", "char(160) || '7'", 7},
    {"text before an ideographic space (differs)", "'7' || char(12288)", 7},
    {"text with a minus sign U+2212 (differs)", "char(8722) || '7'", -7},
    {"text with a NUL after the digits (differs)", "'7' || char(0)", 0},
    {"text with a NUL inside (differs)", "'7' || char(0) || '1'", 0},
    {"text after a zero-width space", "char(8203) || '7'", 0},
    {"text with a decimal point", "'7.5'", 0},
};

// Columns without a declared type keep each value in the storage class it
// was written with: text that looks like a number stays text.
const std::string kUntypedTable =
    "CREATE TABLE ComponentId(Id TEXT, Version, DirtyFlag, Name, PublicCompId, CategoryCode);";

} // namespace

TEST(StoredValues, VersionsConvertAsQt5Did)
{
    std::string rows;
    std::wstring list;
    std::map<std::wstring, int> expected;
    // One pass builds the rows, the id list and the expected map, so V0, V1 and so on mean the
    // same case in all three. Each id has a single row, so choosing the highest version cannot
    // hide a wrong conversion.
    for (int i = 0; i < static_cast<int>(std::size(kVersionCases)); ++i) {
        const VersionCase& c = kVersionCases[i];
        const std::wstring id = L"V" + std::to_wstring(i);
        rows +=
            "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES('V" + std::to_string(i) + "', " + c.value + ", 0);";
        list += (i ? L"," : L"") + id;
        expected[id] = c.expected;
    }
    const Project project = ProjectWith(kUntypedTable + rows);

    for (int i = 0; i < static_cast<int>(std::size(kVersionCases)); ++i) {
        SCOPED_TRACE(kVersionCases[i].name);
        const auto component =
            OrvoLocalDbService::Get()->GetComponentOfMaxVersion(project.key(), L"V" + std::to_wstring(i));
        // A version that reads as 0 or as a negative number still belongs to a component that is
        // found.
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->m_version, kVersionCases[i].expected);
    }
    // The list query has to convert exactly as the single query does, so the same expectations
    // serve both.
    EXPECT_EQ(OrvoLocalDbService::Get()->GetComponentsMaxVersion(project.key(), list), expected);
}

TEST(StoredValues, DirtyFlagsConvertAsQt5Did)
{
    // Only a flag that reads as 2 withdraws its component.
    const Project project = ProjectWith(kUntypedTable + "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES"
                                                        "('real 1.5', 1, 1.5),"
                                                        "('real 2.5', 1, 2.5),"
                                                        "('no-break space', 1, char(160) || '2'),"
                                                        "('NUL after', 1, '2' || char(0)),"
                                                        "('text 2', 1, '2');");
    // 1.5 rounds to 2 and is withdrawn, while 2.5 rounds to 3 and stays. The no-break space is
    // skipped, so that flag is 2 as well; the NUL makes its text unreadable, which gives 0, so
    // that component stays.
    const std::map<std::wstring, int> expected = {{L"NUL after", 1}, {L"real 2.5", 1}};
    EXPECT_EQ(OrvoLocalDbService::Get()->GetComponentsMaxVersion(
                  project.key(), L"real 1.5, real 2.5, no-break space, NUL after, text 2"),
              expected);
}

TEST(StoredValues, TimeStampsParseAsQt5Did)
{
    // The failures here give -1 with an error text, the successes an empty text. The text ends at
    // the first NUL: "42", NUL, "17" gives 42, while a NUL with nothing or only a line end before
    // it counts as not found, not as a parse error. Those contents are written in hex because a
    // NUL would end an ordinary string literal on its way into a QByteArray. The smallest int64
    // needs its sign during parsing, as its digits alone exceed the largest int64 by one.
    const TimeStampCase cases[] = {
        {"no-break spaces around (differs)", u8"\u00A042\u00A0\r\n", 42, L""},
        {"ideographic space before (differs)", u8"\u300042", 42, L""},
        {"minus sign U+2212 (differs)", u8"\u221242", -42, L""},
        {"smallest int64 with U+2212 (differs)", u8"\u22129223372036854775808", INT64_MIN, L""},
        {"byte order mark", u8"\uFEFF42", 42, L""},
        {"text ends at a NUL", QByteArray::fromHex("3432003137"), 42, L""}, // "42", NUL, "17"
        {"NUL first (differs)", QByteArray::fromHex("003432"), -1, kTimeStampNotFound},
        {"NUL after a line end (differs)", QByteArray::fromHex("0d0a003432"), -1, kTimeStampNotFound},
        {"zero-width space before", u8"\u200B42", -1, kTimeStampParseError},
        {"two signs", u8"-\u221242", -1, kTimeStampParseError},
        {"sign alone", u8"\u2212", -1, kTimeStampParseError},
    };
    for (const TimeStampCase& c : cases)
        ExpectTimeStamp(c);
}
