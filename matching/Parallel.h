#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace parallel_detail {

// Work handed to the pool: tasks taken one at a time in order until none is left.
class TJob {
public:
  virtual void Work() = 0;

protected:
  ~TJob() = default;
};

// Threads kept waiting for work from the first call on, one fewer than the machine has hardware threads: a
// proposal hands out work several times, and starting threads each time cost more than some of that work. It
// serves one caller at a time; a call from one of its own threads, or while another caller has it, gets no help.
// Made once and never destroyed, so that no thread outlives it at the end of the program.
class TPool {
public:
  static TPool& Instance() {
    static TPool& pool = *new TPool;
    return pool;
  }

  // Runs job on the waiting threads and the calling one until it returns on each; false, without running it,
  // where the pool has no threads, is busy or the caller is one of its threads.
  bool Run(TJob& job) {
    if (InWorker() || Threads_.empty()) return false;
    std::unique_lock<std::mutex> caller(CallerMutex_, std::try_to_lock);
    if (!caller.owns_lock()) return false;
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Job_ = &job;
      Active_ = Threads_.size();
      ++Generation_;
    }
    Wake_.notify_all();
    job.Work();
    std::unique_lock<std::mutex> lock(Mutex_);
    Done_.wait(lock, [&] { return Active_ == 0; });
    Job_ = nullptr;
    return true;
  }

private:
  TPool() {
    const unsigned hardware = std::thread::hardware_concurrency();
    const std::size_t wanted = hardware > 1 ? hardware - 1 : 0;
    try {
      Threads_.reserve(wanted);
      for (std::size_t t = 0; t < wanted; ++t) Threads_.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: those started serve all the same.
    } catch (const std::bad_alloc&) {
    }
  }

  static bool& InWorker() {
    thread_local bool inWorker = false;
    return inWorker;
  }

  void Loop() {
    InWorker() = true;
    std::unique_lock<std::mutex> lock(Mutex_);
    // From the generation the pool was made with: a call may come before this thread first gets here.
    std::size_t seen = 0;
    for (;;) {
      Wake_.wait(lock, [&] { return Generation_ != seen; });
      seen = Generation_;
      TJob* job = Job_;
      lock.unlock();
      job->Work();
      lock.lock();
      if (--Active_ == 0) Done_.notify_all();
    }
  }

  std::vector<std::thread> Threads_;
  std::mutex CallerMutex_;
  std::mutex Mutex_;
  std::condition_variable Wake_;
  std::condition_variable Done_;
  TJob* Job_ = nullptr;
  std::size_t Active_ = 0;
  std::size_t Generation_ = 0;
};

template <class Body>
class TForEachJob final : public TJob {
public:
  TForEachJob(std::size_t count, Body& body) : Count_(count), Body_(body), Errors_(count) {}

  void Work() override {
    for (;;) {
      const std::size_t i = Next_.fetch_add(1);
      if (i >= Count_) return;
      try {
        Body_(i);
      } catch (...) {
        Errors_[i] = std::current_exception();
      }
    }
  }

  // The exception of the lowest task that threw, thrown again.
  void Rethrow() const {
    for (const std::exception_ptr& error : Errors_) {
      if (error) std::rethrow_exception(error);
    }
  }

private:
  std::size_t Count_;
  Body& Body_;
  std::vector<std::exception_ptr> Errors_;
  std::atomic<std::size_t> Next_{0};
};

}  // namespace parallel_detail

// Runs body(i) for every i in [0, count) on up to the machine's hardware threads, the calling one among them,
// tasks handed out one at a time in order. Each body writes only its own results, so these do not depend on which
// thread ran which task. An exception of a body is thrown again here once all have finished: the one of the
// lowest index, as a loop in order would have thrown it first. Where the threads serve another call (or this is
// called from one of them), the calling thread runs every task itself.
template <class Body>
void ForEachParallel(std::size_t count, Body body) {
  if (count <= 1 || std::thread::hardware_concurrency() <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  parallel_detail::TForEachJob<Body> job(count, body);
  if (!parallel_detail::TPool::Instance().Run(job)) job.Work();
  job.Rethrow();
}
