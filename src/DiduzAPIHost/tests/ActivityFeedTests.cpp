// The activity feed's snapshots: what each holds after items are added past its blocks and its limit,
// and that a snapshot already handed out never changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "DiduzAPIHost/ActivityFeed.hpp"

using namespace DiduzAPIHost;

namespace {

// Gives consecutive ids from first. Each request carries the matching text, so id 5 has "req_5"
// and requestID() can be checked against the id. A count of 0 gives an empty batch.
std::vector<ActivityItem> items(std::int64_t first, std::int64_t count) {
    std::vector<ActivityItem> out;
    for (std::int64_t id = first; id < first + count; ++id) {
        ActivityItem::Request r;
        r.entry.requestID = "req_" + std::to_string(id);
        out.push_back({id, {}, r});
    }
    return out;
}

std::vector<std::int64_t> ids(const ActivityFeed& feed) {
    std::vector<std::int64_t> out;
    for (const auto& item : feed) out.push_back(item.id);
    return out;
}

// Both ends are included, hence the + 1: range(7, 9) holds 7, 8 and 9.
std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> out(static_cast<std::size_t>(last - first + 1));
    std::iota(out.begin(), out.end(), first);
    return out;
}

}  // namespace

TEST(ActivityFeed, KeepsTheNewestItemsInOrderAcrossBlocks) {
    constexpr std::int64_t block = ActivityFeed::blockSize;
    struct Case {
        const char* what;
        std::vector<std::int64_t> batches;  // sizes, added one after the other
        std::size_t limit;
        std::int64_t firstKept;  // ids run 1, 2, ... over the batches
    };
    // The first kept id is total - limit + 1 once the total passes the limit. 10 + 500 items under
    // a limit of 100 keep 411 to 510. In the block case the total is block * 5 + 7 and the limit
    // block + 10, which gives block * 4 - 2, the same as the sum written there.
    const Case cases[] = {
        {"one item at a time, under the limit", std::vector<std::int64_t>(150, 1), 1000, 1},
        {"one item at a time, past the limit", std::vector<std::int64_t>(300, 1), 100, 201},
        {"batches that end inside a block", {block - 1, 2, block + 3, 5}, 1000, 1},
        {"a drop that empties whole blocks", {block * 3, block * 2 + 7}, block + 10, block * 5 + 7 - block - 9},
        {"a batch larger than the limit", {10, 500}, 100, 411},
        {"a limit of one", {3, 1, 4}, 1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ActivityFeed feed;
        std::int64_t next = 1;
        for (std::int64_t n : c.batches) {
            const ActivityFeed before = feed;
            // The ids are read out before the append, so the check below compares the old snapshot
            // with a separate vector and not with itself.
            const auto beforeIDs = ids(before);
            feed = feed.appended(items(next, n), c.limit);
            next += n;
            EXPECT_EQ(ids(before), beforeIDs) << "a snapshot handed out never changes";
            // Checked after every batch, so the snapshots in between must respect the limit as
            // well as the last one.
            ASSERT_LE(feed.size(), c.limit);
        }
        const auto expected = range(c.firstKept, next - 1);
        EXPECT_EQ(ids(feed), expected);
        // Stops here on an empty feed, since front(), back() and the indexing below need at least
        // one item.
        ASSERT_FALSE(feed.empty());
        EXPECT_EQ(feed.front().id, expected.front());
        EXPECT_EQ(feed.back().id, expected.back());
        EXPECT_EQ(feed[feed.size() / 2].id, expected[expected.size() / 2]);
        EXPECT_EQ(feed[feed.size() / 2].requestID(), "req_" + std::to_string(expected[expected.size() / 2]));
        // Reverse walks and iterator arithmetic, as the views and the attribution use them.
        std::vector<std::int64_t> backwards;
        for (auto it = feed.rbegin(); it != feed.rend(); ++it) backwards.push_back(it->id);
        EXPECT_TRUE(std::equal(backwards.rbegin(), backwards.rend(), expected.begin(), expected.end()));
        // Capped at the feed's size: in the case with a limit of one, going back 5 from end()
        // would pass begin().
        const std::size_t recent = std::min<std::size_t>(feed.size(), 5);
        EXPECT_EQ((feed.end() - static_cast<std::ptrdiff_t>(recent))->id, expected[expected.size() - recent]);
        EXPECT_EQ(static_cast<std::size_t>(feed.end() - feed.begin()), feed.size());
    }
}

TEST(ActivityFeed, AFeedOfItemsAndAnEmptyOne) {
    // One item more than a block holds, so the constructor has to split the items. From 7,
    // blockSize + 1 items end at 7 + blockSize.
    const ActivityFeed made(items(7, ActivityFeed::blockSize + 1));
    EXPECT_EQ(ids(made), range(7, 7 + static_cast<std::int64_t>(ActivityFeed::blockSize)));
    EXPECT_TRUE(ActivityFeed(std::vector<ActivityItem>{}).empty());
    // A limit of 0 drops the items already held as well as the three added.
    EXPECT_TRUE(made.appended(items(1, 3), 0).empty());
    EXPECT_EQ(made.appended({}, 1000).size(), made.size());
}
