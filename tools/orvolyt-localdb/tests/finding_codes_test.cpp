// The finding codes scripts may rely on: one list in the tool, and the
// README's table, which must say the same, row for row.

#include <FindingCodes.h>

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using orvolyt::tool::FindingKind;
using orvolyt::tool::kFindingKindCount;
using orvolyt::tool::kFindingKinds;
using orvolyt::tool::KindOf;
using orvolyt::tool::SeverityWord;

TEST(FindingCodes, EachCodeHasOneRowInTheEnumsOrder)
{
    QSet<QString> names;
    for (std::size_t i = 0; i < kFindingKindCount; ++i) {
        const FindingKind& kind = kFindingKinds[i];
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(&KindOf(kind.code), &kind) << "KindOf indexes the list by the enum";
        EXPECT_FALSE(names.contains(QLatin1String(kind.name)));
        names.insert(QLatin1String(kind.name));
    }
}

TEST(FindingCodes, TheReadmeTableSaysWhatTheListSays)
{
    QFile readme(QStringLiteral(ORVOLYT_TOOL_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << ORVOLYT_TOOL_README;
    // The table's rows: from its header to the first line that is no row.
    QStringList rows;
    bool inTable = false;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        if (line == QLatin1String("| code | severity | found |"))
            inTable = true;
        else if (inTable && !line.startsWith(QLatin1Char('|')))
            break;
        else if (inTable && line.startsWith(QLatin1String("| `")))
            rows << line;
    }
    ASSERT_TRUE(inTable) << "no table of finding codes in " << ORVOLYT_TOOL_README;
    QStringList listed;
    for (std::size_t i = 0; i < kFindingKindCount; ++i) {
        const FindingKind& kind = kFindingKinds[i];
        listed << QStringLiteral("| `%1` | %2 | %3 |")
                      .arg(QLatin1String(kind.name), SeverityWord(kind.severity), QString::fromUtf8(kind.found));
    }
    EXPECT_EQ(rows.join(QLatin1Char('\n')).toStdString(), listed.join(QLatin1Char('\n')).toStdString());
}

} // namespace
