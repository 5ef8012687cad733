#pragma once

#include <memory>
#include <string>

#include "engine/async_operation.h"
#include "engine/bundle/bundle.h"
#include "engine/result.h"
#include "engine/tracked.h"

namespace morvane::engine {

// A bundle being opened on a worker thread. Once done, takeBundle() hands over the open bundle
// (or nothing), and error() tells why it failed.
class BundleOpenOperation : public AsyncOperation, public Tracked {
 public:
  explicit BundleOpenOperation(std::string file) : file_(std::move(file)) {}

  const std::string& file() const { return file_; }
  bool succeeded() const { return isDone() && error_.empty(); }
  const std::string& error() const { return error_; }
  // The open bundle, once; null before done, after a failure, or when already taken.
  std::unique_ptr<Bundle> takeBundle() { return std::move(bundle_); }

  // Called on the main thread with the worker's result.
  void complete(Result<std::unique_ptr<Bundle>> result) {
    if (result.ok()) {
      bundle_ = std::move(result).value();
    } else {
      error_ = result.error();
    }
    markDone();
  }

 private:
  std::string file_;
  std::unique_ptr<Bundle> bundle_;
  std::string error_;
};

}  // namespace morvane::engine
