// The tool sizes its thread pools by the cores it may run on. On a farm node
// a job is given some of the machine's cores through its affinity mask; a
// pool sized by the whole machine would put many threads on each of them.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <utility>

#include "diagnostics/core_count.h"
#include "sim/platform.h"

namespace lumenrake::cli {
namespace {

// The tool's count and the stand-in host's (which sizes its fills and the
// release of large blocks by it), for a thread whose mask holds only the first
// `wanted` CPUs that this process may use (the mask of a thread is its own, so
// the test's other threads keep theirs).
std::pair<int, int> count_with_cpus(int wanted) {
  std::pair<int, int> seen{-1, -1};
  std::thread worker([&] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &narrowed);
        ++kept;
      }
    }
    if (sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) return;
    seen = {core_count(), sim::platform::usable_cores()};
  });
  worker.join();
  return seen;
}

TEST(CoreCount, FollowsTheAffinityMask) {
  EXPECT_EQ(count_with_cpus(1), std::make_pair(1, 1));
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) >= 2) {
    EXPECT_EQ(count_with_cpus(2), std::make_pair(2, 2));
  }
  EXPECT_EQ(core_count(), CPU_COUNT(&allowed));
  EXPECT_EQ(sim::platform::usable_cores(), CPU_COUNT(&allowed));
}

}  // namespace
}  // namespace lumenrake::cli
