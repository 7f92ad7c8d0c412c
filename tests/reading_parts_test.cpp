// The reading layer's pure parts, each on its own: the fold of a version
// list, the listed ids' table and the schema facts read from a table's SQL. End to end they are reached only through
// fixtures whose rows happen to meet their edge cases; here each edge is
// built on purpose.

#include <ComponentTable.h>
#include <IdText.h>
#include <ListedBytes.h>
#include <VersionFold.h>

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using orvolyt::detail::Affinity;
using orvolyt::detail::AffinityOf;
using orvolyt::detail::AssignUtf16;
using orvolyt::detail::ColumnCollationIsBinary;
using orvolyt::detail::ListedBytes;
using orvolyt::detail::VersionFold;
using orvolyt::detail::VersionMap;

namespace {

struct Row
{
    QString id;
    int version;
    int dirtyFlag;
};

struct FoldCase
{
    const char* name;
    std::vector<Row> rows;
    VersionMap expected;
    // Where wchar_t holds UTF-16 (Windows) a lone surrogate stays as it is in
    // a wide string, so ids that widen alike elsewhere stay apart; empty: as `expected`.
    std::optional<VersionMap> expectedWhereWideIsUtf16 = std::nullopt;
};

void PrintTo(const FoldCase& c, std::ostream* out)
{
    *out << c.name;
}

QString units(std::initializer_list<char16_t> codes)
{
    QString text;
    for (const char16_t code : codes)
        text += QChar(code);
    return text;
}

const FoldCase kFoldCases[] = {
    {"newest of several, any order", {{"A", 1, 0}, {"A", 3, 0}, {"A", 2, 1}}, {{L"A", 3}}},
    {"versions compare signed", {{"A", -1, 0}, {"A", 0, 0}, {"B", -5, 0}}, {{L"A", 0}, {L"B", -5}}},
    {"withdrawing row after the newest", {{"A", 3, 0}, {"A", 1, 2}}, {}},
    {"withdrawing row before the newest", {{"A", 1, 2}, {"A", 3, 0}, {"B", 2, 0}}, {{L"B", 2}}},
    {"withdrawing row is the newest", {{"A", 9, 2}, {"A", 3, 0}}, {}},
    {"only 2 withdraws", {{"A", 4, 1}, {"A", 5, -2}, {"A", 6, 3}}, {{L"A", 6}}},
    {"the empty id is an id", {{"", 4, 0}, {"A", 1, 0}}, {{L"", 4}, {L"A", 1}}},
    {"case and prefixes stay apart", {{"a", 1, 0}, {"A", 2, 0}, {"A1", 3, 0}}, {{L"A", 2}, {L"A1", 3}, {L"a", 1}}},
    // Lone surrogates and U+FFFD widen to one wide string: one entry, the
    // greatest version among them, withdrawn if any of them is.
    {"ids that widen alike merge",
     {{units({u'x', 0xD800}), 5, 0}, {units({u'x', 0xDBFF}), 9, 0}, {units({u'x', 0xFFFD}), 7, 0}},
     {{std::wstring(L"x\xFFFD"), 9}},
     VersionMap{{units({u'x', 0xD800}).toStdWString(), 5},
                {units({u'x', 0xDBFF}).toStdWString(), 9},
                {units({u'x', 0xFFFD}).toStdWString(), 7}}},
    {"ids that widen alike are withdrawn together",
     {{units({u'x', 0xD800}), 5, 0}, {units({u'x', 0xDBFF}), 9, 2}, {units({u'x', 0xFFFD}), 7, 0}, {"y", 1, 0}},
     {{L"y", 1}},
     VersionMap{{units({u'x', 0xD800}).toStdWString(), 5}, {units({u'x', 0xFFFD}).toStdWString(), 7}, {L"y", 1}}},
};

class Fold : public ::testing::TestWithParam<FoldCase>
{
};

// Every row goes in once through add (a row folded by its text) and once
// through addListed (a row found among the listed ids), in both orders: the
// two ways in, and the order of the rows, change nothing.
TEST_P(Fold, GivesTheNewestVersionOfEveryIdThatNoRowWithdraws)
{
    const FoldCase& c = GetParam();
    const VersionMap& expected =
        sizeof(wchar_t) == 2 && c.expectedWhereWideIsUtf16 ? *c.expectedWhereWideIsUtf16 : c.expected;
    for (const bool reversed : {false, true}) {
        std::vector<Row> rows = c.rows;
        if (reversed)
            std::reverse(rows.begin(), rows.end());

        VersionFold byText;
        std::u16string id;
        for (const Row& row : rows) {
            AssignUtf16(id, row.id);
            byText.add(id, row.version, row.dirtyFlag);
        }
        EXPECT_EQ(byText.take(), expected) << (reversed ? "reversed" : "in order");

        // Listed: every distinct id a slot of its own; half the rows by text.
        std::vector<QString> listed;
        for (const Row& row : rows) {
            if (std::find(listed.begin(), listed.end(), row.id) == listed.end())
                listed.push_back(row.id);
        }
        VersionFold mixed;
        mixed.expectListed(static_cast<int>(listed.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            if (i % 2 == 0) {
                const int slot = static_cast<int>(std::find(listed.begin(), listed.end(), row.id) - listed.begin());
                mixed.addListed(slot, row.version, row.dirtyFlag,
                                [&](std::u16string& out) { AssignUtf16(out, row.id); });
            } else {
                AssignUtf16(id, row.id);
                mixed.add(id, row.version, row.dirtyFlag);
            }
        }
        EXPECT_EQ(mixed.rows(), static_cast<long long>(rows.size()));
        EXPECT_EQ(mixed.take(), expected) << (reversed ? "reversed, mixed" : "in order, mixed");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Fold, ::testing::ValuesIn(kFoldCases), [](const auto& info) {
    std::string name;
    bool upper = true;
    for (const char c : std::string(info.param.name)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
});

// A listed id's slot is asked once however many rows it has.
TEST(Fold, ReadsAListedIdOnce)
{
    VersionFold fold;
    fold.expectListed(2);
    int asked = 0;
    for (int version = 1; version <= 5; ++version) {
        fold.addListed(1, version, 0, [&](std::u16string& out) {
            ++asked;
            AssignUtf16(out, QStringLiteral("B"));
        });
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fold.take(), (VersionMap{{L"B", 5}}));
}

std::size_t hashOf(const std::string& bytes)
{
    return std::hash<std::string_view>()(bytes);
}

// Runs `find` on another thread and fails the whole binary if it does not
// return within a bound: a table without an empty slot probes forever.
int findWithin(const ListedBytes& table, const std::string& bytes)
{
    auto answer = std::async(std::launch::async, [&] { return table.find(bytes); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "ListedBytes::find('%s') did not return within 10 s: the table has no empty slot\n",
                     bytes.c_str());
        std::_Exit(1);
    }
    return answer.get();
}

TEST(ListedBytes, FindsEveryListedIdAndNothingElse)
{
    // Sizes at and around powers of two: a table sized to the id count has
    // no empty slot left for a miss to stop at.
    for (const int count : {0, 1, 7, 8, 15, 16, 17, 31, 32, 33, 1000, 1024}) {
        SCOPED_TRACE(count);
        ListedBytes table;
        for (int i = 0; i < count; ++i)
            table.add("id-" + std::to_string(i));
        table.seal();
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(findWithin(table, "id-" + std::to_string(i)), i);
        EXPECT_EQ(findWithin(table, "unlisted"), -1);
        EXPECT_EQ(findWithin(table, ""), -1);
        EXPECT_EQ(findWithin(table, "id-" + std::to_string(count)), -1);
    }
}

TEST(ListedBytes, EqualBytesAndTheEmptyId)
{
    ListedBytes table;
    table.add("A");
    table.add("");
    table.add("A");
    table.add("a");
    table.seal();
    // Ids with the same bytes match the same rows: the first one serves.
    EXPECT_EQ(table.find("A"), 0);
    EXPECT_EQ(table.find(""), 1);
    EXPECT_EQ(table.find("a"), 3);
    EXPECT_EQ(table.find(std::string("A\0", 2)), -1);
    EXPECT_EQ(ListedBytes().find("A"), -1);
}

// Two ids whose hashes agree in the part a slot keeps, found by trying, and
// ids that start their probe at the same slot: each still finds itself.
TEST(ListedBytes, IdsWhoseHashesMeetStayApart)
{
    std::unordered_map<std::uint32_t, std::string> seen;
    std::string first;
    std::string second;
    for (int i = 0; second.empty() && i < 4'000'000; ++i) {
        const std::string id = "t" + std::to_string(i);
        const auto [it, inserted] = seen.emplace(ListedBytes::TagOf(hashOf(id)), id);
        if (!inserted) {
            first = it->second;
            second = id;
        }
    }
    ASSERT_FALSE(second.empty()) << "no two ids with the same tag among the ids tried";
    ASSERT_EQ(ListedBytes::TagOf(hashOf(first)), ListedBytes::TagOf(hashOf(second)));

    // With 16 ids the table has 32 slots: ids of the same hash modulo 32 share a start.
    std::vector<std::string> sameStart;
    for (int i = 0; sameStart.size() < 6; ++i) {
        const std::string id = "s" + std::to_string(i);
        if ((hashOf(id) & 31) == 5)
            sameStart.push_back(id);
    }

    ListedBytes table;
    std::vector<std::string> ids = {first, second};
    ids.insert(ids.end(), sameStart.begin(), sameStart.end());
    for (int i = 0; ids.size() < 16; ++i)
        ids.push_back("f" + std::to_string(i));
    for (const std::string& id : ids)
        table.add(id);
    table.seal();
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(findWithin(table, ids[i]), static_cast<int>(i)) << ids[i];
    // An unlisted id that starts its probe among them.
    for (int i = 0;; ++i) {
        const std::string id = "u" + std::to_string(i);
        if ((hashOf(id) & 31) == 5) {
            EXPECT_EQ(findWithin(table, id), -1);
            break;
        }
    }
}

// Two ids of one length whose hashes agree in the kept part and in the bits
// that pick the first slot of tables of 16 and of 32 slots: only their bytes
// tell them apart, and a table that lists one of them must not find the other.
TEST(ListedBytes, IdsOfOneLengthMeetingInOneSlotStayApart)
{
    const auto idOf = [](int i) {
        std::string id = std::to_string(i);
        return "c" + std::string(8 - id.size(), '0') + id;
    };
    std::unordered_map<std::uint64_t, int> seen;
    std::string first;
    std::string second;
    for (int i = 0; second.empty() && i < 16'000'000; ++i) {
        const std::string id = idOf(i);
        const std::size_t hash = hashOf(id);
        const std::uint64_t meeting = (std::uint64_t{ListedBytes::TagOf(hash)} << 5) | (hash & 31);
        const auto [it, inserted] = seen.emplace(meeting, i);
        if (!inserted) {
            first = idOf(it->second);
            second = id;
        }
    }
    ASSERT_FALSE(second.empty()) << "no two ids meeting in a slot among the ids tried";
    ASSERT_EQ(first.size(), second.size());
    ASSERT_EQ(ListedBytes::TagOf(hashOf(first)), ListedBytes::TagOf(hashOf(second)));
    ASSERT_EQ(hashOf(first) & 31, hashOf(second) & 31);

    // Tables of 1, 2 and 8 ids have 16 slots; of 9 ids, 32.
    for (const int fillers : {0, 7}) {
        SCOPED_TRACE(fillers);
        ListedBytes onlyFirst;
        ListedBytes both;
        onlyFirst.add(first);
        both.add(first);
        both.add(second);
        for (int i = 0; i < fillers; ++i) {
            onlyFirst.add("f" + std::to_string(i));
            both.add("f" + std::to_string(i));
        }
        onlyFirst.seal();
        both.seal();
        EXPECT_EQ(findWithin(onlyFirst, first), 0);
        EXPECT_EQ(findWithin(onlyFirst, second), -1);
        EXPECT_EQ(findWithin(both, first), 0);
        EXPECT_EQ(findWithin(both, second), 1);
    }
}

// Id's collation from the statement sqlite_master keeps: "true" only where
// no clause can give Id another one; anything not understood is "false".
TEST(SchemaFacts, IdCollationFromTheTablesSql)
{
    const struct
    {
        const char* sql;
        bool binary;
    } cases[] = {
        {"CREATE TABLE ComponentId(Id TEXT, Version INTEGER)", true},
        {"CREATE TABLE ComponentId(Version INTEGER, id)", true},
        {"CREATE TABLE ComponentId(Id TEXT COLLATE BINARY, Version)", true},
        {"CREATE TABLE ComponentId(Id TEXT collate \"binary\", Version)", true},
        {"CREATE TABLE ComponentId(Id TEXT COLLATE NOCASE, Version)", false},
        {"CREATE TABLE ComponentId(Id TEXT COLLATE RTRIM)", false},
        {"CREATE TABLE ComponentId(Id TEXT COLLATE BINARY COLLATE NOCASE)", false},
        {"CREATE TABLE ComponentId(Id TEXT COLLATE)", false},
        {"CREATE TABLE ComponentId(\"Id\" TEXT COLLATE mine)", false},
        {"CREATE TABLE ComponentId([ID] TEXT COLLATE NOCASE)", false},
        {"CREATE TABLE ComponentId(`iD` VARCHAR(10, 2) COLLATE NOCASE)", false},
        {"CREATE TABLE ComponentId('Id' TEXT COLLATE NOCASE)", false},
        // Other columns' and constraints' collations are theirs.
        {"CREATE TABLE ComponentId(Name TEXT COLLATE NOCASE, Id TEXT, UNIQUE(Id COLLATE NOCASE))", true},
        {"CREATE TABLE ComponentId(\"Id x\" TEXT COLLATE NOCASE, Id TEXT)", true},
        // Commas, parentheses and the word inside comments, strings and checks.
        {"CREATE TABLE ComponentId(Id TEXT /* , x COLLATE NOCASE */, Version)", true},
        {"CREATE TABLE ComponentId(Id TEXT -- COLLATE NOCASE\n, Version)", true},
        {"CREATE TABLE ComponentId(Id TEXT DEFAULT ',)' COLLATE NOCASE)", false},
        {"CREATE TABLE ComponentId(Id TEXT CHECK (length(Id, ')') > 0) COLLATE NOCASE)", false},
        {"CREATE TABLE ComponentId(Id TEXT CHECK (Id <> 'x' COLLATE NOCASE))", false},
        {"CREATE TEMP TABLE IF NOT EXISTS main.\"ComponentId\"(Id TEXT)", true},
        // No such column, no definitions, not a table, unterminated quotes.
        {"CREATE TABLE ComponentId(Ident TEXT, Version)", false},
        {"CREATE TABLE ComponentId AS SELECT 'a' AS Id", false},
        {"CREATE VIRTUAL TABLE ComponentId USING fts5(Id)", false},
        {"CREATE VIEW ComponentId AS SELECT 1 AS Id", false},
        {"CREATE TABLE ComponentId(Id TEXT DEFAULT 'x", false},
        {"CREATE TABLE ComponentId(Id TEXT", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColumnCollationIsBinary(c.sql, "Id"), c.binary) << c.sql;
}

TEST(SchemaFacts, AffinityOfDeclaredTypes)
{
    const std::pair<const char*, Affinity> cases[] = {
        {"TEXT", Affinity::Text},       {"varchar(40)", Affinity::Text}, {"CLOB", Affinity::Text},
        {"", Affinity::Blob},           {"BLOB", Affinity::Blob},        {"INTEGER", Affinity::Integer},
        {"CHARINT", Affinity::Integer}, {"POINT", Affinity::Integer},    {"REAL", Affinity::Real},
        {"floating", Affinity::Real},   {"NUMERIC", Affinity::Numeric},  {"ANY", Affinity::Numeric},
        {"STRING", Affinity::Numeric},  {"BLOBTEXT", Affinity::Text},
    };
    for (const auto& [declared, affinity] : cases)
        EXPECT_EQ(AffinityOf(declared), affinity) << declared;
}

} // namespace
