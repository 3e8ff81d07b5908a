#include <gtest/gtest.h>

#include <vector>

#include "core/SeedGrid.h"

using quillon::CancelFlag;
using quillon::SeedGrid;

TEST(SeedGrid, TwoByTwoSource)
{
    const std::uint8_t source[] = {10, 20, 30, 40};
    std::vector<std::uint8_t> d(16, 0);
    CancelFlag cancel{0};
    ASSERT_TRUE(SeedGrid(source, 2, 2, 2, d.data(), 4, 4, 4, &cancel));
    const std::vector<std::uint8_t> expected = {10, 15, 20, 20, 20, 15, 30, 30,
                                                30, 35, 40, 40, 30, 35, 40, 40};
    EXPECT_EQ(d, expected);
}
