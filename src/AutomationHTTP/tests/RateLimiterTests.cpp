/*
 * Tests token buckets and the damping of failed authentications against a clock that each test
 * keeps in a local variable and moves by hand, so that long waits cost no real time. The limiter
 * and the damper read it through the lambda they are given.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AutomationHTTP/RateLimiter.hpp"

using namespace AutomationHTTP;

TEST(RateLimiter, GlobalBucketRefillsAtItsRate) {
    EXPECT_EQ(RateLimit(0, 0).burst, 1);
    EXPECT_EQ(RateLimit(0, std::nan("")).perSecond, 0.000001);
    double now = 100;
    RateLimiter limiter(RateLimit(400, 200), RateLimit(200, 100), [&] { return now; });
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(limiter.checkGlobal().allowed) << i;
    // One token takes 1/200 s to come back, and the wait is rounded up to whole seconds, hence 1.
    EXPECT_EQ(limiter.checkGlobal(), RateDecision::limited(1));
    // Half a second at 200 tokens a second brings back 100.
    now += 0.5;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(limiter.checkGlobal().allowed) << i;
    EXPECT_FALSE(limiter.checkGlobal().allowed);
    now -= 10;  // a clock going backwards adds nothing and does not fail
    EXPECT_FALSE(limiter.checkGlobal().allowed);
    EXPECT_EQ(retrySeconds(0.005), 1);
    EXPECT_EQ(retrySeconds(2.1), 3);

    RateLimiter open(std::nullopt, std::nullopt);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(open.checkGlobal().allowed && open.check("x").allowed);
}

TEST(RateLimiter, PerTokenMapShedsOnlyFullBuckets) {
    double now = 0;
    RateLimiter limiter(std::nullopt, RateLimit(2, 0.001), [&] { return now; });
    for (int i = 0; i < 1024; ++i) limiter.check("id" + std::to_string(i));  // each left with 1 of 2
    limiter.check("id0");  // drained
    now += 1000;           // one token back: every bucket but id0 is full again
    // This new key makes the map drop its 1023 full buckets. id0 holds 1 of 2 and must stay, since
    // forgetting it would hand its client a full bucket; with the new key that leaves two.
    limiter.check("new");
    EXPECT_EQ(limiter.bucketCount(), 2u);
}

TEST(AuthFailureDamper, DelaysGrowThenTheKeyLocks) {
    double now = 0;
    AuthFailureDamper damper(AuthDamping{}, [&] { return now; });
    std::vector<double> delays;
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(damper.lockedRetryAfter("k")) << i;
        delays.push_back(damper.registerFailure("k"));
        now += 1;
    }
    EXPECT_EQ(delays[0], 0.05);
    EXPECT_EQ(delays[4], 0.8);
    // The delays double from 0.05, and the sixth, which would be 1.6, is capped at 1.
    EXPECT_EQ(delays[5], 1.0);
    // Ten failures at times 0 to 9 lock the key until the first is 60 s old; at time 10 that
    // leaves 50.
    EXPECT_EQ(damper.lockedRetryAfter("k"), 50);
    now = 59.999;
    EXPECT_TRUE(damper.lockedRetryAfter("k"));
    now = 60;  // the oldest failure is exactly a window old: forgotten
    EXPECT_FALSE(damper.lockedRetryAfter("k"));
    EXPECT_EQ(damper.recentFailureCount("k"), 9);
}

TEST(AuthFailureDamper, InventedIdsShareTheEmptyKeyOnceTheMapIsFull) {
    double now = 0;
    AuthFailureDamper damper(AuthDamping{}, [&] { return now; });
    for (int i = 0; i < 4096; ++i) damper.registerFailure("id" + std::to_string(i));
    // The clock stands still, so none of the 4096 entries has expired to make room, and this
    // failure is counted under the shared key.
    damper.registerFailure("fresh");
    EXPECT_EQ(damper.recentFailureCount("fresh"), 0);
    EXPECT_EQ(damper.recentFailureCount(""), 1);
}
