// GetLastSyncTimeStamp on arbitrary time.txt content, through the public call
// and a real file. Besides the sanitizers' findings it checks the answer
// against the rule written out plainly on the whole content: the text up to
// the first NUL byte, split at "\r\n", the first non-empty part read as a
// base-10 signed 64-bit number with blanks around it; -1 and one of the fixed
// messages otherwise.
//
// The library reads the file in pieces and stops once the answer is decided,
// so inputs are also tried behind a filler that puts a piece boundary inside
// them: after the first "\r", inside the first multi-byte sequence, or in the
// middle.

#include <OrvoLocalDbService.h>
#include <OrvoLytTools/PathUtilsStandIn.h>
#include <TimeStampFile.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "time stamp: %s\n", what);
        std::abort();
    }
}

const std::wstring kProject = L"fuzz";
QString* g_timeStampPath = nullptr;

// The number's form as a pattern, its value by the standard library: blanks
// around it, one optional sign (U+2212 among them), ASCII digits, 64-bit range.
std::optional<std::int64_t> expectedNumber(const QString& line)
{
    static const QRegularExpression form(QStringLiteral("\\A[+\\-\\x{2212}]?[0-9]+\\z"));
    QString number = line.trimmed();
    if (!form.match(number).hasMatch())
        return std::nullopt;
    if (number.startsWith(QChar(0x2212)))
        number.replace(0, 1, QLatin1Char('-'));
    else if (number.startsWith(QLatin1Char('+')))
        number.remove(0, 1);
    const std::string ascii = number.toStdString();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

// Writes `content` as time.txt and checks the service's answer against the rule.
void check(const QByteArray& content)
{
    {
        QFile file(*g_timeStampPath);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write time.txt");
        require(file.write(content) == content.size(), "cannot write time.txt");
    }

    std::wstring error = L"stale";
    const std::int64_t result = orvolyt::OrvoLocalDbService::Get()->GetLastSyncTimeStamp(kProject, error);

    const auto nul = content.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? content : content.left(nul));
    const QStringList parts = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        require(result == -1 && error == L"time stamp not found", "a text without lines is not reported as such");
        return;
    }
    const std::optional<std::int64_t> expected = expectedNumber(parts.first());
#if QT_VERSION_MAJOR == 5
    // The rule above is the one Qt 5 applies; against Qt 5 it must agree with Qt itself.
    bool qtOk = false;
    const qlonglong qtValue = parts.first().toLongLong(&qtOk, 10);
    require(qtOk == expected.has_value() && (!qtOk || qtValue == *expected), "the rule differs from Qt 5's reading");
#endif
    if (!expected) {
        require(result == -1 && error == L"fail to parse time stamp to int64_t", "a bad number is not reported");
        return;
    }
    require(error.empty(), "success leaves an error text");
    require(result == *expected, "wrong time stamp");
}

// Where in `data` a piece boundary is most telling: after the first "\r",
// else after the first byte of a multi-byte sequence, else in the middle.
int boundaryOffset(const QByteArray& data)
{
    const auto carriageReturn = data.indexOf('\r');
    if (carriageReturn >= 0)
        return static_cast<int>(carriageReturn) + 1;
    for (int i = 0; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data.at(i)) >= 0xC0)
            return i + 1;
    }
    return static_cast<int>(data.size()) / 2;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir root;
    require(root.isValid(), "no temporary folder");
    const QString base = root.path() + QStringLiteral("/base");
    require(QDir().mkpath(base + QStringLiteral("/fuzz/ProductLibrary")), "cannot create the project folder");
    orvolyt::standin::SetAppFolderFunction([base] { return base.toStdWString(); });
    g_timeStampPath = new QString(base + QStringLiteral("/fuzz/ProductLibrary/time.txt"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<int>(size));
    check(content);
    // A 64 KiB filler costs as much as a few dozen short inputs: a quarter of
    // the inputs, by size, get it, so that the short ones keep their pace.
    if (size % 4 != 0)
        return 0;

    // Blanks keep a number a number, line ends make empty lines (an odd count
    // leaves a "\r" before the input), zeros make a long first line.
    const char* const fillers[] = {" ", "\r\n", "0"};
    const QByteArray filler(fillers[size / 4 % 3]);
    const int length = orvolyt::detail::kTimeStampChunk - boundaryOffset(content) % orvolyt::detail::kTimeStampChunk;
    check(filler.repeated(length / filler.size() + 1).left(length) + content);
    return 0;
}
