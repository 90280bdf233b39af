// The threads a computation shares: every share run once, failures and
// interrupts carried to the caller after every thread has stopped, and the
// core count a team defaults to.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/cores.hpp"
#include "core/thread_team.hpp"

using namespace korvale;

TEST(ThreadTeam, EveryIndexRunsOnceAndTheCallerTakesIndexZero) {
    ThreadTeam team(3);
    InterruptPoll poll;
    for (int round = 0; round < 50; ++round) {  // helpers are reused run after run
        std::atomic<int> seen[3] = {0, 0, 0};
        std::thread::id zero;
        team.run(3, poll, [&](std::size_t t, InterruptPoll&) {
            ++seen[t];
            if (t == 0) zero = std::this_thread::get_id();
        });
        for (auto& s : seen) ASSERT_EQ(s.load(), 1);
        ASSERT_EQ(zero, std::this_thread::get_id());
    }
    EXPECT_EQ(team.shared_runs(), 50u);
    std::set<std::size_t> alone;
    team.run(1, poll, [&](std::size_t t, InterruptPoll&) { alone.insert(t); });
    EXPECT_EQ(alone, std::set<std::size_t>{0});
    EXPECT_EQ(team.shared_runs(), 50u);
}

TEST(ThreadTeam, AFailureAnywhereStopsTheOthersAndReachesTheCaller) {
    ThreadTeam team(2);
    InterruptPoll poll;
    // A helper that fails while the caller works: rethrown once both are done.
    EXPECT_THROW(team.run(2, poll, [](std::size_t t, InterruptPoll&) {
        if (t == 1) throw std::runtime_error("helper");
    }), std::runtime_error);
    // The caller fails (as an interrupt would) while the helper would poll
    // for ever: the helper's poll stops it, and the caller sees its own error.
    try {
        team.run(2, poll, [&](std::size_t t, InterruptPoll& own) {
            if (t == 0) throw std::invalid_argument("caller");
            for (;;) own(1000);
        });
        ADD_FAILURE() << "not rethrown";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "caller");
    }
    // The team still works after both.
    std::atomic<int> ran{0};
    team.run(2, poll, [&](std::size_t, InterruptPoll&) { ++ran; });
    EXPECT_EQ(ran.load(), 2);
}

TEST(Cores, QuotasRoundUpAndUnlimitedCountsNothing) {
    EXPECT_EQ(cpu_max_cores("max 100000\n"), std::nullopt);
    EXPECT_EQ(cpu_max_cores("150000 100000\n"), 2u);
    EXPECT_EQ(cpu_max_cores("50000 100000"), 1u);
    EXPECT_EQ(cpu_max_cores("200000 100000"), 2u);
    EXPECT_EQ(cpu_max_cores("garbage"), std::nullopt);
    EXPECT_EQ(cfs_quota_cores("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(cfs_quota_cores("250000\n", "100000\n"), 3u);
    EXPECT_EQ(cfs_quota_cores("", "100000"), std::nullopt);
    const std::size_t cores = available_cores();
    EXPECT_GE(cores, 1u);
    EXPECT_LE(cores, std::max(1u, std::thread::hardware_concurrency()));
}
