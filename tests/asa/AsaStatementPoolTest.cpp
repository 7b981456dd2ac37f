// The session's pool of server statement numbers: reuse of dropped numbers in the order first used,
// and no bookkeeping for libraries that number statements themselves (generation 5 and older).
#include <gtest/gtest.h>

#include "asa/AsaSession.h"

using namespace orvan;

namespace {

TEST(AsaStatementPool, DroppedNumbersAreHandedOutAgainInTheOrderFirstUsed) {
    TAsaSession Session(nullptr);
    Session.sql_lib_version = 17;
    TAsaStatementPool& Pool = *Session.StatementPool();
    EXPECT_EQ(Pool.Next(), 0) << "empty pool";
    for (int N : {5, 9, 2})
        Pool.Use(N);
    EXPECT_EQ(Pool.Next(), 0) << "every number taken";
    Pool.Drop(2);
    Pool.Drop(9);
    EXPECT_EQ(Pool.Next(), 9) << "first in the order first used, not the order dropped";
    Pool.Use(9);
    EXPECT_EQ(Pool.Next(), 2);
    Pool.Use(9); // using a taken number again changes nothing
    EXPECT_EQ(Pool.Count(), 3);
    Pool.Drop(42); // unknown: ignored
    EXPECT_EQ(Pool.Find(42), nullptr);
    Pool.Clear();
    EXPECT_EQ(Pool.Count(), 0);
    EXPECT_EQ(Pool.Next(), 0);
}

TEST(AsaStatementPool, OldLibrariesKeepThePoolEmpty) {
    for (std::uint8_t Generation : {4, 5}) {
        TAsaSession Session(nullptr);
        Session.sql_lib_version = Generation;
        TAsaStatementPool& Pool = *Session.StatementPool();
        Pool.Use(3);
        Pool.Drop(3);
        EXPECT_EQ(Pool.Count(), 0);
        EXPECT_EQ(Pool.Next(), 0);
    }
}

} // namespace
