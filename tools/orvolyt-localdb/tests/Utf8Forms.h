#pragma once

// UTF-8's byte patterns for the tests of the tool's readings of bytes as text,
// also where the pattern is not valid UTF-8: a code point in more bytes than
// it needs (an overlong form), a surrogate, one past U+10FFFF.

#include <QByteArray>

namespace tooltest {

// `c` in `length` bytes (1 to 4) of UTF-8's pattern: a lead byte and
// continuation bytes of six bits each.
inline QByteArray Utf8Pattern(char32_t c, int length)
{
    if (length == 1)
        return QByteArray(1, static_cast<char>(c));
    static const unsigned char lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
    QByteArray bytes(length, '\0');
    for (int i = length - 1; i > 0; --i, c >>= 6)
        bytes[i] = static_cast<char>(0x80 | (c & 0x3f));
    bytes[0] = static_cast<char>(lead[length] | c);
    return bytes;
}

} // namespace tooltest
