#include "ComponentIdNotation.h"

namespace orvolyt::detail {
namespace {

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"');
}

// Index one past the end of the entry that starts at `begin`: the next comma
// outside quotes, or the end of the list. An unterminated quote runs to the end.
int entryEnd(const QString& list, int begin)
{
    const int size = list.size();
    int i = begin;
    while (i < size && list.at(i).isSpace())
        ++i;
    if (i < size && isQuote(list.at(i))) {
        const QChar quote = list.at(i);
        for (++i; i < size; ++i) {
            if (list.at(i) != quote)
                continue;
            if (i + 1 < size && list.at(i + 1) == quote)
                ++i;
            else
                break;
        }
    }
    const int comma = list.indexOf(QLatin1Char(','), qMin(i, size));
    return comma < 0 ? size : comma;
}

} // namespace

NormalisedId NormaliseComponentId(const QString& id)
{
    const QString trimmed = id.trimmed();
    const int size = trimmed.size();
    if (size < 2 || !isQuote(trimmed.at(0)) || trimmed.at(size - 1) != trimmed.at(0))
        return {trimmed, false};
    const QString quote(trimmed.at(0));
    QString inner = trimmed.mid(1, size - 2);
    inner.replace(quote + quote, quote);
    return {inner, true};
}

QStringList ParseComponentIdList(const QString& list)
{
    QStringList ids;
    int begin = 0;
    while (begin <= list.size()) {
        const int end = entryEnd(list, begin);
        NormalisedId id = NormaliseComponentId(list.mid(begin, end - begin));
        if (id.quoted || !id.text.isEmpty())
            ids.append(id.text);
        begin = end + 1;
    }
    return ids;
}

} // namespace orvolyt::detail
