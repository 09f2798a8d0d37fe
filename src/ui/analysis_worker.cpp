/*
 * Runs analyses on one background thread, where the newest request wins. Start replaces the
 * pending job and raises the cancel flag of the running job. Loop takes one job at a time under
 * the mutex. Run posts progress and a heap-allocated result to the window.
 */
#include "ui/analysis_worker.h"

namespace tessor::ui {

AnalysisWorker::AnalysisWorker(HWND window, UINT progressMessage, UINT resultMessage)
    : window_(window), progressMessage_(progressMessage), resultMessage_(resultMessage) {
  thread_ = std::thread([this] { Loop(); });
}

AnalysisWorker::~AnalysisWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    pending_.reset();
    // Raising the running job's flag lets its analysis stop early, so join does not wait for the
    // whole analysis.
    if (running_) running_->store(true);
  }
  wake_.notify_all();
  thread_.join();
}

void AnalysisWorker::Start(unsigned request, std::filesystem::path path, AnalysisOptions options) {
  {
    std::lock_guard lock(mutex_);
    if (running_) running_->store(true);
    // Each job gets its own flag, so cancelling an older job never reaches a newer one.
    pending_ = Job{request, std::move(path), std::move(options), std::make_shared<std::atomic<bool>>(false)};
  }
  wake_.notify_all();
}

void AnalysisWorker::Loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
      if (stop_) return;
      job = std::move(*pending_);
      pending_.reset();
      // running_ shares the job's flag, so Start and the destructor can cancel it while Run works
      // outside the lock.
      running_ = job.cancel;
    }
    Run(job);
    std::lock_guard lock(mutex_);
    running_.reset();
  }
}

void AnalysisWorker::Run(const Job& job) {
  AnalysisControl control;
  control.cancel = job.cancel.get();
  control.progress = [&](std::string_view, double fraction) {
    // Progress is sent in thousandths: a fraction of 0.25 posts 250.
    PostMessageW(window_, progressMessage_, job.request, static_cast<LPARAM>(fraction * 1000));
  };
  auto result = std::make_unique<AnalysisResult>();
  result->path = job.path;
  result->snapshot = tessor::AnalyseFile(job.path, job.options, result->error, control);
  if (job.cancel->load()) return;  // superseded: nothing is shown
  // After a successful post, the window owns the result and must delete it. If the post fails,
  // unique_ptr frees the result.
  if (PostMessageW(window_, resultMessage_, job.request, reinterpret_cast<LPARAM>(result.get()))) result.release();
}

}  // namespace tessor::ui
