#pragma once

// Internal to the web request facility: the state of one transfer shared by the main thread (the
// request object) and the I/O thread (the libcurl handle). Fields are grouped by the thread that
// writes them; the I/O fields are read by the main thread only after the transfer's completion
// event, which the event queue orders after every write.

#include <curl/curl.h>

struct x509_store_st;

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/web/web_request.h"

namespace morvane::engine {

struct WebTransfer {
  using Clock = std::chrono::steady_clock;

  WebTransfer(WebRequestOptions opts, std::string labelText, bool file)
      : options(std::move(opts)), label(std::move(labelText)), allowFile(file) {}
  ~WebTransfer();
  WebTransfer(const WebTransfer&) = delete;
  WebTransfer& operator=(const WebTransfer&) = delete;

  // Set at start, read-only afterwards.
  WebRequestOptions options;
  std::string label;  // the address as the caller wrote it, for error texts
  bool allowFile = false;
  std::string caFile;
  std::string userAgent;
  x509_store_st* trustStore = nullptr;  // the I/O side's store for caFile, set when begun
  std::string hostKey;  // scheme, host and port: the transfers that share connections
  bool isDownload() const { return !options.downloadTo.empty(); }

  // Main thread only.
  WebRequest* owner = nullptr;
  std::uint64_t deliveredBytes = 0;

  // I/O thread (then read by the main thread after completion).
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string statusLine;
  int status = 0;
  HttpHeaders headers;
  std::string body;
  bool bodyToFile = false;  // decided at the first body byte (only 2xx bodies go to the file)
  bool sawBody = false;
  int fd = -1;
  std::uint64_t flushedBytes = 0;  // written back so far (asked of the kernel)
  std::filesystem::path tempFile;
  std::string writeError;
  Clock::time_point lastActivity;
  bool stalled = false;
  std::uint64_t postedBytes = 0;  // progress last announced to the main thread
  WebError error = WebError::None;
  std::string errorText;
  bool readyToCommit = false;  // the temporary file is complete and checked
  bool committed = false;      // renamed into place (main thread)

  // Any thread.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> connectionGiven{false};  // handed to libcurl within its host's cap
  // Set from the TLS layer when the first record the server sent was no TLS record. Shared with
  // the TLS context, which may outlive the transfer.
  std::shared_ptr<std::atomic<bool>> plainAnswer = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> progressQueued{false};
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::int64_t> total{-1};
};

}  // namespace morvane::engine
