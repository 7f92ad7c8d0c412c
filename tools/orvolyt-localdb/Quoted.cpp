/*
 * Turns arbitrary text into something a terminal can print without acting on it, and measures and
 * shortens it by columns. needsEscape decides whether text stays as it is, and escaped spells out
 * single characters once a $'...' string is needed. Both work on code points delivered by
 * forEachCodePoint, as does the width count behind padding and lists. Escaping comes first and
 * measuring second, because escapes change the width.
 */
#include "Quoted.h"

#include <QStringView>

namespace orvolyt::tool {
namespace {

// Backslash and apostrophe are absent here: they don't force the $'...' form, and are escaped only
// once something else has.
bool needsEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || (c >= 0xd800 && c <= 0xdfff);
}

QString hex(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
}

// One character inside $'...'.
QString escaped(char32_t c)
{
    switch (c) {
    case '\a':
        return QStringLiteral("\\a");
    case '\b':
        return QStringLiteral("\\b");
    case '\t':
        return QStringLiteral("\\t");
    case '\n':
        return QStringLiteral("\\n");
    case '\v':
        return QStringLiteral("\\v");
    case '\f':
        return QStringLiteral("\\f");
    case '\r':
        return QStringLiteral("\\r");
    case 0x1b:
        return QStringLiteral("\\e");
    case '\\':
        return QStringLiteral("\\\\");
    case '\'':
        return QStringLiteral("\\'");
    default:
        break;
    }
    // Always two digits, the most that bash reads after \x, so a following digit stays separate:
    // U+0001 and then "2" gives \x012.
    if (c < 0x20 || c == 0x7f)
        return QStringLiteral("\\x") + hex(c, 2);
    if (needsEscape(c))
        return QStringLiteral("\\u") + hex(c, 4);
    return QString::fromUcs4(&c, 1);
}

// The code points of `text`, a lone surrogate as itself.
template <typename Visit> void forEachCodePoint(const QString& text, Visit visit)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is visited once and both units are consumed: D83D DE00 arrives as U+1F600.
        // An unpaired half falls to the else branch, where needsEscape recognises it by its range.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            visit(static_cast<char32_t>(c.unicode()));
        }
    }
}

bool isWide(char32_t c)
{
    // East Asian Wide and Fullwidth blocks, and the emoji that terminals draw two columns wide.
    return (c >= 0x1100 && c <= 0x115f) || c == 0x2329 || c == 0x232a || (c >= 0x231a && c <= 0x231b) ||
           (c >= 0x23e9 && c <= 0x23ec) || (c >= 0x2e80 && c <= 0x303e) || (c >= 0x3041 && c <= 0x33ff) ||
           (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xa000 && c <= 0xa4cf) ||
           (c >= 0xa960 && c <= 0xa97f) || (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
           (c >= 0xfe10 && c <= 0xfe19) || (c >= 0xfe30 && c <= 0xfe6f) || (c >= 0xff00 && c <= 0xff60) ||
           (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x16fe0 && c <= 0x18aff) || (c >= 0x1b000 && c <= 0x1b2ff) ||
           (c >= 0x1f004 && c <= 0x1f004) || (c >= 0x1f0cf && c <= 0x1f0cf) || (c >= 0x1f18e && c <= 0x1f18e) ||
           (c >= 0x1f191 && c <= 0x1f19a) || (c >= 0x1f200 && c <= 0x1f251) || (c >= 0x1f300 && c <= 0x1f64f) ||
           (c >= 0x1f680 && c <= 0x1f6ff) || (c >= 0x1f7e0 && c <= 0x1f7eb) || (c >= 0x1f900 && c <= 0x1f9ff) ||
           (c >= 0x1fa70 && c <= 0x1faff) || (c >= 0x20000 && c <= 0x2fffd) || (c >= 0x30000 && c <= 0x3fffd);
}

int width(char32_t c)
{
    if (c == 0x200b || (c >= 0x200c && c <= 0x200f) || c == 0xfeff)
        return 0;
    // Checked before isWide because the wide ranges contain combining marks: U+302A lies within
    // 2E80 to 303E, yet takes no column.
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    return isWide(c) ? 2 : 1;
}

} // namespace

bool IsPlainText(const QString& text)
{
    bool plain = true;
    forEachCodePoint(text, [&plain](char32_t c) { plain = plain && !needsEscape(c); });
    return plain;
}

QString Shown(const QString& text)
{
    if (IsPlainText(text))
        return text;
    QString shown = QStringLiteral("$'");
    forEachCodePoint(text, [&shown](char32_t c) { shown += escaped(c); });
    return shown + QLatin1Char('\'');
}

QString ShownBytes(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    // Invalid bytes decode to U+FFFD, which encodes differently, so only valid UTF-8 survives the
    // round trip.
    if (text.toUtf8() == bytes)
        return Shown(text);
    // Byte by byte: a well-formed UTF-8 character as itself, any other byte as \xHH.
    QString shown = QStringLiteral("$'");
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (int i = 0; i < bytes.size();) {
        // The length promised by the lead byte, or 0 for a continuation byte or one that can't
        // start a character. In the bytes 61 E9 62, E9 promises three but only two remain, so the
        // result is $'a\xe9b'.
        int length = p[i] < 0x80             ? 1
                     : (p[i] & 0xe0) == 0xc0 ? 2
                     : (p[i] & 0xf0) == 0xe0 ? 3
                     : (p[i] & 0xf8) == 0xf0 ? 4
                                             : 0;
        if (length > 1 && i + length <= bytes.size()) {
            const QByteArray piece = bytes.mid(i, length);
            const QString decoded = QString::fromUtf8(piece);
            if (decoded.toUtf8() == piece && !decoded.contains(QChar::ReplacementCharacter)) {
                forEachCodePoint(decoded, [&shown](char32_t c) { shown += escaped(c); });
                i += length;
                continue;
            }
        }
        if (length == 1) {
            shown += escaped(p[i]);
        } else {
            shown += QStringLiteral("\\x") + hex(p[i], 2);
        }
        // Moves one byte only, so a valid character right after a broken sequence is still found.
        ++i;
    }
    return shown + QLatin1Char('\'');
}

// Meant for reading, not for pasting into a shell: an apostrophe inside plain text stays
// unescaped, unlike in ShellWord.
QString Quoted(const QString& text)
{
    if (!IsPlainText(text))
        return Shown(text);
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString ShellWord(const QString& text)
{
    if (!IsPlainText(text))
        return Shown(text);
    static const QString safe = QStringLiteral("-_./:,+=@%^");
    // An empty word must be quoted, or the shell would drop the argument.
    bool bare = !text.isEmpty();
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() || safe.contains(c)))
            bare = false;
    }
    if (bare)
        return text;
    QString word = text;
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped apostrophe
    // added and the quote opened again: it's becomes 'it'\''s'.
    word.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

int DisplayWidth(const QString& text)
{
    int columns = 0;
    forEachCodePoint(text, [&columns](char32_t c) { columns += width(c); });
    return columns;
}

QString PaddedTo(const QString& text, int columns)
{
    const int have = DisplayWidth(text);
    // Text that is already too wide is returned whole, not cut.
    return have >= columns ? text : text + QString(columns - have, QLatin1Char(' '));
}

QString ShortList(const QStringList& items, int columns, const QString& separator)
{
    const QString whole = items.join(separator);
    if (DisplayWidth(whole) <= columns)
        return whole;
    // Room is kept for ", … and N more".
    const QString count = separator + QChar(0x2026) + QStringLiteral(" and %1 more");
    QString text;
    for (int i = 0; i < items.size(); ++i) {
        const QString next = (i > 0 ? text + separator : QString()) + items.at(i);
        // The next item is taken only if the note about the rest still fits after it. With aaa,
        // bbb, ccc, ddd and 17 columns, "aaa, bbb" needs 8 + 14, so the result is "aaa, … and 3
        // more", exactly 17. The first item is taken whatever its width.
        if (i > 0 && DisplayWidth(next) + DisplayWidth(count.arg(items.size() - i - 1)) > columns)
            return text + count.arg(items.size() - i);
        text = next;
    }
    // Reached with a single item wider than the limit, which is returned uncut.
    return text;
}

} // namespace orvolyt::tool
