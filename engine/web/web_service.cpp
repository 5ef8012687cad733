#include "engine/web/web_service.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>

#include "engine/text_case.h"
#include "engine/web/web_transfer.h"

namespace morvane::engine {

namespace {

constexpr std::size_t kMaxErrorBodyInDownload = 1 << 20;
constexpr long kReceiveBuffer = 512 * 1024;
constexpr std::uint64_t kFlushEvery = 8u << 20;
constexpr curl_off_t kReserveAtMost = 16 << 20;

void ensureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string withAddress(std::string text, const std::string& address) {
  return text + " (" + address + ")";
}

bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != text.npos;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
  thread_local std::mt19937_64 random(std::random_device{}());
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.part", static_cast<unsigned long long>(random()));
  return target.parent_path() / ("." + target.filename().string() + suffix);
}

// The TLS context of each connection holds the flag of the transfer that opened it, owned through
// the context's own data so that a context outliving its transfer never reaches a freed one.
using PlainAnswerFlag = std::shared_ptr<std::atomic<bool>>;

void freePlainAnswerFlag(void*, void* flag, CRYPTO_EX_DATA*, int, long, void*) {
  std::unique_ptr<PlainAnswerFlag> owned(static_cast<PlainAnswerFlag*>(flag));
}

int plainAnswerIndex() {
  static const int index =
      SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freePlainAnswerFlag);
  return index;
}

// A record from the server whose type is none of TLS's (record types 20, the cipher change, to 24,
// the heartbeat) is a server speaking something else on that port, in practice plain HTTP
// ("HTTP/1.1 400").
void watchTlsRecord(int writing, int, int contentType, const void* data, size_t length, SSL* ssl,
                    void*) {
  if (writing || contentType != SSL3_RT_HEADER || length < 1) return;
  auto recordType = static_cast<const unsigned char*>(data)[0];
  if (recordType >= 20 && recordType <= 24) return;
  auto* flag =
      static_cast<PlainAnswerFlag*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), plainAnswerIndex()));
  if (flag) (*flag)->store(true);
}

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStore = std::unique_ptr<X509_STORE, StoreFree>;

// The system's authorities, loaded once: parsing the system bundle for every connection costs
// milliseconds of the I/O thread per handshake, failed ones included.
TrustStore loadSystemTrustStore() {
  TrustStore store(X509_STORE_new());
  if (store) X509_STORE_set_default_paths(store.get());
  return store;
}

CURLcode prepareTlsContext(CURL*, void* context, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(context);
  auto& t = *static_cast<WebTransfer*>(user);
  if (t.trustStore) SSL_CTX_set1_cert_store(ctx, t.trustStore);
  auto flag = std::make_unique<PlainAnswerFlag>(t.plainAnswer);
  if (SSL_CTX_set_ex_data(ctx, plainAnswerIndex(), flag.get()) == 1) flag.release();
  SSL_CTX_set_msg_callback(ctx, &watchTlsRecord);
  return CURLE_OK;
}

// Sorts a libcurl result (and what the callbacks saw) into an error kind and text.
void classify(WebTransfer& t, CURLcode code) {
  const std::string& address = t.label;
  std::string detail = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
  auto set = [&](WebError error, const std::string& what) {
    t.error = error;
    t.errorText = withAddress(what + ": " + detail, address);
  };
  if (t.cancelled.load()) {
    t.error = WebError::Cancelled;
    t.errorText = withAddress("Request aborted", address);
    return;
  }
  if (t.stalled) {
    t.error = WebError::Stalled;
    char text[96];
    std::snprintf(text, sizeof text, "Request stalled: nothing received for %.1f s",
                  t.options.stallTimeoutSeconds);
    t.errorText = withAddress(text, address);
    return;
  }
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_URL_MALFORMAT:
      return set(WebError::MalformedUrl, "Malformed URL");
    case CURLE_UNSUPPORTED_PROTOCOL:
      return set(WebError::UnsupportedScheme, "Unsupported protocol");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return set(WebError::Resolve, "Cannot resolve destination host");
    case CURLE_COULDNT_CONNECT:
      return set(WebError::Connect, "Cannot connect to destination host");
    case CURLE_OPERATION_TIMEDOUT:
      return set(WebError::Timeout, "Request timeout");
    case CURLE_SSL_CONNECT_ERROR:
      if (t.plainAnswer->load()) {
        return set(WebError::PlainHttpAnswer, "Server answered TLS in plain HTTP");
      }
      return set(WebError::Tls, "Unable to complete SSL connection");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
      return set(WebError::Tls, "Unable to complete SSL connection");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return set(WebError::ConnectionLost, "Connection lost");
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_READ_ERROR:
      return set(WebError::FileRead, "Cannot read file");
    case CURLE_WRITE_ERROR:
      t.error = WebError::FileWrite;
      t.errorText = withAddress("Cannot write file: " + t.writeError, address);
      return;
    default:
      return set(WebError::Other, "Request failed");
  }
  bool isFile = toLowerAscii(t.options.url).starts_with("file:");
  if (!isFile && (t.status < 200 || t.status > 299)) {
    t.error = WebError::HttpStatus;
    if (t.statusLine.empty()) t.statusLine = "HTTP " + std::to_string(t.status);
    t.errorText = withAddress(t.statusLine, address);
    return;
  }
  std::int64_t announced = -1;
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
    announced = length;
  }
  if (t.options.method == "HEAD") return;
  std::uint64_t got = t.received.load();
  auto mismatch = [&](const char* what, std::uint64_t expected) {
    t.error = WebError::SizeMismatch;
    t.errorText = withAddress(
        "Received " + std::to_string(got) + " bytes but " + what + " " + std::to_string(expected),
        address);
  };
  if (announced >= 0 && got != static_cast<std::uint64_t>(announced)) {
    return mismatch("the server announced", static_cast<std::uint64_t>(announced));
  }
  if (t.options.expectedBytes && got != *t.options.expectedBytes) {
    return mismatch("expected", *t.options.expectedBytes);
  }
}

}  // namespace

WebTransfer::~WebTransfer() {
  if (fd >= 0) ::close(fd);
  if (!tempFile.empty() && !committed) {
    std::error_code ignored;
    std::filesystem::remove(tempFile, ignored);
  }
  if (easy) curl_easy_cleanup(easy);
  if (headerList) curl_slist_free_all(headerList);
}

// The I/O thread's side of the service. Only `mutex` is shared with the main thread: it guards
// `adds` and `stopping`, the hand-over of new requests and of the stop. Everything else below the
// mutex is the I/O thread's alone; `multi` is also woken (curl_multi_wakeup) from the main thread,
// which libcurl allows from any thread.
struct WebService::Io {
  struct Host {
    int running = 0;
    std::deque<std::shared_ptr<WebTransfer>> waiting;
  };
  // Set before the thread starts.
  CURLM* multi = nullptr;
  int maxPerHost = 6;
  MainThreadQueue* events = nullptr;
  WebService* service = nullptr;

  std::mutex mutex;
  std::vector<std::shared_ptr<WebTransfer>> adds;  // under mutex
  bool stopping = false;                           // under mutex

  // I/O thread only.
  std::map<CURL*, std::shared_ptr<WebTransfer>> active;
  std::map<std::string, Host> hosts;
  TrustStore systemStore;  // loaded on first use

  bool takeNewRequests();
  void admit(const std::shared_ptr<WebTransfer>& shared);
  void begin(const std::shared_ptr<WebTransfer>& shared);
  void release(const std::string& hostKey);
  void runMulti();
  void finish(const std::shared_ptr<WebTransfer>& shared, CURLcode code);
  bool watchTransfers();
  void dropCancelledWaiting();
  void postProgress(const std::shared_ptr<WebTransfer>& shared);
  void waitForActivity(bool watching);
  void shutdown();

  X509_STORE* systemTrustStore() {
    if (!systemStore) systemStore = loadSystemTrustStore();
    return systemStore.get();
  }
};

namespace {

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<WebTransfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or a 100 Continue): forget the previous one's headers.
    t.statusLine = trimmed(line);
    t.headers.clear();
  } else if (auto colon = line.find(':'); colon != line.npos) {
    t.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  t.lastActivity = WebTransfer::Clock::now();
  return size * count;
}

// Body bytes arrive here on the I/O thread.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<WebTransfer*>(user);
  size_t bytes = size * count;
  if (!t.sawBody) {
    t.sawBody = true;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    t.status = static_cast<int>(code);
    bool isFile = toLowerAscii(t.options.url).starts_with("file:");
    t.bodyToFile = t.isDownload() && (isFile || (code >= 200 && code <= 299));
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      t.total.store(length);
      // One allocation instead of a copy at every doubling; an announced length is no promise,
      // so only up to a bound.
      if (!t.isDownload())
        t.body.reserve(static_cast<size_t>(std::min<curl_off_t>(length, kReserveAtMost)));
    }
  }
  if (t.bodyToFile) {
    size_t done = 0;
    while (done < bytes) {
      ssize_t wrote = ::write(t.fd, data + done, bytes - done);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        t.writeError = t.tempFile.string() + ": " + std::strerror(errno);
        return 0;
      }
      done += static_cast<size_t>(wrote);
    }
    // Start writing back as the body arrives, so the final flush before the rename has little
    // left to wait for.
    std::uint64_t written = t.received.load() + bytes;
    if (t.options.syncToDisk && written - t.flushedBytes >= kFlushEvery) {
      ::sync_file_range(t.fd, static_cast<off_t>(t.flushedBytes),
                        static_cast<off_t>(written - t.flushedBytes), SYNC_FILE_RANGE_WRITE);
      t.flushedBytes = written;
    }
  } else if (!t.isDownload() || t.body.size() < kMaxErrorBodyInDownload) {
    t.body.append(data, bytes);
  }
  t.received.fetch_add(bytes);
  t.lastActivity = WebTransfer::Clock::now();
  return bytes;
}

}  // namespace

WebService::WebService(WebServiceSettings settings)
    : settings_(std::move(settings)),
      link_(std::make_unique<RuntimeLink>([this] { deliverCompleted(); })),
      io_(std::make_unique<Io>()) {
  ensureCurl();
  io_->multi = curl_multi_init();
  io_->maxPerHost = std::max(settings_.maxConnectionsPerHost, 1);
  io_->events = &events_;
  io_->service = this;
  thread_ = std::thread([this] { ioLoop(); });
}

WebService::~WebService() {
  link_.reset();  // leaves the runtime's pumps and ends the waits still counted
  {
    std::lock_guard lock(io_->mutex);
    io_->stopping = true;
  }
  wake();
  thread_.join();
  events_.clear();
  for (WebRequest* request : std::set<WebRequest*>(live_)) {
    request->transfer_.reset();
    request->onProgress_ = nullptr;
    request->onComplete_ = nullptr;
    request->service_ = nullptr;
    request->waitTicket_ = 0;
    request->fail(WebError::Cancelled,
                  withAddress("Request aborted: web service stopped", request->url_));
  }
  live_.clear();
  detached_.clear();
  curl_multi_cleanup(io_->multi);
}

WebService& WebService::instance() {
  static WebService service;
  return service;
}

void WebService::setCaFile(std::filesystem::path caFile) {
  settings_.caFile = std::move(caFile);
}

std::unique_ptr<WebRequest> WebService::start(WebRequestOptions options) {
  std::string label = options.url;
  return startInternal(std::move(options), false, std::move(label));
}

void WebService::startDetached(WebRequestOptions options,
                               std::function<void(WebRequest&)> onComplete) {
  auto request = start(std::move(options));
  WebRequest* key = request.get();
  request->setOnComplete([this, key, onComplete = std::move(onComplete)](WebRequest& done) {
    auto keep = std::move(detached_[key]);
    detached_.erase(key);
    if (onComplete && !detachedCallbacksOff_) onComplete(done);
  });
  detached_[key] = std::move(request);
}

std::size_t WebService::finishDetached(std::chrono::milliseconds limit) {
  detachedCallbacksOff_ = true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!detached_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    waitForEvents(left);
    deliverCompleted();
  }
  return detached_.size();
}

std::unique_ptr<WebRequest> WebService::startInternal(WebRequestOptions options, bool allowFile,
                                                      std::string label) {
  std::unique_ptr<WebRequest> request(new WebRequest(*this, label));
  auto transfer = std::make_shared<WebTransfer>(std::move(options), std::move(label), allowFile);
  transfer->owner = request.get();
  transfer->userAgent = settings_.userAgent;
  transfer->caFile = !transfer->options.caFile.empty() ? transfer->options.caFile.string()
                                                       : settings_.caFile.string();
  request->transfer_ = transfer;
  track(*request);

  // Input checks happen here so bad input fails like any other request: at the next delivery.
  auto reject = [&](WebError error, const std::string& what) {
    failAtNextDelivery(transfer, error, what);
    return std::move(request);
  };
  const WebRequestOptions& o = transfer->options;
  CURLU* parsed = curl_url();
  CURLUcode parseCode = curl_url_set(parsed, CURLUPART_URL, o.url.c_str(), 0);
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    if (parseCode == CURLUE_OK) curl_url_get(parsed, which, &text, 0);
    std::string value = text ? text : "";
    curl_free(text);
    return value;
  };
  const std::string scheme = toLowerAscii(part(CURLUPART_SCHEME));
  const std::string host = part(CURLUPART_HOST);
  char* port = nullptr;
  if (parseCode == CURLUE_OK) curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  transfer->hostKey = scheme + "://" + toLowerAscii(host) + ":" + (port ? port : "");
  curl_free(port);
  curl_url_cleanup(parsed);
  if (parseCode != CURLUE_OK) {
    return reject(WebError::MalformedUrl,
                  std::string("Malformed URL: ") + curl_url_strerror(parseCode));
  }
  if (scheme != "http" && scheme != "https" && !(allowFile && scheme == "file")) {
    return reject(WebError::UnsupportedScheme, "Unsupported protocol \"" + scheme + "\"");
  }
  if (isReservedInvalidHost(host)) {
    return reject(WebError::UnconfiguredHost,
                  "Unconfigured host: " + refusedHostText(host, settings_.hostAdvice));
  }
  for (const auto& [name, value] : o.headers) {
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value) ||
        name.find(':') != std::string::npos) {
      return reject(WebError::InvalidRequest, "Invalid request header \"" + name + "\"");
    }
  }
  if (o.contentType && hasLineBreak(*o.contentType)) {
    return reject(WebError::InvalidRequest, "Invalid content type");
  }
  static const std::set<std::string> kMethods{"GET", "POST", "PUT", "DELETE", "HEAD"};
  if (!kMethods.count(o.method)) {
    return reject(WebError::InvalidRequest, "Unsupported method \"" + o.method + "\"");
  }
  if (transfer->isDownload()) {
    if (!o.downloadTo.has_filename()) {
      return reject(WebError::InvalidRequest,
                    "Download target " + o.downloadTo.string() + " is not a file name");
    }
    std::error_code ignored;
    if (o.downloadTo.has_parent_path()) {
      std::filesystem::create_directories(o.downloadTo.parent_path(), ignored);
    }
    transfer->tempFile = temporaryBeside(o.downloadTo);
    transfer->fd =
        ::open(transfer->tempFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (transfer->fd < 0) {
      std::string why = std::strerror(errno);
      transfer->tempFile.clear();
      return reject(WebError::FileWrite,
                    "Cannot write file: " + o.downloadTo.parent_path().string() + ": " + why);
    }
  }
  {
    std::lock_guard lock(io_->mutex);
    io_->adds.push_back(transfer);
  }
  wake();
  return request;
}

void WebService::failAtNextDelivery(const std::shared_ptr<WebTransfer>& transfer, WebError error,
                                    const std::string& what) {
  transfer->error = error;
  transfer->errorText = withAddress(what, transfer->label);
  events_.post([this, transfer] { deliverDone(transfer); });
}

std::unique_ptr<WebRequest> WebService::startFailed(std::string label, WebError error,
                                                    const std::string& what) {
  std::unique_ptr<WebRequest> request(new WebRequest(*this, label));
  WebRequestOptions options;
  options.url = label;
  auto transfer = std::make_shared<WebTransfer>(std::move(options), std::move(label), false);
  transfer->owner = request.get();
  request->transfer_ = transfer;
  track(*request);
  failAtNextDelivery(transfer, error, what);
  return request;
}

std::unique_ptr<WebRequest> WebService::finishedAtOnce(std::string label, WebError error,
                                                       const std::string& what, std::string body) {
  std::unique_ptr<WebRequest> request(new WebRequest(*this, label));
  if (error != WebError::None) {
    request->fail(error, withAddress(what, label));
    return request;
  }
  request->received_ = body.size();
  request->total_ = body.size();
  request->body_ = std::move(body);
  request->markDone();
  return request;
}

void WebService::track(WebRequest& request) {
  live_.insert(&request);
  if (!link_) return;
  if (!request.transfer_ || request.transfer_->options.holdsFrameClock)
    request.waitTicket_ = link_->beginWait();
  else
    link_->ensureAttached();  // delivered all the same
}

void WebService::untrack(WebRequest& request) {
  if (live_.erase(&request) && link_) link_->endWait(request.waitTicket_);
  request.waitTicket_ = 0;
}

void WebService::wake() {
  curl_multi_wakeup(io_->multi);
}

void WebService::cancelTransfer(WebRequest& request) {
  if (request.transfer_) {
    request.transfer_->cancelled.store(true);
    request.transfer_->owner = nullptr;
    request.transfer_.reset();
    wake();
  }
  untrack(request);
}

// Main thread: more bytes arrived.
void WebService::deliverProgress(const std::shared_ptr<WebTransfer>& transfer) {
  transfer->progressQueued.store(false);
  WebRequest* owner = transfer->owner;
  if (!owner) return;
  std::uint64_t received = transfer->received.load();
  if (received == transfer->deliveredBytes) return;
  transfer->deliveredBytes = received;
  std::int64_t total = transfer->total.load();
  owner->updateProgress(received, total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
  if (owner->onProgress_) owner->onProgress_(*owner);
}

// Main thread: the transfer ended on the I/O thread (or was refused at start).
void WebService::deliverDone(const std::shared_ptr<WebTransfer>& transfer) {
  WebRequest* owner = transfer->owner;
  if (!owner) return;  // cancelled meanwhile: the transfer's destructor removes its file
  std::uint64_t received = transfer->received.load();
  if (received != transfer->deliveredBytes) {
    deliverProgress(transfer);
    owner = transfer->owner;
    if (!owner) return;
  }
  if (transfer->readyToCommit) {
    std::error_code error;
    std::filesystem::rename(transfer->tempFile, transfer->options.downloadTo, error);
    if (error) {
      transfer->error = WebError::FileWrite;
      transfer->errorText = withAddress(
          "Cannot write file: " + transfer->options.downloadTo.string() + ": " + error.message(),
          transfer->label);
    } else {
      transfer->committed = true;
    }
  }
  transfer->owner = nullptr;
  owner->transfer_.reset();
  untrack(*owner);
  owner->status_ = transfer->status;
  owner->statusLine_ = std::move(transfer->statusLine);
  owner->headers_ = std::move(transfer->headers);
  owner->body_ = std::move(transfer->body);
  owner->error_ = transfer->error;
  owner->errorText_ = std::move(transfer->errorText);
  if (owner->error_ == WebError::None)
    owner->markDone();
  else
    owner->fail(owner->error_, owner->errorText_);
  owner->onProgress_ = nullptr;
  auto onComplete = std::move(owner->onComplete_);
  owner->onComplete_ = nullptr;
  if (onComplete) onComplete(*owner);  // may destroy owner
}

std::size_t WebService::deliverCompleted() {
  return events_.drain();
}

// I/O thread: one turn takes the requests started since the last, lets libcurl move the
// transfers, finishes those that ended, watches the rest and sleeps until there is work.
void WebService::ioLoop() {
  Io& io = *io_;
  while (io.takeNewRequests()) {
    io.runMulti();
    io.waitForActivity(io.watchTransfers());
  }
  io.shutdown();
}

namespace {

// Address, callbacks, redirects, proxy and time limits of one transfer.
void setTransferOptions(WebTransfer& t) {
  const WebRequestOptions& o = t.options;
  CURL* easy = t.easy;
  curl_easy_setopt(easy, CURLOPT_URL, o.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, t.allowFile ? "http,https,file" : "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, o.followRedirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Loopback is never sent through a proxy the environment may name.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  if (!t.userAgent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, t.userAgent.c_str());
  if (o.timeoutSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeoutSeconds * 1000));
  }
  if (o.connectTimeoutSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(o.connectTimeoutSeconds * 1000));
  }
}

// Certificates are always verified; systemTrust is asked for only when no CA file is named.
template <typename SystemTrust>
void setTrust(WebTransfer& t, SystemTrust&& systemTrust) {
  CURL* easy = t.easy;
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!t.caFile.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, t.caFile.c_str());
  } else {
    // The system's authorities come from a store loaded once, which the TLS context gets
    // below, not from files libcurl would read again for each connection.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    t.trustStore = systemTrust();
  }
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &prepareTlsContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
}

void setMethodAndHeaders(WebTransfer& t) {
  const WebRequestOptions& o = t.options;
  CURL* easy = t.easy;
  if (o.method == "POST" || o.method == "PUT") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(o.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, o.body.data());
    if (o.method == "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
  } else if (o.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (o.method == "DELETE") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
  }
  bool callerSetType = false;
  for (const auto& [name, value] : o.headers) {
    if (toLowerAscii(name) == "content-type") callerSetType = true;
    t.headerList = curl_slist_append(t.headerList, (name + ": " + value).c_str());
  }
  if (!callerSetType && (o.method == "POST" || o.method == "PUT")) {
    // Without this libcurl would claim a form body for every post.
    t.headerList =
        curl_slist_append(t.headerList, o.contentType ? ("Content-Type: " + *o.contentType).c_str()
                                                      : "Content-Type:");
  }
  t.headerList = curl_slist_append(t.headerList, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
}

// A download's file after the transfer ended: flushed and kept for the rename when complete,
// removed at once otherwise.
void closeDownload(WebTransfer& t) {
  if (t.fd < 0) return;
  bool complete = t.error == WebError::None;
  if (complete && t.options.syncToDisk && ::fsync(t.fd) != 0) {
    t.error = WebError::FileWrite;
    t.errorText = withAddress(
        "Cannot write file: " + t.tempFile.string() + ": " + std::strerror(errno), t.label);
    complete = false;
  }
  ::close(t.fd);
  t.fd = -1;
  t.readyToCommit = complete;
  if (!complete) {
    // Gone before anyone hears of the failure.
    std::error_code ignored;
    std::filesystem::remove(t.tempFile, ignored);
    t.tempFile.clear();
  }
}

}  // namespace

// False once the service stops.
bool WebService::Io::takeNewRequests() {
  std::vector<std::shared_ptr<WebTransfer>> taken;
  {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    taken.swap(adds);
  }
  for (auto& transfer : taken) {
    if (!transfer->cancelled.load()) admit(transfer);
  }
  return true;
}

// A transfer runs at once while its host has a free slot, else waits in the host's queue.
void WebService::Io::admit(const std::shared_ptr<WebTransfer>& shared) {
  Host& host = hosts[shared->hostKey];
  if (host.running < maxPerHost) {
    ++host.running;
    begin(shared);
  } else {
    host.waiting.push_back(shared);
  }
}

void WebService::Io::begin(const std::shared_ptr<WebTransfer>& shared) {
  WebTransfer& t = *shared;
  t.easy = curl_easy_init();
  setTransferOptions(t);
  setTrust(t, [this] { return systemTrustStore(); });
  setMethodAndHeaders(t);
  // The stall clock starts here, when the transfer has its connection slot, not when it was
  // queued behind its host's other transfers.
  t.lastActivity = WebTransfer::Clock::now();
  t.connectionGiven.store(true, std::memory_order_relaxed);
  curl_multi_add_handle(multi, t.easy);
  active[t.easy] = shared;
}

// A transfer left libcurl: its slot goes to the oldest waiting transfer of the same host.
void WebService::Io::release(const std::string& hostKey) {
  auto found = hosts.find(hostKey);
  if (found == hosts.end()) return;
  Host& host = found->second;
  --host.running;
  while (!host.waiting.empty() && host.running < maxPerHost) {
    auto next = std::move(host.waiting.front());
    host.waiting.pop_front();
    if (next->cancelled.load()) continue;
    ++host.running;
    begin(next);
  }
  if (host.running == 0 && host.waiting.empty()) hosts.erase(found);
}

// Lets libcurl move every transfer, then finishes those it reports done.
void WebService::Io::runMulti() {
  int running = 0;
  curl_multi_perform(multi, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto it = active.find(message->easy_handle);
    if (it == active.end()) continue;
    auto transfer = it->second;
    active.erase(it);
    finish(transfer, message->data.result);
  }
}

// The transfer is out of `active` already: its result is settled here and handed to the main
// thread, and its slot goes on to the next of its host.
void WebService::Io::finish(const std::shared_ptr<WebTransfer>& shared, CURLcode code) {
  WebTransfer& t = *shared;
  if (t.status == 0) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    t.status = static_cast<int>(status);
  }
  classify(t, code);
  if (t.error == WebError::None && !t.isDownload() && t.options.onBodyOnIoThread) {
    t.options.onBodyOnIoThread(t.body);
  }
  t.options.onBodyOnIoThread =
      nullptr;  // drops what it holds here, not wherever the last copy goes
  closeDownload(t);
  curl_multi_remove_handle(multi, t.easy);
  curl_easy_cleanup(t.easy);
  t.easy = nullptr;
  events->post([service = service, shared] { service->deliverDone(shared); });
  release(t.hostKey);
}

// Cancellations, stalls and progress, checked once per loop turn. True while a running transfer
// has a stall clock, which the wait then keeps short for.
bool WebService::Io::watchTransfers() {
  dropCancelledWaiting();
  auto now = WebTransfer::Clock::now();
  bool watching = false;
  for (auto it = active.begin(); it != active.end();) {
    auto transfer = it->second;
    WebTransfer& t = *transfer;
    if (t.cancelled.load()) {
      curl_multi_remove_handle(multi, t.easy);
      it = active.erase(it);
      release(t.hostKey);
      continue;  // the last reference going away removes its temporary file
    }
    if (t.options.stallTimeoutSeconds > 0) {
      watching = true;
      std::chrono::duration<double> quiet = now - t.lastActivity;
      if (quiet.count() > t.options.stallTimeoutSeconds) {
        t.stalled = true;
        it = active.erase(it);
        finish(transfer, CURLE_ABORTED_BY_CALLBACK);
        continue;
      }
    }
    postProgress(transfer);
    ++it;
  }
  return watching;
}

void WebService::Io::dropCancelledWaiting() {
  for (auto& [key, host] : hosts) {
    std::erase_if(host.waiting, [](const auto& waiting) { return waiting->cancelled.load(); });
  }
}

// At most one progress event waits in the main thread's queue per transfer.
void WebService::Io::postProgress(const std::shared_ptr<WebTransfer>& shared) {
  WebTransfer& t = *shared;
  std::uint64_t received = t.received.load();
  if (received != t.postedBytes && !t.progressQueued.exchange(true)) {
    t.postedBytes = received;
    events->post([service = service, shared] { service->deliverProgress(shared); });
  }
}

// Sleeps until libcurl has work, a request or cancellation wakes the handle, or the cap is up.
void WebService::Io::waitForActivity(bool watching) {
  long timeout = -1;
  curl_multi_timeout(multi, &timeout);
  long cap = watching ? 20 : 200;
  if (timeout < 0 || timeout > cap) timeout = cap;
  if (timeout > 0) curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout), nullptr);
}

// The transfers still running or waiting go without callbacks; the main thread cancels their
// requests after the thread has ended.
void WebService::Io::shutdown() {
  for (auto& [easy, transfer] : active) curl_multi_remove_handle(multi, easy);
  active.clear();
  hosts.clear();
  std::lock_guard lock(mutex);
  adds.clear();
}

}  // namespace morvane::engine
