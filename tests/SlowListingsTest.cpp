// When a walk turns slow, and how many workers join it then: fed the times of opens on one
// thread, each worker that joins counted by the work it runs.
#include "finder/SlowListings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using extsweep::SlowListings;
using std::chrono::microseconds;

struct Case {
    const char* name;
    int room;
    std::vector<microseconds> opens;  // in the order the workers report them
    int joined;
    // With this many opens reported, the room is allowed (Allow); 0: given at the start.
    int allowedAfter = 0;
};

// `count` opens of `took` each.
std::vector<microseconds> Opens(int count, microseconds took) {
    return std::vector<microseconds>(static_cast<std::size_t>(count), took);
}

// Every `every`th of `count` opens waits, the others do not.
std::vector<microseconds> Sometimes(int count, int every) {
    std::vector<microseconds> opens;
    for (int i = 1; i <= count; ++i) opens.push_back(microseconds(i % every == 0 ? 500 : 5));
    return opens;
}

std::vector<microseconds> Then(std::vector<microseconds> first, std::vector<microseconds> next) {
    first.insert(first.end(), next.begin(), next.end());
    return first;
}

TEST(SlowListings, JoinWhenEnoughOpensWaited) {
    const std::vector<Case> cases = {
        {"cached folders add none", 56, Opens(2000, microseconds(5)), 0},
        {"a wait now and then on a busy machine adds none", 56, Sometimes(2000, 20), 0},
        {"every fifth open waiting is not enough", 56, Sometimes(2000, 5), 0},
        {"every fourth is", 56, Sometimes(2000, 4), 56},
        {"seven waits are not enough", 56, Opens(7, microseconds(500)), 0},
        {"eight waits bring every worker that may join", 56, Opens(8, microseconds(500)), 56},
        {"a wait of exactly the limit counts", 3, Opens(8, SlowListings::kWait), 3},
        {"they join once, however long it stays slow", 5, Opens(500, microseconds(500)), 5},
        {"a cold part after many cached folders", 5,
         Then(Opens(1000, microseconds(5)), Opens(16, microseconds(500))), 5},
        {"no room, none join", 0, Opens(100, microseconds(500)), 0},
        {"a room allowed once the walk is under way", 4,
         Then(Opens(20, microseconds(500)), Opens(8, microseconds(500))), 4, 20},
        {"the opens before it count for nothing", 4,
         Then(Opens(7, microseconds(500)), Opens(7, microseconds(500))), 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> joined{0};
        {
            SlowListings slow(c.allowedAfter == 0 ? c.room : 0);
            slow.WhenSlow([&] { ++joined; });
            int reported = 0;
            for (const microseconds took : c.opens) {
                if (c.allowedAfter > 0 && reported++ == c.allowedAfter) slow.Allow(c.room);
                slow.Opened(took);
            }
            slow.Join();
        }
        EXPECT_EQ(joined, c.joined);
    }
}

// The workers that joined run while others report opens; Join waits for all of them, those
// started by workers that joined included.
TEST(SlowListings, JoinWaitsForEveryWorkerThatJoined) {
    std::atomic<int> ended{0};
    SlowListings slow(40);
    slow.WhenSlow([&] {
        slow.Opened(microseconds(500));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++ended;
    });
    for (int i = 0; i < 8; ++i) slow.Opened(microseconds(500));
    slow.Join();
    EXPECT_EQ(ended, 40);
}

}  // namespace
