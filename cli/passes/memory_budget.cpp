/*
 * Counts bytes against a total under one mutex. Taking or reserving adds to the count and returns
 * a shared hold; destroying its last copy subtracts the bytes and wakes the waiting takes. Holds
 * point back at the budget, so it must outlive them.
 */
#include "passes/memory_budget.h"

#include <algorithm>

namespace lumenrake::cli {

struct MemoryBudget::Taken {
  MemoryBudget* budget;
  std::uint64_t bytes;
  bool flying;
  ~Taken() { budget->give_back(bytes, flying); }
};

std::uint64_t MemoryBudget::bytes_of(const Hold& hold) {
  return hold ? static_cast<const Taken*>(hold.get())->bytes : 0;
}

std::uint64_t MemoryBudget::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

void MemoryBudget::give_back(std::uint64_t bytes, bool flying) {
  {
    std::lock_guard lock(mutex_);
    used_ -= std::min(bytes, used_);
    if (flying) --flying_;
  }
  freed_.notify_all();
}

// Under the mutex, with the bytes counted already.
MemoryBudget::Hold MemoryBudget::make_hold(std::uint64_t bytes, bool flying) {
  if (flying) ++flying_;
  return Hold(new Taken{this, bytes, flying});
}

MemoryBudget::Hold MemoryBudget::take(
    std::uint64_t bytes, Hold* previous,
    const std::function<void()>& before_wait) {
  bytes = std::min(bytes, total_);
  // What `previous` holds of this budget counts as free for this take.
  const auto* old = previous && *previous
                        ? static_cast<const Taken*>(previous->get())
                        : nullptr;
  const std::uint64_t mine = old && old->budget == this ? old->bytes : 0;
  Hold taken;
  {
    std::lock_guard lock(mutex_);
    // With a total of 100 and 80 used, 30 of them in `previous`, a take of 50 fits: 80 - 30 + 50 =
    // 100. used_ then reads 130 until `previous` is given back.
    if (used_ - std::min(mine, used_) + bytes <= total_) {
      used_ += bytes;
      taken = make_hold(bytes, true);
    }
  }
  // Outside the lock, because destroying the last copy locks mutex_ itself.
  if (previous) previous->reset();  // gives back `mine`
  if (taken) return taken;
  if (before_wait) before_wait();
  std::unique_lock lock(mutex_);
  // With nothing in flight the take goes ahead even if used_ then exceeds the total.
  freed_.wait(lock, [&] { return used_ + bytes <= total_ || flying_ == 0; });
  used_ += bytes;
  return make_hold(bytes, true);
}

MemoryBudget::Hold MemoryBudget::reserve(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  used_ += bytes;
  return make_hold(bytes, false);
}

}  // namespace lumenrake::cli
