// GetLastSyncTimeStamp on arbitrary time.txt content, through the public call
// and a real file. Besides the sanitizers' findings it checks the answer
// against the rule written out plainly: the text up to the first NUL byte,
// split at "\r\n", the first non-empty part read as a base-10 signed 64-bit
// number with blanks around it; -1 and one of the fixed messages otherwise.

#include <OrvoLocalDbService.h>
#include <OrvoLytTools/PathUtilsStandIn.h>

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
    {
        QFile file(*g_timeStampPath);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write time.txt");
        require(file.write(content) == content.size(), "cannot write time.txt");
    }

    std::wstring error = L"stale";
    const std::int64_t result = orvolyt::OrvoLocalDbService::Get()->GetLastSyncTimeStamp(kProject, error);

    const int nul = content.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? content : content.left(nul));
    const QStringList parts = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        require(result == -1 && error == L"time stamp not found", "a text without lines is not reported as such");
        return 0;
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
        return 0;
    }
    require(error.empty(), "success leaves an error text");
    require(result == *expected, "wrong time stamp");
    return 0;
}
