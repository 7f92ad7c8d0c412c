// The one rule by which the tool's text output shows text from a project:
// as it is, or, when it holds a character a terminal would act on, as a
// $'...' string that bash reads back as the same text; and the columns a
// terminal gives it, by which tables are padded.

#include "Utf8Forms.h"

#include <Quoted.h>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << text.toStdString();
}

namespace {

using namespace orvolyt::tool;
using tooltest::Utf8Pattern;

struct ShownCase
{
    const char* name;
    QString text;
    QString shown;
};

TEST(ShownText, ControlCharactersAreEscapedByOneRule)
{
    const ShownCase cases[] = {
        {"plain", QStringLiteral("Pump 100"), QStringLiteral("Pump 100")},
        {"quotes and backslashes stay when nothing else needs escaping", QStringLiteral("O'Brien C:\\x"),
         QStringLiteral("O'Brien C:\\x")},
        {"non-ASCII text stays", QString::fromUtf8(u8"Ventil \u00d8 \u6f22\u5b57 \U0001F680"),
         QString::fromUtf8(u8"Ventil \u00d8 \u6f22\u5b57 \U0001F680")},
        {"terminal escapes and a bell", QStringLiteral("\x1b[41mred\x1b]0;title\a"),
         QStringLiteral("$'\\e[41mred\\e]0;title\\a'")},
        {"line end and tab", QStringLiteral("two\nlines\tx\r"), QStringLiteral("$'two\\nlines\\tx\\r'")},
        {"a quote and a backslash beside a control character", QStringLiteral("O'B\\\n"),
         QStringLiteral("$'O\\'B\\\\\\n'")},
        {"NUL and DEL", QString(QChar(0)) + QStringLiteral("a\x7f"), QStringLiteral("$'\\x00a\\x7f'")},
        {"C1 control", QStringLiteral("a") + QChar(0x9b) + QStringLiteral("2J"), QStringLiteral("$'a\\u009b2J'")},
        // The ends of the ranges that are escaped, and what lies beside them.
        {"U+001F, the last C0 control", QStringLiteral("a\x1f"), QStringLiteral("$'a\\x1f'")},
        {"space and tilde stay", QStringLiteral(" ~"), QStringLiteral(" ~")},
        {"U+0080, the first C1 control", QStringLiteral("a") + QChar(0x80), QStringLiteral("$'a\\u0080'")},
        {"U+009F, the last C1 control", QStringLiteral("a") + QChar(0x9f), QStringLiteral("$'a\\u009f'")},
        {"U+00A0 stays", QStringLiteral("a") + QChar(0xa0), QStringLiteral("a") + QChar(0xa0)},
        {"bidirectional override", QStringLiteral("abc") + QChar(0x202e) + QStringLiteral("fed"),
         QStringLiteral("$'abc\\u202efed'")},
        {"line separator", QStringLiteral("a") + QChar(0x2028), QStringLiteral("$'a\\u2028'")},
        {"lone surrogate", QStringLiteral("a") + QChar(0xd800), QStringLiteral("$'a\\ud800'")},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Shown(c.text), c.shown);
        EXPECT_EQ(IsPlainText(c.text), c.shown == c.text);
        // In messages: single quotes around plain text, the same $'...' otherwise.
        EXPECT_EQ(Quoted(c.text), c.shown == c.text ? QLatin1Char('\'') + c.text + QLatin1Char('\'') : c.shown);
    }
}

// bash itself reads each escaped form back as the text it stands for.
TEST(ShownText, BashReadsTheEscapedFormBackAsTheSameText)
{
    QProcess probe;
    probe.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "no bash here";
    const QString texts[] = {
        QStringLiteral("\x1b[41mred\x1b]0;title\a"),
        QStringLiteral("O'B\\\n\t\r\v\f\b"),
        QStringLiteral("a\x7f\x01z"),
        QString::fromUtf8(u8"\u00dc") + QChar(0x9b) + QChar(0x202e) + QStringLiteral("x"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(Shown(text).toStdString());
        QProcess bash;
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"), QStringLiteral("printf %s ") + Shown(text) + QStringLiteral("")});
        ASSERT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()), text);
    }
}

TEST(ShownText, BytesThatAreNotTextShowEachBadByte)
{
    EXPECT_EQ(ShownBytes("caf\xc3\xa9"), QString::fromUtf8(u8"caf\u00e9"));
    EXPECT_EQ(ShownBytes("caf\xe9"), QStringLiteral("$'caf\\xe9'"));
    EXPECT_EQ(ShownBytes("\xc3\xa9\xff\n'"), QString::fromUtf8(u8"$'\u00e9\\xff\\n\\''"));
    // An overlong form is no character.
    EXPECT_EQ(ShownBytes("a\xc0\xaf"), QStringLiteral("$'a\\xc0\\xaf'"));

    // After a bad byte, each encoded length's lowest character is one (U+0080
    // escaped, as a C1 control), and the code point below it in as many bytes
    // is bytes; so are a lone continuation byte and a character cut off.
    const char32_t beyondTheBasicPlane = 0x10000;
    const struct
    {
        char32_t lowest;
        int length;
        QString shown;
        QString belowShown;
    } bounds[] = {
        {0x80, 2, QStringLiteral("\\u0080"), QStringLiteral("\\xc1\\xbf")},
        {0x800, 3, QString(QChar(0x800)), QStringLiteral("\\xe0\\x9f\\xbf")},
        {0x10000, 4, QString::fromUcs4(&beyondTheBasicPlane, 1), QStringLiteral("\\xf0\\x8f\\xbf\\xbf")},
    };
    for (const auto& b : bounds) {
        SCOPED_TRACE(b.length);
        EXPECT_EQ(ShownBytes("\xff" + Utf8Pattern(b.lowest, b.length)), "$'\\xff" + b.shown + "'");
        EXPECT_EQ(ShownBytes("\xff" + Utf8Pattern(b.lowest - 1, b.length)), "$'\\xff" + b.belowShown + "'");
    }
    EXPECT_EQ(ShownBytes("\xff~\x7f"), QStringLiteral("$'\\xff~\\x7f'"));
    EXPECT_EQ(ShownBytes("\xff\x80"), QStringLiteral("$'\\xff\\x80'"));
    EXPECT_EQ(ShownBytes("\xff" + Utf8Pattern(0x800, 3).left(2)), QStringLiteral("$'\\xff\\xe0\\xa0'"));
}

TEST(ShownText, DisplayWidthCountsWideCharactersTwiceAndMarksNotAtAll)
{
    struct WidthCase
    {
        QString text;
        int width;
    };
    const WidthCase cases[] = {
        {QStringLiteral("Pump"), 4},
        {QString::fromUtf8(u8"\u65e5\u672c\u8a9e"), 6},
        {QString::fromUtf8(u8"\ud55c\uae00"), 4},
        {QString::fromUtf8(u8"\uff21"), 2},
        {QString::fromUtf8(u8"e\u0301"), 1},
        {QString::fromUtf8(u8"\U0001F680x"), 3},
        {QString::fromUtf8(u8"\u00d8"), 1},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(DisplayWidth(c.text), c.width);
        EXPECT_EQ(DisplayWidth(PaddedTo(c.text, 8)), 8);
    }
}

TEST(ShownText, ALongListIsCutWithACount)
{
    QStringList ids;
    for (int i = 0; i < 1000; ++i)
        ids << QStringLiteral("component-%1").arg(i);
    const QString cut = ShortList(ids);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("component-0, component-1, "))) << cut.toStdString();
    const int shown = static_cast<int>(cut.count(QStringLiteral("component-")));
    EXPECT_TRUE(cut.endsWith(QString(QChar(0x2026)) + QStringLiteral(" and %1 more").arg(1000 - shown)))
        << cut.toStdString();
    EXPECT_LE(DisplayWidth(cut), 160);
    EXPECT_EQ(ShortList({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a, b"));
    EXPECT_EQ(ShortList({}), QString());
    // A short list stays whole even when the count would have needed room.
    EXPECT_EQ(ShortList(ids.mid(0, 3), 40), QStringLiteral("component-0, component-1, component-2"));
}

} // namespace
