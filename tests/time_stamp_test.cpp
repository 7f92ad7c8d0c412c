/*
 * Checks what the service makes of a project's time stamp file: a number with an empty error text,
 * or -1 with a message. Tables of file contents go through ExpectTimeStamp. The later tests set up
 * the project's path themselves and call readTimeStamp, because they need a file longer than a
 * read piece, no file at all, or a path that cannot be opened as a file.
 */
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>
#include <TimeStampFile.h>

#include <QDir>

#include <gtest/gtest.h>

#include <cstdint>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

std::int64_t readTimeStamp(const Project& project, std::wstring& error)
{
    return OrvoLocalDbService::Get()->GetLastSyncTimeStamp(project.key(), error);
}

} // namespace

TEST(TimeStamp, ContentGivesNumberOrMessage)
{
    // Since -1 is also a number a file can hold, the error text is compared in each case: "stored
    // -1" expects -1 with no error, while "not a number" expects the same -1 with the parse error.
    // Content after the first line that is not empty has no effect, so "42\r\n17\r\n" gives 42.
    const TimeStampCase cases[] = {
        {"line with CRLF", "42\r\n", 42, L""},
        {"line without end", "42", 42, L""},
        {"first line only", "42\r\n17\r\n", 42, L""},
        {"empty lines skipped", "\r\n\r\n42", 42, L""},
        {"empty file", "", -1, kTimeStampNotFound},
        {"only line ends", "\r\n\r\n\r\n", -1, kTimeStampNotFound},
        {"blanks around", "  42  ", 42, L""},
        {"bare line feed after", "42\n", 42, L""},
        {"bare line feed inside one line", "42\n17", -1, kTimeStampParseError},
        {"bare carriage return inside one line", "42\r17\r\n", -1, kTimeStampParseError},
        {"plus sign", "+42", 42, L""},
        {"decimal point", "4.2", -1, kTimeStampParseError},
        {"exponent", "4e2", -1, kTimeStampParseError},
        {"radix prefix", "0x2A", -1, kTimeStampParseError},
        {"group separator", "1,000", -1, kTimeStampParseError},
        {"largest int64", "9223372036854775807\r\n", INT64_MAX, L""},
        {"one beyond int64", "9223372036854775808", -1, kTimeStampParseError},
        {"smallest int64", "-9223372036854775808", INT64_MIN, L""},
        // One past either end by the last digit alone, where a bound checked
        // one digit late would wrap around.
        {"one past int64 by the last digit", "9223372036854775809", -1, kTimeStampParseError},
        {"one below int64 by the last digit", "-9223372036854775809", -1, kTimeStampParseError},
        {"stored -1", "-1\r\n", -1, L""},
        {"invalid UTF-8",
         "\xff\xfe"
         "42",
         -1, kTimeStampParseError},
        {"not a number", "yesterday", -1, kTimeStampParseError},
        // Qt drops a byte order mark at the start only, so this first line is empty.
        {"byte order mark then a line end", "\xef\xbb\xbf\r\n42", 42, L""},
        {"byte order mark after a line", "\r\n\xef\xbb\xbf\r\n42", -1, kTimeStampParseError},
    };
    for (const TimeStampCase& c : cases)
        ExpectTimeStamp(c);
}

TEST(TimeStamp, ContentAcrossReadPiecesReadsAsAWhole)
{
    // The file is read in pieces: `filler` fills the first one up to `offset`
    // bytes before its end, so that `after` straddles the boundary.
    struct Case
    {
        const char* name;
        char filler;
        int offset;
        QByteArray after;
        std::int64_t expected;
        std::wstring error;
    };
    // The offset says how many bytes of `after` still fit into the first piece. With 3, "42\r"
    // ends that piece and "\n17" begins the next, so the line end has to be recognised across the
    // two. With 0, blanks alone fill the piece; a line of blanks is not an empty line, so it is an
    // error and the 42 below it is not reached.
    const Case cases[] = {
        {"number split", ' ', 1, "42\r\n", 42, L""},
        {"carriage return last, line feed first", ' ', 3, "42\r\n17", 42, L""},
        {"bare carriage return last", ' ', 3, "42\r17\r\n", -1, kTimeStampParseError},
        {"line end just before the boundary", ' ', 4, "42\r\nxyz", 42, L""},
        {"minus sign U+2212 split", ' ', 2, u8"\u221242\r\n", -42, L""},
        {"invalid UTF-8 split", ' ', 1, QByteArray("\xe2\x88") + "42\r\n", -1, kTimeStampParseError},
        {"NUL first in the next piece", ' ', 1, QByteArray("4\0002", 3), 4, L""},
        {"leading zeros across the boundary", '0', 1, "42", 42, L""},
        {"blank line filling the piece", ' ', 0, "\r\n42", -1, kTimeStampParseError},
    };
    for (const Case& c : cases)
        ExpectTimeStamp(
            {c.name, QByteArray(detail::kTimeStampChunk - c.offset, c.filler) + c.after, c.expected, c.error});
}

TEST(TimeStamp, EmptyLinesFillingAPieceAreSkipped)
{
    // The line end is two bytes long, so this many of them fill two whole pieces before the number
    // comes. A reader that gave up after a piece without a number would report it as not found.
    const Project project(L"TimeStamp_EmptyLinesPiece");
    project.writeTimeStamp(QByteArray("\r\n").repeated(detail::kTimeStampChunk) + "42\r\n");
    std::wstring error;
    EXPECT_EQ(readTimeStamp(project, error), 42);
    EXPECT_EQ(error, L"");
}

TEST(TimeStamp, MissingFileNamesTheFullPath)
{
    const Project project(L"TimeStamp_NoProjectFolder");
    std::wstring error;
    EXPECT_EQ(readTimeStamp(project, error), -1);
    EXPECT_EQ(error, L"time stamp file not exist '" + project.timeStampPath().toStdWString() + L"'");
    // Asking for the time stamp must not create the project's folder as a side effect.
    EXPECT_FALSE(QDir(project.folder()).exists());
}

TEST(TimeStamp, FileThatCannotBeOpenedNamesThePath)
{
    // A folder stands where the file should be, so the path exists but cannot be opened as a file.
    // Without it the call would end in the "not exist" message instead.
    const Project project(L"TimeStamp_Directory");
    ASSERT_TRUE(QDir().mkpath(project.timeStampPath()));
    std::wstring error;
    EXPECT_EQ(readTimeStamp(project, error), -1);
    EXPECT_EQ(error, L"fail to open file '" + project.timeStampPath().toStdWString() + L"'");
}
