#include <gtest/gtest.h>

#include "batch/OutputName.h"
#include "support/TestSupport.h"

using namespace quillon;

TEST(OutputName, GifBecomesPng)
{
    test::TempDir dir;
    EXPECT_EQ(ChooseOutputName(dir.Path(), wxFileName("/x/b.GIF"), 4).GetFullName(), "b - 4 1.png");
}
