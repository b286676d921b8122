/*
 * Checks RunInChildProcess. The string a child returns must arrive intact. Crashes, time limits
 * and memory limits must come back as completed false with a fixed failure text, leaving the test
 * process unharmed. ChildLimits{1, 0} and {30, 256 MiB} pair a time limit with a memory limit,
 * going by the failure texts expected.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <new>
#include <thread>
#include <vector>

#include "platform/ChildProcess.h"

TEST(ChildProcess, AnswerComesBackWhole) {
    std::string big(8u << 20, '\0');
    // 8 MiB of a pattern that includes zero bytes and repeats every 251 bytes, so truncation,
    // reordering or stopping at a NUL shows up as a mismatch.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    // The empty answer that follows checks that zero bytes still count as a completed run.
    ChildOutcome outcome = RunInChildProcess([&] { return big; }, ChildLimits{});
    ASSERT_TRUE(outcome.completed) << outcome.failure;
    EXPECT_EQ(outcome.answer, big);
    outcome = RunInChildProcess([] { return std::string(); }, ChildLimits{});
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.answer.empty());
}

TEST(ChildProcess, CrashTimeAndMemoryBecomeReasons) {
    ChildOutcome crash = RunInChildProcess(
        []() -> std::string {
            std::raise(SIGSEGV);
            return "unreachable";
        },
        ChildLimits{});
    EXPECT_FALSE(crash.completed);
    EXPECT_EQ(crash.failure, "crashed (signal 11)");

    const auto start = std::chrono::steady_clock::now();
    ChildOutcome hang = RunInChildProcess(
        [] {
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            return std::string();
        },
        ChildLimits{1, 0});
    EXPECT_FALSE(hang.completed);
    EXPECT_EQ(hang.failure, "gave up after 1 seconds");
    // Confirms the child is stopped near the one-second limit instead of being waited on through
    // its endless loop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // The limit is on what the child adds to the address space it inherits.
    ChildOutcome greedy = RunInChildProcess(
        [] {
            // 1 GiB is far over the 256 MiB limit, while the 64 MiB request below fits under it.
            std::vector<char> block(size_t(1) << 30, 1);
            return std::string(1, block.back());
        },
        ChildLimits{30, uint64_t(256) << 20});
    EXPECT_FALSE(greedy.completed);
    EXPECT_EQ(greedy.failure, "ran out of memory (limit 256 MiB)");
    ChildOutcome modest = RunInChildProcess(
        [] {
            std::vector<char> block(size_t(64) << 20, 1);
            return std::string(1, block.back());
        },
        ChildLimits{30, uint64_t(256) << 20});
    EXPECT_TRUE(modest.completed) << modest.failure;

    // This process is untouched by all of it.
    EXPECT_TRUE(RunInChildProcess([] { return std::string("still here"); }, ChildLimits{}).completed);
}
