// The receive buffer's queue against a plain deque: growth, wrapping and dropping the oldest.
#include <gtest/gtest.h>

#include <deque>

#include "common/random.h"
#include "platform/net/network_transform.h"

using platform::RingQueue;

TEST(RingQueue, KeepsTheNewestInOrderThroughGrowthWrapAndOverflow) {
    // Runs of pushes and pops, from short (a block never full) to long (well past the capacity).
    struct Case {
        const char* name;
        double pushChance;
        int operations;
    };
    const Case cases[] = {{"mostly popped", 0.55, 400}, {"steady", 0.7, 2000}, {"flooded", 0.98, 2000}};
    common::Random random(5);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RingQueue<int, 16> ring;
        std::deque<int> model;
        for (int i = 0; i < k.operations; ++i) {
            if (random.Value() < k.pushChance || model.empty()) {
                ring.push_back(i);
                model.push_back(i);
                if (model.size() > 16) model.pop_front();
            } else {
                ring.pop_front();
                model.pop_front();
            }
            if (i == k.operations / 2) {
                ring.assign(3, -i);
                model.assign(3, -i);
            }
            ASSERT_EQ(ring.size(), model.size()) << "after " << i;
            for (size_t j = 0; j < model.size(); ++j) ASSERT_EQ(ring[j], model[j]) << "after " << i;
            if (model.empty()) continue;
            EXPECT_EQ(ring.front(), model.front());
            EXPECT_EQ(ring.back(), model.back());
        }
        ring.clear();
        EXPECT_TRUE(ring.empty());
    }
}
