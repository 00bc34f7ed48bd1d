#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace lumenrake::cli {

// The memory limit shared by the frames a job has in flight: each frame
// takes what its estimate says before it decodes and gives it back when it
// ends, so that a sequence runs fewer frames at once when memory is short
// instead of failing them. One frame alone is checked against the whole
// limit beforehand. A take waits only while another frame in flight holds
// a share, so it never waits for ever: with none in flight it goes ahead
// beside what is reserved (frames kept for later).
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t total) : total_(total) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Bytes taken; given back when the last copy goes.
  using Hold = std::shared_ptr<const void>;

  // Takes `bytes` for a frame in flight, in place of what `previous` holds
  // (a worker's hold on the buffers it keeps for its next frame). When
  // they do not fit beside the other holds, `previous` is let go,
  // `before_wait` frees what it held, and the take waits until the frames
  // in flight give back enough, or none is left in flight.
  Hold take(std::uint64_t bytes, Hold* previous = nullptr,
            const std::function<void()>& before_wait = nullptr);
  // Holds `bytes` for a frame kept for later, without waiting.
  Hold reserve(std::uint64_t bytes);

  std::uint64_t total() const { return total_; }
  std::uint64_t used() const;
  // What `hold` took (0 for none).
  static std::uint64_t bytes_of(const Hold& hold);

 private:
  struct Taken;
  Hold make_hold(std::uint64_t bytes, bool flying);
  void give_back(std::uint64_t bytes, bool flying);

  const std::uint64_t total_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t used_ = 0;
  int flying_ = 0;  // holds of frames in flight
};

}  // namespace lumenrake::cli
