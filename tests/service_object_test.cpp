#include "PrivateAccess.h"
#include "TestEnvironment.h"

#include <OrvoLocalDbService.h>

#include <gtest/gtest.h>

using namespace orvolyt;
using namespace orvolyt::testing;

TEST(ServiceObject, GetReturnsOneObjectAndAsksTheHostOnce)
{
    OrvoLocalDbService* first = OrvoLocalDbService::Get();
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(OrvoLocalDbService::Get(), first);
    EXPECT_EQ(AppFolderCalls(), 1);
}

TEST(ServiceObject, BaseFolderIsTheHostTextUnchanged)
{
    // The host text holds a backslash (on Windows its separators), place
    // markers and a trailing separator.
    const QString host = HostBaseFolder();
    ASSERT_TRUE(host.contains(QLatin1Char('\\')) && host.contains(QStringLiteral("%1")) &&
                (host.endsWith('/') || host.endsWith('\\')));
    EXPECT_EQ(BaseFolder(), host);
}
