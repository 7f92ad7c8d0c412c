// main() of the test binaries that need Qt's application object and nothing
// of the host: the tool's process tests, and the singleton test that must
// start from nothing.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
