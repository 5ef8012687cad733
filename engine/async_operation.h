#pragma once

namespace morvane::engine {

// Something that finishes later (a web request, a bundle read, a worker's result). Completion and
// progress are set on the main thread, where results are handed over, so stepwise tasks can wait
// on an operation by polling it once per frame.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;

  bool isDone() const { return done_; }
  // Local work (a file read on a worker thread) is waited for here and its result handed over at
  // once, for a caller that needs it in this frame. Outside I/O (the network) is never waited for
  // here. Returns isDone().
  virtual bool settle() { return done_; }
  // 0..1 where the operation can tell; stays 0 until it knows.
  float progress() const { return progress_; }

 protected:
  void markDone() {
    done_ = true;
    progress_ = 1.0f;
  }
  void setProgress(float value) { progress_ = value; }

 private:
  bool done_ = false;
  float progress_ = 0.0f;
};

}  // namespace morvane::engine
