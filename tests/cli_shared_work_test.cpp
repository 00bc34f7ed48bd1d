// The helpers shared by the tool's parallel loops: every part of every loop
// is done once, by no more threads than the loop allows, and each loop has
// ended on every thread when share_work returns, while other loops run
// beside it from other threads (the frames of a sequence).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imageio/shared_work.h"

namespace lumenrake::cli {
namespace {

struct LoopCase {
  int most_threads;
  int parts;
};

// Runs one loop of `c.parts` parts; checks what its threads did.
void run_loop(const LoopCase& c) {
  std::vector<std::atomic<int>> done(static_cast<std::size_t>(c.parts));
  std::atomic<int> next{0};
  std::atomic<int> inside{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  share_work(c.most_threads, [&] {
    ++inside;
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    for (int p = next++; p < c.parts; p = next++) {
      ++done[static_cast<std::size_t>(p)];
      // Some work, so that helpers have time to join.
      volatile int spin = 0;
      for (int i = 0; i < 2000; ++i) spin = spin + i;
    }
    --inside;
  });
  EXPECT_EQ(inside.load(), 0) << "a thread was still in the loop";
  for (int p = 0; p < c.parts; ++p) {
    ASSERT_EQ(done[static_cast<std::size_t>(p)].load(), 1) << "part " << p;
  }
  const int most = c.most_threads > 0
                       ? std::min(c.most_threads, shared_work_cores())
                       : shared_work_cores();
  EXPECT_LE(static_cast<int>(threads.size()), std::max(most, 1));
  EXPECT_TRUE(threads.contains(std::this_thread::get_id()))
      << "the calling thread takes part";
}

TEST(SharedWork, EveryPartOnceWithinTheLoopsThreads) {
  const std::vector<LoopCase> cases{{0, 1}, {0, 500},   {1, 300}, {2, 300},
                                    {3, 7}, {64, 1000}, {-1, 20}};
  for (const LoopCase& c : cases) {
    SCOPED_TRACE("most " + std::to_string(c.most_threads) + ", parts " +
                 std::to_string(c.parts));
    run_loop(c);
  }
}

TEST(SharedWork, LoopsFromSeveralThreadsShareTheHelpers) {
  const std::vector<LoopCase> cases{{0, 400}, {2, 100}, {1, 50}, {5, 300}};
  std::vector<std::jthread> owners;
  for (int t = 0; t < 12; ++t) {
    owners.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        run_loop(cases[static_cast<std::size_t>(t + round) % cases.size()]);
      }
    });
  }
}

// The calling thread's exception comes out of share_work once the helpers
// have left the loop, and later loops run as before.
TEST(SharedWork, AnExceptionOnTheCallingThreadComesOut) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> next{0};
  std::atomic<int> inside{0};
  EXPECT_THROW(share_work(0,
                          [&] {
                            ++inside;
                            for (int p = next++; p < 200; p = next++) {
                              volatile int spin = 0;
                              for (int i = 0; i < 2000; ++i) spin = spin + i;
                            }
                            --inside;
                            if (std::this_thread::get_id() == caller)
                              throw std::runtime_error("failed");
                          }),
               std::runtime_error);
  EXPECT_EQ(inside.load(), 0);
  run_loop({0, 500});
}

}  // namespace
}  // namespace lumenrake::cli
