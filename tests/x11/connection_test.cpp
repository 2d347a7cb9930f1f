// The shared connection where there is no X server to reach.
#include <gtest/gtest.h>

#include "x11/connection.h"

#include <cstdlib>

namespace {

TEST(SharedConnection, IsNullWithoutADisplay)
{
    unsetenv("DISPLAY");
    EXPECT_EQ(x11::Connection::Shared(), nullptr);
}

TEST(SharedConnection, IsNullWhenTheDisplayCannotBeOpened)
{
    // A display number nothing listens on.
    setenv("DISPLAY", ":32123", 1);
    EXPECT_EQ(x11::Connection::Shared(), nullptr);
    unsetenv("DISPLAY");
}

}  // namespace
