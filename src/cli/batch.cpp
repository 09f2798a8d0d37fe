#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress_line.h"

namespace tessor {

namespace {

using namespace std::chrono_literals;

// One running analysis: the flag that cancels it and the time it must end by.
struct Slot {
  std::atomic<bool> cancel{false};
  bool armed = false;
  BatchClock::time_point deadline;
};

// Cancels every armed slot whose deadline has passed, on a thread of its own: the
// analysis checks its flag between stages and inside its long loops. The analysis also
// compares the clock with the deadline itself at each stage (Expired), so a deadline is
// met at the next stage even when this thread has not yet woken.
class Watchdog {
 public:
  Watchdog(std::vector<Slot>& slots, const std::function<BatchClock::time_point()>& now, bool enabled)
      : slots_(slots), now_(now) {
    if (enabled) thread_ = std::thread([this] { Watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Arm(Slot& slot, BatchClock::time_point deadline) {
    {
      std::lock_guard lock(mutex_);
      slot.cancel = false;
      slot.deadline = deadline;
      slot.armed = true;
    }
    wake_.notify_all();
  }
  void Disarm(Slot& slot) {
    std::lock_guard lock(mutex_);
    slot.armed = false;
  }
  bool Expired(Slot& slot) {
    std::lock_guard lock(mutex_);
    if (slot.armed && now_() >= slot.deadline) slot.cancel = true;
    return slot.cancel;
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const BatchClock::time_point now = now_();
      BatchClock::duration wait = 100ms;
      for (Slot& slot : slots_) {
        if (!slot.armed) continue;
        if (now >= slot.deadline) slot.cancel = true;
        else wait = std::min<BatchClock::duration>(wait, slot.deadline - now);
      }
      wake_.wait_for(lock, std::max<BatchClock::duration>(wait, 1ms));
    }
  }

  std::vector<Slot>& slots_;
  const std::function<BatchClock::time_point()>& now_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The bookkeeping of the run: which file is next to start and to be written, the
// results kept until their turn, the counts of the progress line.
class Batch {
 public:
  Batch(std::size_t count, const BatchSettings& settings, const AnalyseOne& analyse, std::ostream& out,
        std::ostream& err)
      : count_(count),
        settings_(settings),
        analyse_(analyse),
        out_(out),
        err_(err),
        threads_(std::max<std::size_t>(1, std::min(settings.jobs, count))),
        window_(4 * threads_),
        slots_(threads_),
        watchdog_(slots_, settings_.now, settings.timeout.has_value()),
        started_(settings_.now()) {}

  int Run() {
    std::thread progress;
    if (settings_.progress) {
      DrawProgressLine(false);  // before any file, so that every note clears it
      progress = std::thread([this] { ShowProgress(); });
    }
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads_; ++t) workers.emplace_back([this, t] { Work(slots_[t]); });
    for (auto& worker : workers) worker.join();
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
    if (progress.joinable()) progress.join();
    return status_;
  }

 private:
  struct Kept {
    std::string out, err;
  };

  void Work(Slot& slot) {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        // The file `written_` is always started before a later one, so waiting for room
        // ends when it is written.
        changed_.wait(lock, [&] { return next_ >= count_ || next_ < written_ + window_; });
        if (next_ >= count_) return;
        index = next_++;
      }
      FileOutcome outcome = Analyse(slot, index);
      Deliver(index, outcome);
    }
  }

  FileOutcome Analyse(Slot& slot, std::size_t index) {
    AnalysisControl control;
    control.cancel = &slot.cancel;
    if (settings_.timeout) {
      watchdog_.Arm(slot, settings_.now() + std::chrono::duration_cast<BatchClock::duration>(*settings_.timeout));
      control.progress = [&](std::string_view, double) { watchdog_.Expired(slot); };
    }
    FileOutcome outcome = analyse_(index, control);
    watchdog_.Disarm(slot);
    return outcome;
  }

  // Writes the outcome when its turn has come, else keeps its text; then writes every
  // kept one whose turn has come.
  void Deliver(std::size_t index, FileOutcome& outcome) {
    std::unique_lock lock(mutex_);
    Count(outcome);
    if (index == written_ && !writing_) {
      writing_ = true;
      lock.unlock();
      std::ostringstream notes;
      if (outcome.write) outcome.write(out_, notes);
      outcome = {};
      Finish(notes.str());
      lock.lock();
      ++written_;
    } else {
      lock.unlock();
      std::ostringstream text, notes;
      if (outcome.write) outcome.write(text, notes);
      outcome = {};
      lock.lock();
      kept_.emplace(index, Kept{std::move(text).str(), std::move(notes).str()});
      if (writing_) return;  // the thread that writes takes it in its turn
      writing_ = true;
    }
    for (auto it = kept_.find(written_); it != kept_.end(); it = kept_.find(written_)) {
      Kept kept = std::move(it->second);
      kept_.erase(it);
      lock.unlock();
      out_ << kept.out;
      Finish(kept.err);
      lock.lock();
      ++written_;
    }
    writing_ = false;
    lock.unlock();
    changed_.notify_all();
  }

  // After a file's output: its notes on stderr, the progress line cleared first.
  void Finish(const std::string& notes) {
    out_.flush();
    if (notes.empty()) return;
    std::lock_guard lock(errMutex_);
    ClearProgressLine();
    err_ << notes;
    err_.flush();
  }

  void Count(const FileOutcome& outcome) {
    ++counts_.done;
    if (outcome.status != 0) ++counts_.failed;
    else counts_.bytes += outcome.bytes;
    status_ = std::max(status_, outcome.status);
  }

  // Rewrites the progress line a few times a second, and once more, ended by a line
  // break, when the files are done.
  void ShowProgress() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait_for(lock, 250ms, [&] { return finished_; });
      const bool last = finished_;
      lock.unlock();
      DrawProgressLine(last);
      if (last) return;
      lock.lock();
    }
  }

  void DrawProgressLine(bool last) {
    ProgressCounts counts;
    {
      std::lock_guard lock(mutex_);
      counts = counts_;
    }
    counts.total = count_;
    const double seconds = std::chrono::duration<double>(settings_.now() - started_).count();
    const std::string line = ProgressLine(counts, seconds);
    std::lock_guard lock(errMutex_);
    err_ << '\r' << line;
    if (line.size() < shown_) err_ << std::string(shown_ - line.size(), ' ');
    shown_ = line.size();
    if (last) err_ << '\n';
    err_.flush();
  }

  void ClearProgressLine() {
    if (shown_ == 0) return;
    err_ << '\r' << std::string(shown_, ' ') << '\r';
    shown_ = 0;
  }

  const std::size_t count_;
  const BatchSettings& settings_;
  const AnalyseOne& analyse_;
  std::ostream& out_;
  std::ostream& err_;
  const std::size_t threads_;
  const std::size_t window_;  // files started but not yet written, at most

  std::mutex mutex_;  // guards what follows, to errMutex_
  std::condition_variable changed_;
  std::size_t next_ = 0;     // the next file to start
  std::size_t written_ = 0;  // the next file to write
  bool writing_ = false;     // a thread is writing file `written_` or kept ones
  std::map<std::size_t, Kept> kept_;
  ProgressCounts counts_;
  int status_ = 0;
  bool finished_ = false;

  std::mutex errMutex_;    // guards err_ and shown_
  std::size_t shown_ = 0;  // the length of the progress line on the terminal

  std::vector<Slot> slots_;
  Watchdog watchdog_;
  const BatchClock::time_point started_;
};

}  // namespace

int RunBatch(std::size_t count, const BatchSettings& settings, const AnalyseOne& analyse, std::ostream& out,
             std::ostream& err) {
  return Batch(count, settings, analyse, out, err).Run();
}

}  // namespace tessor
