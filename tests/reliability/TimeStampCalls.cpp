/*
 * Makes the time stamp call under a time limit, measures its peak memory and checks its answer
 * against an expected outcome. The measured call goes through the bounded one, so a call that
 * blocks yields an empty answer and a recorded failure.
 */
#include "TimeStampCalls.h"

#include "TestPlatform.h"

#include <QDir>
#include <QFile>

namespace orvolyt::testing {

using namespace std::chrono_literals;

std::optional<Answer> answerWithin(std::chrono::seconds guard, const std::wstring& key)
{
    // key is captured by value: after a timeout the thread may outlive the caller's string.
    return finishedWithin<Answer>(guard, [key] {
        Answer answer;
        answer.value = OrvoLocalDbService::Get()->GetLastSyncTimeStamp(key, answer.error);
        return answer;
    });
}

Measured measuredAnswer(const std::wstring& key)
{
    Measured measured;
    const bool measurable = WhyMissing(Feature::ResettablePeakMemory).empty();
    if (measurable) {
        EXPECT_TRUE(ResetPeakResident()) << "cannot reset the peak resident size";
    }
    // Read after the reset and before the call: 50 MiB here and a peak of 53 MiB give a growth of
    // 3 MiB.
    const std::int64_t before = ResidentBytes();
    measured.answer = answerWithin(20s, key);
    if (measurable)
        measured.peakGrowth = PeakResidentBytes() - before;
    return measured;
}

void expectAnswer(const Project& project, const Answer& answer, Outcome outcome, std::int64_t value)
{
    switch (outcome) {
    case Outcome::Value:
        EXPECT_EQ(answer.value, value);
        EXPECT_EQ(answer.error, L"");
        break;
    case Outcome::CannotOpen:
        EXPECT_EQ(answer.value, -1);
        EXPECT_EQ(answer.error, L"fail to open file '" + project.timeStampPath().toStdWString() + L"'");
        break;
    case Outcome::NotFound:
        EXPECT_EQ(answer.value, -1);
        EXPECT_EQ(answer.error, kNotFound);
        break;
    }
}

QString prepareFolder(const Project& project)
{
    EXPECT_TRUE(QDir().mkpath(project.folder() + QStringLiteral("/ProductLibrary")));
    const QString path = project.timeStampPath();
    // remove also returns false when nothing was there, so only a path that still exists fails.
    EXPECT_TRUE(QFile::remove(path) || !QFile::exists(path)) << path.toStdString();
    return path;
}

} // namespace orvolyt::testing
