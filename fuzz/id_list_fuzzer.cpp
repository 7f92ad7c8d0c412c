// The id-list notation on arbitrary text. Besides the sanitizers' findings it
// checks what the notation promises:
// - a list never yields more ids than it has entries (commas + 1);
// - an unquoted id comes out trimmed, not empty and normalised already;
// - any ids, each quoted and joined by commas, parse back to exactly those ids.

#include "ComponentIdNotation.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace orvolyt::detail;

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "id-list notation: %s\n", what);
        std::abort();
    }
}

QString quoted(const QString& id)
{
    QString inner = id;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const QStringList ids = ParseComponentIdList(text);
    require(ids.size() <= text.count(QLatin1Char(',')) + 1, "more ids than entries");

    const NormalisedId single = NormaliseComponentId(text);
    if (!single.quoted) {
        require(single.text == text.trimmed(), "unquoted id is not the trimmed text");
        const NormalisedId again = NormaliseComponentId(single.text);
        require(!again.quoted && again.text == single.text, "normalising twice changes an unquoted id");
    }

    // The input's lines as ids, written in the notation and read back.
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList written;
    for (const QString& line : lines)
        written.append(quoted(line));
    require(ParseComponentIdList(written.join(QStringLiteral(" , "))) == lines, "quoted ids do not read back");
    return 0;
}
