// Space given back by a worker after the DOS Close; see space_returns.h.
#include "platform/space_returns.h"

#include <system_error>

namespace zelm::dos {

bool SpaceReturns::Hand(host::File file, const host::FileIdentity& identity, std::int64_t size) {
  if (noWorker_) return false;
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      noWorker_ = true;  // no thread to be had (too little address space, a limit): the caller gives back itself
      return false;
    }
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return count_ < kMostWaiting; });
  jobs_[(first_ + count_) % kMostWaiting] = Job{file, identity, size};
  ++count_;
  changed_.notify_all();
  return true;
}

bool SpaceReturns::Pending(const host::FileIdentity& identity) const {
  for (int i = 0; i < count_; ++i)
    if (jobs_[(first_ + i) % kMostWaiting].identity == identity) return true;
  return false;
}

void SpaceReturns::WaitFor(const host::FileIdentity& identity) {
  if (!worker_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !Pending(identity); });
}

void SpaceReturns::Finish() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
  stopping_ = false;
}

void SpaceReturns::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return count_ > 0 || stopping_; });
    if (count_ == 0) return;  // stopping, and nothing waits
    const Job job = jobs_[first_];
    lock.unlock();
    // The file's bytes are all written and its DOS handle is gone: a
    // failure here costs only the space, so it is not reported.
    host::Cut(job.file, job.size);
    host::Close(job.file);
    lock.lock();
    first_ = (first_ + 1) % kMostWaiting;
    --count_;
    changed_.notify_all();
  }
}

}  // namespace zelm::dos
