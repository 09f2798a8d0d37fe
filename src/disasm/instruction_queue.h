// The queue between the decoding thread of a long sweep and the thread that applies
// the rules to what it decoded.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "disasm/decoder.h"

namespace tessor {

// Decoded instructions on their way from the decoding thread to the rules: a ring of
// batches, each filled by the decoder and emptied by the rules in turn.
struct InstructionBatch {
  static constexpr std::size_t kSize = 1024;
  std::array<DecodedInstruction, kSize> items;
  std::array<std::uint64_t, kSize> offsets{};  // of each instruction in the code
  std::size_t count = 0;
};

class InstructionQueue {
 public:
  // The next batch to fill, once the rules have released it; null when they stopped.
  InstructionBatch* Empty() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || filled_ - released_ < kBatches; });
    return abandoned_ ? nullptr : &batches_[filled_ % kBatches];
  }
  void Fill() {
    Change([&] { ++filled_; });
  }
  void Finish() {
    Change([&] { finished_ = true; });
  }
  // The next filled batch, or null when the decoder has finished and all are taken.
  InstructionBatch* Full() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return released_ < filled_ || finished_; });
    return released_ < filled_ ? &batches_[released_ % kBatches] : nullptr;
  }
  void Release() {
    Change([&] { ++released_; });
  }
  // The rules stopped for good: the decoder gets no more batches.
  void Abandon() {
    Change([&] { abandoned_ = true; });
  }

 private:
  // Changes the state under the lock and wakes the other side.
  template <typename Update>
  void Change(Update update) {
    {
      std::lock_guard lock(mutex_);
      update();
    }
    changed_.notify_all();
  }

  static constexpr std::size_t kBatches = 4;
  std::array<InstructionBatch, kBatches> batches_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0, released_ = 0;
  bool finished_ = false;
  bool abandoned_ = false;
};

}  // namespace tessor
