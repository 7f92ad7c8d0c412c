#pragma once

// Ids as text, as both row sources need them: which conversions are exact,
// and the bytes a file stores a bound id as, the one rule by which a scan
// matches rows the way Id IN (...) does.

#include <QString>

#include <string>

namespace orvolyt::detail {

bool IsAscii(const QString& text);
bool IsAscii(const unsigned char* bytes, int size);
bool HasSurrogate(const QString& text);

// `text`'s UTF-16 code units, as Qt holds them, into `out`.
void AssignUtf16(std::u16string& out, const QString& text);

// How a file stores text, as PRAGMA encoding names it.
enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Unknown };

// The bytes a file of `encoding` stores `id` as when it is bound as text,
// into `bytes`: computed where the conversion is the standard one, and asked
// of SQLite (`asked(id, bytes)`, false on failure) for text with a surrogate,
// whose conversion of a lone surrogate is its own. False when asking fails.
template <typename Ask> bool StoredIdBytes(const QString& id, TextEncoding encoding, std::string& bytes, Ask asked)
{
    bytes.clear();
    if (encoding == TextEncoding::Utf8 && IsAscii(id)) {
        for (const QChar c : id)
            bytes += static_cast<char>(c.unicode());
        return true;
    }
    if (HasSurrogate(id))
        return asked(id, bytes);
    if (encoding == TextEncoding::Utf8) {
        const QByteArray utf8 = id.toUtf8();
        bytes.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        return true;
    }
    const bool little = encoding == TextEncoding::Utf16Le;
    for (const QChar c : id) {
        const auto low = static_cast<char>(c.unicode() & 0xff);
        const auto high = static_cast<char>(c.unicode() >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return true;
}

} // namespace orvolyt::detail
