#include "ReliabilitySupport.h"
#include "TestEnvironment.h"
#include "TimeStampCalls.h"

#include <OrvoLocalDbService.h>
#include <TimeStampFile.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

using namespace orvolyt;
using namespace orvolyt::testing;
using namespace std::chrono_literals;

namespace {

// A 1 GiB file that costs no disk where the file system has holes: `head`,
// then bytes never written, which read as NUL bytes.
std::shared_ptr<void> makeSparse(const QString& path, const QByteArray& head)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.errorString().toStdString();
    EXPECT_EQ(file.write(head), head.size());
    EXPECT_TRUE(file.resize(kGiB)) << file.errorString().toStdString();
    return nullptr;
}

std::shared_ptr<void> makeSparseGigabyte(const QString& path)
{
    return makeSparse(path, QByteArray());
}

std::shared_ptr<void> makeSparseGigabyteAfterAStamp(const QString& path)
{
    return makeSparse(path, "42\r\n");
}

} // namespace

TEST_P(SpecialTimeStampFile, AnswersAtOnceWithinBoundedMemory)
{
    const StandIn& c = GetParam();
    const Project project(L"Special_" + QString::fromLatin1(c.name).toStdWString());
    const std::shared_ptr<void> held = c.make(prepareFolder(project));
    if (HasFailure())
        return;
    const int descriptors = OpenFileDescriptors();

    const Measured measured = measuredAnswer(project.key());
    ASSERT_TRUE(measured.answer);
    expectAnswer(project, *measured.answer, c.outcome, c.value);
    if (measured.peakGrowth) {
        RecordProperty("peak_growth_kib", static_cast<int>(*measured.peakGrowth / 1024));
        EXPECT_LT(*measured.peakGrowth, 64 * kMiB);
    }
    EXPECT_EQ(OpenFileDescriptors(), descriptors);
}

// The hole reads as NUL bytes, and the text ends at the first.
INSTANTIATE_TEST_SUITE_P(Sparse, SpecialTimeStampFile,
                         ::testing::Values(StandIn{"SparseGigabyte", makeSparseGigabyte, Outcome::NotFound},
                                           StandIn{"SparseGigabyteAfterAStamp", makeSparseGigabyteAfterAStamp,
                                                   Outcome::Value, 42}),
                         [](const ::testing::TestParamInfo<StandIn>& info) { return info.param.name; });

namespace {

// Regular files past the read limit: `unit` repeated to `size` bytes, then
// `tail`. Built only when the case runs.
struct LongFile
{
    const char* name;
    QByteArray unit;
    std::int64_t size;
    QByteArray tail;
    std::int64_t value;
    std::wstring error;
};

void PrintTo(const LongFile& c, std::ostream* os)
{
    *os << c.name;
}

class LongTimeStampFile : public ::testing::TestWithParam<LongFile>
{
};

} // namespace

// Read whole, these would cost the file's size three times over (bytes, then
// UTF-16 text); bounded, the text ends at the limit, whatever follows it.
TEST_P(LongTimeStampFile, ReadsAsIfTheTextEndedAtTheLimit)
{
    const LongFile& c = GetParam();
    const Project project(L"Long_" + QString::fromLatin1(c.name).toStdWString());
    project.writeTimeStamp(c.unit.repeated(static_cast<int>(c.size / c.unit.size())) + c.tail);
    if (HasFatalFailure())
        return;

    const Measured measured = measuredAnswer(project.key());
    ASSERT_TRUE(measured.answer);
    EXPECT_EQ(measured.answer->value, c.value);
    EXPECT_EQ(measured.answer->error, c.error);
    if (measured.peakGrowth) {
        RecordProperty("peak_growth_kib", static_cast<int>(*measured.peakGrowth / 1024));
        // Room for the limit's bytes and their text; a whole read of 40 MB needs 120.
        EXPECT_LT(*measured.peakGrowth, 96 * kMiB);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PastTheLimit, LongTimeStampFile,
    ::testing::Values(LongFile{"StampEndingAtTheLimit", "\r\n", detail::kTimeStampReadLimit - 2, "42", 42, L""},
                      LongFile{"StampJustPastTheLimit", "\r\n", detail::kTimeStampReadLimit, "42", -1, kNotFound},
                      LongFile{"StampCutByTheLimit", " ", detail::kTimeStampReadLimit - 1, "42", 4, L""},
                      LongFile{"FortyMegabytesOfBlanksBeforeTheStamp", " ", 40 * kMiB, "42\r\n", -1, kParseError},
                      LongFile{"FortyMegabytesOfLineEndsBeforeTheStamp", "\r\n", 40 * kMiB, "42\r\n", -1, kNotFound}),
    [](const ::testing::TestParamInfo<LongFile>& info) { return info.param.name; });
