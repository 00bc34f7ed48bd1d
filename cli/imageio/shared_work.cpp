#include "imageio/shared_work.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

#include "diagnostics/core_count.h"

namespace lumenrake::cli {

namespace {

// A loop in progress, for helpers to join.
struct Loop {
  const std::function<void()>* work;
  int room;         // helpers that may still join
  int running = 0;  // helpers inside `work`
};

class Helpers {
 public:
  // Never destroyed: its threads wait for loops until the process ends.
  static Helpers& instance() {
    static Helpers* helpers = new Helpers;
    return *helpers;
  }

  int cores() const { return cores_; }

  void run(int most_threads, const std::function<void()>& work) {
    Loop loop{&work, most_threads - 1};
    {
      std::lock_guard lock(mutex_);
      loops_.push_back(&loop);
      ++busy_;
      const int wanted = std::min(loop.room, cores_ - busy_);
      // Helpers are started as loops first want them, so that a command
      // whose loops are short starts none.
      while (idle_ + starting_ < wanted && started_ < cores_ - 1) {
        ++started_;
        ++starting_;
        std::thread([this] { help(); }).detach();
      }
      for (int i = 0; i < wanted; ++i) wake_.notify_one();
    }
    std::exception_ptr error;
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::unique_lock lock(mutex_);
      --busy_;
      loop.room = 0;       // every part is taken: no helper joins any more
      wake_.notify_one();  // a core is free for the other loops
      left_.wait(lock, [&] { return loop.running == 0; });
      loops_.remove(&loop);
    }
    if (error) std::rethrow_exception(error);
  }

 private:
  Helpers() : cores_(static_cast<int>(core_count())) {}

  // The oldest loop that takes another helper, while a core is free.
  Loop* next_loop() {
    if (busy_ >= cores_) return nullptr;
    for (Loop* loop : loops_) {
      if (loop->room > 0) return loop;
    }
    return nullptr;
  }

  void help() {
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
      Loop* loop = nullptr;
      ++idle_;
      wake_.wait(lock, [&] { return (loop = next_loop()) != nullptr; });
      --idle_;
      --loop->room;
      ++loop->running;
      ++busy_;
      lock.unlock();
      (*loop->work)();
      lock.lock();
      --busy_;
      if (--loop->running == 0) left_.notify_all();
    }
  }

  const int cores_;
  std::mutex mutex_;
  std::condition_variable wake_;  // helpers: a loop wants one, a core is free
  std::condition_variable left_;  // loops: a helper left
  std::list<Loop*> loops_;
  int busy_ = 0;  // threads inside a loop's work, its own and helpers
  int idle_ = 0;  // helpers waiting for a loop
  int starting_ = 0;
  int started_ = 0;
};

}  // namespace

int shared_work_cores() {
  return Helpers::instance().cores();
}

void share_work(int most_threads, const std::function<void()>& work) {
  Helpers& helpers = Helpers::instance();
  const int most = most_threads > 0 ? std::min(most_threads, helpers.cores())
                                    : helpers.cores();
  if (most <= 1) {
    work();
    return;
  }
  helpers.run(most, work);
}

}  // namespace lumenrake::cli
