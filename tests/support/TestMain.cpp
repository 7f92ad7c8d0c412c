// main() of the test binaries that reach the service, as gtest_main is
// GoogleTest's: Qt's SQL drivers need the application object, and the host
// stand-in's base folder and log record are in place before any test runs.

#include "TestEnvironment.h"
#include "TestPlatform.h"

#include <OrvoLocalDbService.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    // Place markers, URI delimiters, a backslash where it is no separator and
    // a trailing separator: every path test meets them.
    const QString base = orvolyt::testing::HostStyle(root.path() + QLatin1Char('/') +
                                                     orvolyt::testing::BaseFolderName() + QLatin1Char('/'));
    if (!QDir().mkpath(base))
        return 2;
    orvolyt::testing::InstallHostStandIn(base);
    // As a host does: the first Get() on the thread that lasts as long as the
    // process, before the tests' own threads call (and end).
    orvolyt::OrvoLocalDbService::Get();

    return RUN_ALL_TESTS();
}
