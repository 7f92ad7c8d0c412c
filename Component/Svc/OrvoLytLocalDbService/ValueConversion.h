#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace orvolyt::detail {

// The readers convert stored values as Qt 5 does, whichever Qt the library is
// built against: Qt 6 rounds negative halves away from zero and no longer
// accepts Unicode white space or U+2212 in numbers, and it decodes bytes past a
// NUL, so a file would otherwise read differently under the two.

// The text of a file's bytes as Qt 5's QString::fromUtf8(QByteArray) gave it:
// decoding stops at the first NUL byte.
QString DecodeUtf8(const QByteArray& bytes);

// A base-10 whole number as Qt 5's QString::toLongLong reads it: white space
// (any Unicode kind) around it ignored, one optional sign ('+', '-' or U+2212),
// ASCII digits only, within the signed 64-bit range. Nothing otherwise.
std::optional<std::int64_t> ParseInteger(const QString& text);

// QVariant::toInt as in Qt 5: a real rounds half up (-2.5 reads as -2), text
// reads as ParseInteger; a number outside the int range keeps its low 32 bits,
// a real outside the 64-bit range or not a number reads as 0. Anything else
// converts as QVariant converts it, failures as 0.
int ToInt(const QVariant& value);

} // namespace orvolyt::detail
