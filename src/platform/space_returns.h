// Space reserved beyond the end of closed files, given back to the host by a
// worker after the DOS Close has returned: on some disks giving space back
// takes longer than writing a whole small file. At most a few files wait;
// an open of a file whose space is still being given back waits for it, and
// the DOS layer waits for every one before the process ends. Nothing here
// allocates memory once the worker runs, so that running out of memory can
// never leave the worker waiting on a lock the ending process holds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/host.h"

namespace zelm::dos {

class SpaceReturns {
 public:
  SpaceReturns() = default;
  ~SpaceReturns() { Finish(); }
  SpaceReturns(const SpaceReturns&) = delete;
  SpaceReturns& operator=(const SpaceReturns&) = delete;

  // Takes an open file that holds space beyond `size`: the worker cuts it
  // there and closes it. False when no worker can be had; the file is then
  // still the caller's.
  bool Hand(host::File file, const host::FileIdentity& identity, std::int64_t size);
  // Returns once no give-back of the file with this identity waits or runs.
  void WaitFor(const host::FileIdentity& identity);
  // Returns once every give-back is done, and ends the worker.
  void Finish();

 private:
  struct Job {
    host::File file = host::kNoFile;
    host::FileIdentity identity;
    std::int64_t size = 0;
  };
  static constexpr int kMostWaiting = 8;

  void Work();
  bool Pending(const host::FileIdentity& identity) const;

  std::mutex mutex_;
  std::condition_variable changed_;
  Job jobs_[kMostWaiting];  // a ring: `count_` jobs from `first_`, the first one running
  int first_ = 0;
  int count_ = 0;
  bool stopping_ = false;
  // Used by the DOS layer's own thread only.
  std::thread worker_;
  bool noWorker_ = false;  // the host would not start one
};

}  // namespace zelm::dos
