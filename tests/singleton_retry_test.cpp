/*
 * Checks, in a process with its own main, that a failed construction is not kept: the exception
 * reaches the caller of Get, the next Get constructs again, and later calls return that same
 * object.
 */
#include <OrvoLocalDbService.h>
#include <OrvoLytTools/PathUtilsStandIn.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

int g_calls = 0;

} // namespace

TEST(SingletonRetry, FailedConstructionReachesTheCallerAndTheNextGetRetries)
{
    orvolyt::standin::SetAppFolderFunction([]() -> std::wstring {
        // Counts attempts: 1 after the throw, 2 after the retry, and still 2 after the third Get.
        if (++g_calls == 1)
            throw std::runtime_error("host not ready");
        return L"/base";
    });

    EXPECT_THROW(orvolyt::OrvoLocalDbService::Get(), std::runtime_error);
    EXPECT_EQ(g_calls, 1);

    orvolyt::OrvoLocalDbService* service = orvolyt::OrvoLocalDbService::Get();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(orvolyt::OrvoLocalDbService::Get(), service);
    EXPECT_EQ(g_calls, 2);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
