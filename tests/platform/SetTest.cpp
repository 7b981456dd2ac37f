// TSet: the set algebra components use for their state and option sets.
#include <gtest/gtest.h>

#include "platform/rtl/Set.h"

using namespace orvan;

namespace {
enum TColor : std::uint8_t { clRed, clGreen, clBlue, clLast = 255 };
using TColors = TSet<TColor>;
} // namespace

TEST(Set, AlgebraAndMembership) {
    const TColors RG{clRed, clGreen};
    const TColors GB{clGreen, clBlue};
    EXPECT_EQ(RG + GB, (TColors{clRed, clGreen, clBlue}));
    EXPECT_EQ(RG - GB, TColors{clRed});
    EXPECT_EQ(RG * GB, TColors{clGreen});
    EXPECT_TRUE((RG * TColors{clBlue}).empty());
    EXPECT_TRUE(TColors{clGreen} <= RG);
    EXPECT_FALSE(GB <= RG);
    TColors S;
    EXPECT_TRUE(S.empty());
    S += clLast; // the highest member of an 8-bit enumeration fits
    S.Include(clRed).Exclude(clRed);
    EXPECT_TRUE(S.Contains(clLast));
    EXPECT_FALSE(S.Contains(clRed));
    EXPECT_EQ(S.Count(), 1u);
    EXPECT_NE(S, TColors{});
}
