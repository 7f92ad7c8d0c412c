#pragma once

// What the time stamp file tests of every platform share: a call bounded in
// time on a thread of its own, its peak memory where the platform can tell,
// and the answers expected of a project's time.txt.

#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace orvolyt::testing {

inline constexpr std::int64_t kMiB = 1024 * 1024;
inline constexpr std::int64_t kGiB = 1024 * kMiB;

inline const std::wstring kNotFound = L"time stamp not found";
inline const std::wstring kParseError = L"fail to parse time stamp to int64_t";

struct Answer
{
    std::int64_t value = 0;
    std::wstring error;
};

// Runs `work` on a thread of its own and waits at most `guard` for it, so that
// a call that blocks fails the test instead of hanging the run. A std::async
// future would wait for a blocked call when destroyed; this thread is left
// behind instead, owning what it uses.
template <typename Result>
std::optional<Result> finishedWithin(std::chrono::seconds guard, std::function<Result()> work)
{
    OrvoLocalDbService::Get();
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
    if (future.wait_for(guard) != std::future_status::ready) {
        ADD_FAILURE() << "no answer within " << guard.count() << " s: the call blocks";
        return std::nullopt;
    }
    return future.get();
}

// GetLastSyncTimeStamp for `key`, bounded by `guard`.
std::optional<Answer> answerWithin(std::chrono::seconds guard, const std::wstring& key);

// What one call costs beyond the memory already resident: the peak is set back
// to the resident size first, then read after the call. No growth where the
// platform cannot set its peak back.
struct Measured
{
    std::optional<Answer> answer;
    std::optional<std::int64_t> peakGrowth;
};

Measured measuredAnswer(const std::wstring& key);

// Expected from the call: a time stamp, or -1 with a message; CannotOpen is
// "fail to open file '" + path + "'".
enum class Outcome { Value, CannotOpen, NotFound };

// Checks `answer` against what is expected of `project`'s file.
void expectAnswer(const Project& project, const Answer& answer, Outcome outcome, std::int64_t value);

// Something standing where time.txt belongs, and what the call must answer.
// `make` puts it at the path (the folder exists) and returns what must stay
// alive while the call runs (or null).
struct StandIn
{
    const char* name;
    std::shared_ptr<void> (*make)(const QString& path);
    Outcome outcome;
    std::int64_t value = -1;
};

inline void PrintTo(const StandIn& c, std::ostream* os)
{
    *os << c.name;
}

// Whatever stands where time.txt belongs, the call answers at once and reads
// at most one bounded piece. Each platform's test file instantiates it with
// the special files it has.
class SpecialTimeStampFile : public ::testing::TestWithParam<StandIn>
{
};

// The path of `project`'s time.txt, with its folder made and nothing at the
// path (a FIFO left by an earlier run would block a test's own writes).
QString prepareFolder(const Project& project);

} // namespace orvolyt::testing
