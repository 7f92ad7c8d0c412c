/*
 * Checks how typed component ids are read: NormaliseComponentId handles one id,
 * ParseComponentIdList a comma-separated list. Each test loops over a table of inputs and expected
 * results, with SCOPED_TRACE naming the input so that a failure shows which case broke.
 */
#include <ComponentIdNotation.h>

#include <gtest/gtest.h>

using orvolyt::detail::NormaliseComponentId;
using orvolyt::detail::ParseComponentIdList;

TEST(IdNotation, SingleIdIsTrimmedAndUnquoted)
{
    struct Case
    {
        QString id;
        QString text;
        bool quoted;
    };
    // Only space outside the quotes is trimmed, so " ' A ' " keeps its inner spaces. A lone or
    // mismatched quote is plain text and stays in the result.
    const Case cases[] = {
        {"A", "A", false},
        {"  A \t", "A", false},
        {"'A'", "A", true},
        {"\"A\"", "A", true},
        {" ' A ' ", " A ", true},
        {"'O''Brien'", "O'Brien", true},
        {"\"say \"\"hi\"\"\"", "say \"hi\"", true},
        {"'it\"s'", "it\"s", true},
        {"'a,b'", "a,b", true},
        {"''", "", true},
        {"'", "'", false},
        {"'A\"", "'A\"", false},
        {"A'B", "A'B", false},
        {"", "", false},
        {"x' OR '1'='1", "x' OR '1'='1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const auto normalised = NormaliseComponentId(c.id);
        EXPECT_EQ(normalised.text, c.text);
        EXPECT_EQ(normalised.quoted, c.quoted);
    }
}

TEST(IdNotation, ListSplitsAtCommasOutsideQuotes)
{
    struct Case
    {
        QString list;
        QStringList ids;
    };
    // A quote shields commas only when it starts an item, so x'y,z' splits in two. Blank items
    // vanish, but '' stays as an empty id; repeats are kept.
    const Case cases[] = {
        {"A,B,C", {"A", "B", "C"}},
        {" A , B ", {"A", "B"}},
        {"'a,b',c", {"a,b", "c"}},
        {"\"a,b\" , 'c,d'", {"a,b", "c,d"}},
        {"'O''Brien','x'", {"O'Brien", "x"}},
        {"'a'',b',c", {"a',b", "c"}},
        {"x'y,z'", {"x'y", "z'"}},
        {",,A,, ,B,", {"A", "B"}},
        {"'',A", {"", "A"}},
        {"", {}},
        {" ", {}},
        {"'unterminated, still one", {"'unterminated, still one"}},
        {"a'); DROP TABLE ComponentId; --", {"a'); DROP TABLE ComponentId; --"}},
        {"A,A", {"A", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        EXPECT_EQ(ParseComponentIdList(c.list), c.ids);
    }
}
