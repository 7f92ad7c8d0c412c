/*
 * Feeds the local database service ids, project keys and time stamp files that could break SQL
 * quoting, list splitting, path building or text decoding, and expects exact answers or fixed
 * failure values. Where a test takes a FolderSnapshot, it does so after writing the project's
 * files, so a later difference comes from the service's calls. The time stamp contents run as a
 * parameterized suite, with one project folder to a case.
 */
#include "ReliabilitySupport.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QDir>
#include <QSqlDatabase>

#include <gtest/gtest.h>

#include <map>

using namespace orvolyt;
using namespace orvolyt::testing;

namespace {

using VersionMap = std::map<std::wstring, int>;

constexpr int kMegabyte = 1024 * 1024;

const std::wstring kSqlId = L"x'); DROP TABLE ComponentId;--";
const std::wstring kQuoteId = L"O'Brien \"Q\"";
const std::wstring kCommaId = L"a,b";
// The length is passed because the constructor that takes only a pointer stops at the NUL and
// would give "a", the id of a decoy row.
const std::wstring kNulId(L"a\0b", 3);
const std::wstring kEmojiId = L"\U0001F984";

// Ten digits do not divide 1048576, so the loop overshoots to 1048580 characters and substr cuts
// the id to the exact size, ending in "012345".
std::wstring megabyteId()
{
    std::wstring id;
    id.reserve(kMegabyte);
    while (id.size() < static_cast<std::size_t>(kMegabyte))
        id += L"0123456789";
    return id.substr(0, kMegabyte);
}

std::string utf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

// The ids above, the halves of "a,b" as decoys, and a 1 MB id, as rows.
std::string hostileRows()
{
    // The NUL id is jotogether from char(0) inside SQL, since SQLite stops reading a statement's
    // text at a NUL. Versions differ from row to row, so a lookup that lands on the wrong row
    // shows as a wrong number.
    return std::string(kComponentTable) + "INSERT INTO ComponentId(Id, Version, DirtyFlag) VALUES(" +
           SqlLiteral(utf8(kSqlId)) + ", 11, 0), (" + SqlLiteral(utf8(kQuoteId)) + ", 12, 0), (" +
           SqlLiteral(utf8(kCommaId)) + ", 13, 0), ('a' || char(0) || 'b', 14, 0), (" + SqlLiteral(utf8(kEmojiId)) +
           ", 15, 0), (" + SqlLiteral(utf8(megabyteId())) + ", 16, 0), ('a', 1, 0), ('b', 2, 0);";
}

// Six hostile ids and two decoys; it must change together with hostileRows(), because the final
// count proves that no row or table was dropped.
constexpr int kHostileRows = 8;

} // namespace

TEST(HostileInput, IdsThatLookLikeSqlOrHoldQuotesCommasNulsEmojiOrAMegabyteAreLookedUpExactly)
{
    const Project project(L"Hostile_Ids");
    project.writeDb(hostileRows());
    const FolderSnapshot snapshot(project.folder());
    OrvoLocalDbService* service = OrvoLocalDbService::Get();

    const std::pair<std::wstring, int> found[] = {{kSqlId, 11}, {kQuoteId, 12}, {kCommaId, 13},
                                                  {kNulId, 14}, {kEmojiId, 15}, {megabyteId(), 16}};
    for (const auto& [id, version] : found) {
        // Cut to 40 characters so that a failure does not print the whole megabyte id.
        SCOPED_TRACE(utf8(id.substr(0, 40)));
        const std::shared_ptr<IProjectComponent> newest = service->GetComponentOfMaxVersion(project.key(), id);
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->m_componentId, id);
        EXPECT_EQ(newest->m_version, version);
        EXPECT_TRUE(service->IsComponentSyncable(project.key(), id, version, true));
        // The version asked for equals the newest one stored, so version mode sees nothing to
        // sync.
        EXPECT_FALSE(service->IsComponentSyncable(project.key(), id, version, false));
    }
    // Near misses: SQL that would match rows if pasted into a statement, "a" plus a NUL that would
    // match the decoy "a" if cut there, the code point after kEmojiId, and the megabyte id with
    // one character more, which would match if ids were truncated.
    const std::wstring absent[] = {L"' OR 1=1 --", L"x') OR ('1'='1", std::wstring(L"a\0", 2), L"\U0001F985",
                                   megabyteId() + L"!"};
    for (const std::wstring& id : absent) {
        SCOPED_TRACE(utf8(id.substr(0, 40)));
        EXPECT_EQ(service->GetComponentOfMaxVersion(project.key(), id), nullptr);
        EXPECT_TRUE(service->IsComponentSyncable(project.key(), id, 0, false));
    }

    // Quoted entries double their inner single quotes, and the comma in 'a,b' does not split, so
    // the decoys "a" and "b" must be missing from the result. The last entry opens a quote that is
    // never closed and must add nothing.
    const std::wstring quotedList = L"'x''); DROP TABLE ComponentId;--', 'O''Brien \"Q\"', 'a,b', " + kNulId + L", " +
                                    kEmojiId + L"," + megabyteId() + L", ' OR 1=1 --";
    EXPECT_EQ(
        service->GetComponentsMaxVersion(project.key(), quotedList),
        (VersionMap{{kSqlId, 11}, {kQuoteId, 12}, {kCommaId, 13}, {kNulId, 14}, {kEmojiId, 15}, {megabyteId(), 16}}));
    // Unquoted, the comma separates.
    EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), L"a,b"), (VersionMap{{L"a", 1}, {L"b", 2}}));

    // Four characters a round make 262144 rounds, so the list names 524288 ids, of which two are
    // distinct, and ends in a comma with nothing after it.
    std::wstring repeated;
    while (repeated.size() < static_cast<std::size_t>(kMegabyte))
        repeated += L"a,b,";
    EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), repeated), (VersionMap{{L"a", 1}, {L"b", 2}}));
    EXPECT_EQ(service->GetComponentsMaxVersion(project.key(), std::wstring(kMegabyte, L',')), VersionMap{});
    EXPECT_FALSE(project.connectionOpen());

    snapshot.expectUnchanged();
    // Opened only after the snapshot check, so that nothing this handle does to the folder is put
    // down to the service.
    SqliteHandle db(project.dbPath());
    EXPECT_EQ(db.queryNumber("SELECT count(*) FROM ComponentId"), kHostileRows);
}

TEST(HostileInput, KeysThatLookLikeSqlOrHoldQuotesCommasOrEmojiNameTheirProject)
{
    // '?', '#' and '%' mean something in the URI the file is opened by.
    const std::wstring keys[] = {L"Hostile_" + kSqlId,  L"Hostile_" + kQuoteId,
                                 L"Hostile_a,b,c",      L"Hostile_\U0001F984 key \U0001F680",
                                 L"Hostile_?mode=ro#x", L"Hostile_%3F%23%25"};
    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    // Counts the keys really tried, so the test cannot pass by skipping them all. Where double
    // quotes and '?' are barred from names, four of the six remain, which is the minimum asked for
    // below.
    int tried = 0;
    for (const std::wstring& key : keys) {
        SCOPED_TRACE(utf8(key));
        // A key names its project's folder: one no folder may be named by
        // here (a quote or '?' on Windows) has no project to read.
        if (!NameAllowedHere(QString::fromStdWString(key)))
            continue;
        ++tried;
        const Project project(key);
        project.writeDb(std::string(kComponentTable) + "INSERT INTO ComponentId(Id, Version, DirtyFlag) "
                                                       "VALUES('A', 4, 0);");
        project.writeTimeStamp("77\r\n");
        const FolderSnapshot snapshot(project.folder());

        const std::shared_ptr<IProjectComponent> newest = service->GetComponentOfMaxVersion(key, L"A");
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->m_version, 4);
        EXPECT_EQ(service->GetComponentsMaxVersion(key, L"A"), (VersionMap{{L"A", 4}}));
        std::wstring error;
        EXPECT_EQ(service->GetLastSyncTimeStamp(key, error), 77);
        EXPECT_EQ(error, L"");
        // The connection stays registered under the unchanged key after the call, but closed.
        EXPECT_TRUE(QSqlDatabase::contains(QString::fromStdWString(key)));
        EXPECT_FALSE(project.connectionOpen());
        snapshot.expectUnchanged();
    }
    EXPECT_GE(tried, 4) << "keys left to try on this platform";
}

TEST(HostileInput, KeysNoFolderCanHaveGiveFailureResults)
{
    // The length 15 counts the NUL: eleven characters before it and three after.
    const std::wstring keys[] = {std::wstring(L"Hostile_nul\0key", 15), std::wstring(kMegabyte, L'k'),
                                 L"Hostile_missing/../../.."};
    OrvoLocalDbService* service = OrvoLocalDbService::Get();
    // Compared with the list afterwards instead of with an empty one, as other tests in the
    // process may have left connections registered.
    const QStringList before = QSqlDatabase::connectionNames();
    const QtMessageRecorder qtMessages;
    for (const std::wstring& key : keys) {
        SCOPED_TRACE(utf8(key.substr(0, 40)));
        EXPECT_EQ(service->GetComponentOfMaxVersion(key, L"A"), nullptr);
        EXPECT_EQ(service->GetComponentsMaxVersion(key, L"A"), VersionMap{});
        EXPECT_FALSE(service->IsComponentSyncable(key, L"A", 1, true));
        EXPECT_TRUE(service->IsComponentSyncable(key, L"A", 1, false));
        std::wstring error;
        EXPECT_EQ(service->GetLastSyncTimeStamp(key, error), -1);
        // With position 0, rfind can match only at the start, so this checks the prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(error.rfind(L"time stamp file not exist '", 0), 0u);
    }
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
    EXPECT_EQ(qtMessages.messages(), std::vector<std::string>{});
}

namespace {

// The content is head, then `unit` repeated to 50 MB when it is given, then
// tail: built only when the case runs, so the cases hold no large data.
struct HostileContent
{
    const char* name;
    QByteArray head;
    std::int64_t result;
    std::wstring error;
    QByteArray unit = {};
    QByteArray tail = {};

    QByteArray content() const
    {
        // The count is rounded down: "\r\n" is repeated 26214400 times for exactly 50 MB, while a
        // unit that does not divide evenly would end slightly short.
        return head + (unit.isEmpty() ? QByteArray() : unit.repeated(50 * kMegabyte / unit.size())) + tail;
    }
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside HostileContent;
// failures then show the case name instead of raw bytes.
void PrintTo(const HostileContent& c, std::ostream* os)
{
    *os << c.name;
}

class HostileTimeStamp : public ::testing::TestWithParam<HostileContent>
{
};

} // namespace

TEST_P(HostileTimeStamp, GivesTheNumberOrAClearFailure)
{
    const HostileContent& c = GetParam();
    const Project project(L"HostileTimeStamp_" + QString::fromLatin1(c.name).toStdWString());
    project.writeTimeStamp(c.content());
    const FolderSnapshot snapshot(project.folder());
    // Starts non-empty so that the successful cases prove the call clears an old error.
    std::wstring error = L"stale";
    EXPECT_EQ(OrvoLocalDbService::Get()->GetLastSyncTimeStamp(project.key(), error), c.result);
    EXPECT_EQ(error, c.error);
    snapshot.expectUnchanged();
}

// The first line with content decides: invalid bytes there fail even when a good 42 follows, while
// invalid bytes after a good stamp do no harm. The overlong case encodes '2' in two bytes, so a
// lenient decoder would wrongly read 42. The NUL cases pass their length, 5, because a plain
// literal would end at the NUL; \000 uses all three octal digits, which keeps the digit after it
// separate.
INSTANTIATE_TEST_SUITE_P(
    Content, HostileTimeStamp,
    ::testing::Values(HostileContent{"FiftyMegabytesAfterTheStamp", "42\r\n", 42, L"", "x"},
                      HostileContent{"FiftyMegabytesOfDigits", "", -1, kTimeStampParseError, "1"},
                      HostileContent{"FiftyMegabytesOfLineEnds", "", -1, kTimeStampNotFound, "\r\n"},
                      // Reading stops at 16 MiB: a stamp past that is never seen.
                      HostileContent{"FiftyMegabytesOfLineEndsThenTheStamp", "", -1, kTimeStampNotFound, "\r\n", "-9"},
                      HostileContent{"InvalidUtf8Line", "\xff\xfe\xfd\r\n42\r\n", -1, kTimeStampParseError},
                      HostileContent{"InvalidUtf8AfterTheStamp", "42\r\n\xff\xfe\xc0", 42, L""},
                      HostileContent{"OverlongEncodingInTheNumber", "4\xc0\xb2\r\n", -1, kTimeStampParseError},
                      HostileContent{"EncodedSurrogate", "\xed\xa0\x80\r\n", -1, kTimeStampParseError},
                      HostileContent{"TruncatedSequenceAtTheEnd", "42\xe2\x82", -1, kTimeStampParseError},
                      // The text ends at the first NUL byte, as Qt 5 decodes it.
                      HostileContent{"NulInTheNumber", QByteArray("4\0002\r\n", 5), 4, L""},
                      HostileContent{"NulFirst", QByteArray("\00042\r\n", 5), -1, kTimeStampNotFound}),
    RowName());

TEST(HostileInput, TimeStampPathThatIsAFolderCannotBeOpened)
{
    const Project project(L"Hostile_TimeStampFolder");
    // The path exists but is a folder, so the call gets past the "not exist" failure and must
    // report the one for opening.
    ASSERT_TRUE(QDir().mkpath(project.timeStampPath()));
    std::wstring error;
    EXPECT_EQ(OrvoLocalDbService::Get()->GetLastSyncTimeStamp(project.key(), error), -1);
    EXPECT_EQ(error, L"fail to open file '" + project.timeStampPath().toStdWString() + L"'");
}
