#include "ValueConversion.h"

#include <limits>

namespace orvolyt::detail {

QString DecodeUtf8(const QByteArray& bytes)
{
    const auto nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

std::optional<std::int64_t> ParseInteger(const QString& text)
{
    // trimmed() strips every character QChar::isSpace accepts, as Qt 5 did.
    const QString number = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < number.size()) {
        const char16_t first = number.at(i).unicode();
        if (first == u'+' || first == u'-' || first == u'\u2212') {
            negative = first != u'+';
            ++i;
        }
    }
    if (i == number.size())
        return std::nullopt;

    // Accumulated as a negative number, so that the smallest value fits too.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < number.size(); ++i) {
        const char16_t c = number.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

namespace {

// Qt 5's qRound64, where it is defined: halves round towards positive infinity.
std::int64_t roundHalfUp(double d)
{
    if (d >= 0.0)
        return static_cast<std::int64_t>(d + 0.5);
    const auto below = static_cast<std::int64_t>(d - 1);
    return static_cast<std::int64_t>(d - static_cast<double>(below) + 0.5) + below;
}

} // namespace

int ToInt(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Also false for NaN; outside this range Qt 5's rounding was undefined.
        if (!(d >= -0x1p63 && d < 0x1p63))
            return 0;
        return static_cast<int>(roundHalfUp(d));
    }
    case QMetaType::QString:
        return static_cast<int>(ParseInteger(value.toString()).value_or(0));
    case QMetaType::LongLong:
        // What toInt gives, the low 32 bits, without its generic conversion:
        // SQLite hands every stored integer over as this type.
        return static_cast<int>(value.toLongLong());
    default:
        return value.toInt();
    }
}

} // namespace orvolyt::detail
