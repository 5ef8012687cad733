/*
 * Serves a running program's screen to browsers and collects their input. The main thread hands
 * frames to publishFrame; the encoder thread drops those equal to the last, encodes the others
 * once per watched format, and wakes the viewers. Each viewer has two coroutines on the listener's
 * I/O thread: watch writes pictures and status, while readInput turns messages into commands that
 * the main thread fetches with takeCommands. One mutex guards what the threads share, and slow
 * work such as comparing and encoding runs with it released. Call start before port or address;
 * stop ends the encoder, then the listener.
 */
#include "tools/view/view_server.h"

#include <fmt/format.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "tools/serve/http_answers.h"
#include "tools/serve/http_listener.h"
#include "tools/view/view_frames.h"
#include "tools/view/view_page.h"

namespace morvane::tools {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace websocket = beast::websocket;

// Beast ends a WebSocket whose handshake or closing timed out through this.
void beast_close_socket(HttpStream& stream) {
  // Closing the socket ends its pending operations with an error, so a coroutine waiting on one of
  // them resumes.
  stream.tcp().close();
}

// A WebSocket over the listener's connection: its closing goes to the TCP socket underneath
// (the view server speaks plain HTTP only). Found by Beast through argument lookup.
void teardown(beast::role_type role, HttpStream& stream, beast::error_code& ec) {
  websocket::teardown(role, stream.tcp().socket(), ec);
}
template <class TeardownHandler>
void async_teardown(beast::role_type role, HttpStream& stream, TeardownHandler&& handler) {
  websocket::async_teardown(role, stream.tcp().socket(), std::forward<TeardownHandler>(handler));
}

namespace {

constexpr std::size_t kLogLinesKept = 6;
// The status bar is redrawn at most this often.
constexpr std::chrono::milliseconds kStatusInterval{200};

// Four draws of eight hex digits make 32 characters. The zero padding keeps the length fixed: a
// draw of 0x2f gives "0000002f".
std::string randomToken() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", device());
  return token;
}

// The value of one query parameter of a request target; nullopt when absent.
std::optional<std::string> queryValue(std::string_view target, std::string_view name) {
  // The first match wins, and values come back as written, without percent-decoding. For
  // "/ws?token=ab&format=png", "format" gives "png". A bare "format" without '=' gives an empty
  // string, which differs from the nullopt of an absent one.
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return std::string(equals == std::string_view::npos ? std::string_view{}
                                                          : pair.substr(equals + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// The result points into the request, so it is valid only as long as the request is.
std::string_view targetOf(const HttpRequest& request) {
  const auto target = request.target();
  return {target.data(), target.size()};
}

std::string_view pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// A picture ready to send, shared by every viewer of its format.
struct Picture {
  // Counts up from 1 with each encoded picture; 0 means none yet, which matches a new viewer's
  // sentPicture.
  std::uint64_t sequence = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

}  // namespace

std::vector<ViewCommand> parseViewMessage(const std::string& text) {
  using Kind = ViewCommand::Kind;
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so fails the next check.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) return {};
  const std::string type = message["type"];
  // A missing or non-numeric field reads as 0, so a message without coordinates acts at the
  // bottom-left corner.
  const auto number = [&](const char* key) -> float {
    const auto found = message.find(key);
    return found != message.end() && found->is_number() ? found->get<float>() : 0.0f;
  };
  const auto word = [&](const char* key) -> std::string {
    const auto found = message.find(key);
    return found != message.end() && found->is_string() ? found->get<std::string>() : "";
  };
  const engine::Vec2 at{number("x"), number("y")};
  if (type == "pointer") {
    const std::string phase = word("phase");
    const int finger = static_cast<int>(number("id"));
    if (phase == "down") return {{Kind::TouchDown, finger, at, {}}};
    if (phase == "move") return {{Kind::TouchMove, finger, at, {}}};
    // A cancelled pointer lifts the finger too; otherwise the run would keep a touch that no later
    // message ends.
    if (phase == "up" || phase == "cancel") return {{Kind::TouchUp, finger, at, {}}};
    return {};
  }
  if (type == "wheel") {
    // A drag over the pointed element: scrolling down moves the content up, as a finger would.
    const engine::Vec2 to{at.x, at.y + number("dy") / 100.0f * kWheelDragPixels};
    // One wheel event is a whole drag: down, move and up together, so no wheel touch stays open
    // between messages.
    return {{Kind::TouchDown, kWheelFinger, at, {}},
            {Kind::TouchMove, kWheelFinger, to, {}},
            {Kind::TouchUp, kWheelFinger, to, {}}};
  }
  if (type == "key")
    return word("key") == "Escape" ? std::vector<ViewCommand>{{Kind::Back}}
                                   : std::vector<ViewCommand>{};
  if (type == "text") return {{Kind::Text, 0, {}, word("text")}};
  if (type == "pause") return {{Kind::Pause}};
  if (type == "resume") return {{Kind::Resume}};
  if (type == "step") return {{Kind::Step}};
  // An orientation without a value is dropped, while an empty "text" message still becomes a
  // command.
  if (type == "orientation" && !word("value").empty())
    return {{Kind::Orientation, 0, {}, word("value")}};
  return {};
}

struct ViewServer::Impl {
  // One WebSocket viewer; lives on the listener's single I/O thread.
  struct Viewer {
    // The socket only refers to the connection's stream, so the stream must outlive every
    // operation on it; watch waits for the reader for this reason.
    explicit Viewer(HttpStream& stream) : socket(stream), wake(stream.get_executor()) {}
    websocket::stream<HttpStream&> socket;
    // The writer sleeps on this timer; cancelling it wakes the writer early.
    net::steady_timer wake;
    ViewFormat format = ViewFormat::Jpeg;
    std::uint64_t sentPicture = 0;
    std::uint64_t sentStatus = 0;
    std::chrono::steady_clock::time_point statusAt{};
    // Plain like the other fields here: both coroutines run on the one I/O thread, so no lock is
    // needed.
    bool readerDone = false;
  };

  std::string token;
  HttpListener listener;

  mutable std::mutex mutex;  // everything below, unless atomic
  std::condition_variable encoderWake;
  std::condition_variable commandsArrived;
  std::unique_ptr<engine::RenderTarget> pendingScreen;  // handed over, not yet looked at
  std::shared_ptr<const engine::RenderTarget> lastScreen;
  Picture pictures[2];  // by ViewFormat
  // Lets the encoder skip a format that nobody watches.
  int viewersOf[2] = {0, 0};
  std::uint64_t screenSequence = 0;
  ViewStatus status;
  std::deque<std::string> logLines;
  std::string progress;
  std::string notice;
  std::uint64_t statusSequence = 0;
  // Weak, so this list keeps no viewer alive; the viewer's coroutines and queued wake handlers do.
  std::vector<std::weak_ptr<Viewer>> viewers;
  std::vector<ViewCommand> commands;
  bool stopping = false;
  // Atomic so that hasViewers can ask without taking the mutex.
  std::atomic<int> viewerCount{0};
  std::atomic<std::uint64_t> encoded{0}, unchanged{0};
  std::thread encoder;

  static HttpListenerSettings listenerSettings() {
    HttpListenerSettings settings;
    settings.name = "view server";
    // Viewer's unlocked fields and its timer rely on this being 1; more threads would need a
    // strand or locks.
    settings.ioThreads = 1;
    return settings;
  }

  // The listener's callback holds this object's address, so an Impl must not move; ViewServer
  // keeps it behind a unique_ptr.
  explicit Impl(std::string t)
      : token(t.empty() ? randomToken() : std::move(t)),
        listener(listenerSettings(), [this](HttpExchange& exchange) { return answer(exchange); },
                 {}) {}

  // Wakes every viewer's writer (under the lock); each wakes on its own I/O thread.
  void wakeViewers() {
    // The caller is the encoder thread and a timer is not thread-safe, so the cancel is posted.
    // The handler's shared_ptr keeps the viewer alive until it has run.
    for (auto& weak : viewers)
      if (auto viewer = weak.lock())
        net::post(viewer->wake.get_executor(), [viewer] { viewer->wake.cancel(); });
  }

  void encodeLoop() {
    std::unique_lock lock(mutex);
    std::uint64_t encodedFor[2] = {0, 0};  // the screen sequence each format's picture shows
    for (;;) {
      // Wakes for a new frame, or for a viewer of a format whose picture is behind the current
      // screen. The second case serves someone who joins while the screen stands still, when no
      // new frame would count as changed.
      encoderWake.wait(lock, [&] {
        return stopping || pendingScreen ||
               (lastScreen && ((viewersOf[0] && encodedFor[0] != screenSequence) ||
                               (viewersOf[1] && encodedFor[1] != screenSequence)));
      });
      if (stopping) return;
      if (pendingScreen) {
        // Moving it out empties the slot, so publishFrame can hand over a newer frame while this
        // one is compared and encoded.
        std::unique_ptr<engine::RenderTarget> screen = std::move(pendingScreen);
        const std::shared_ptr<const engine::RenderTarget> previous = lastScreen;
        lock.unlock();
        // The sizes are checked first, so the pixels are compared only when both screens have the
        // same shape.
        const bool same = previous && previous->width == screen->width &&
                          previous->height == screen->height && previous->rgba == screen->rgba;
        lock.lock();
        if (same) {
          unchanged.fetch_add(1, std::memory_order_relaxed);
          // The sequence stays as it is, so viewers get nothing new. A format still behind is
          // picked up by the next wait, whose condition then holds at once.
          continue;
        }
        lastScreen = std::move(screen);
        // The first screen gets 1, so encodedFor's initial 0 reads as "not encoded yet".
        ++screenSequence;
      }
      for (int format = 0; format < 2; ++format) {
        if (!viewersOf[format] || encodedFor[format] == screenSequence) continue;
        // Holding a reference and the sequence keeps this picture tied to its screen while the
        // lock is released for the encoding.
        const auto screen = lastScreen;
        const std::uint64_t sequence = screenSequence;
        lock.unlock();
        const auto picture = shrinkBy(*screen, viewScaleFactor(screen->width, screen->height));
        auto bytes = encodeViewFrame(picture, static_cast<ViewFormat>(format));
        lock.lock();
        // Set even when encoding failed. Otherwise the wait above would return at once and retry
        // the same screen without end; this way the next try comes with a changed screen.
        encodedFor[format] = sequence;
        if (!bytes) {
          logLines.push_back("view: " + bytes.error());
          if (logLines.size() > kLogLinesKept) logLines.pop_front();
          continue;
        }
        // A new buffer each time, never a rewrite of the old one: a viewer may still be sending
        // the previous picture without the lock.
        pictures[format] = {
            pictures[format].sequence + 1,
            std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes).value())};
        encoded.fetch_add(1, std::memory_order_relaxed);
        wakeViewers();
      }
    }
  }

  // Call with the mutex held, as it reads the status, log, progress and notice together.
  std::string statusJson() const {
    nlohmann::json json = {{"type", "status"},        {"frame", status.frame},
                           {"fps", status.fps},       {"frameMs", status.frameMilliseconds},
                           {"paused", status.paused}, {"orientation", status.orientation},
                           {"width", status.width},   {"height", status.height},
                           {"progress", progress},    {"log", logLines},
                           {"notice", notice}};
    // Log lines can hold any bytes; invalid UTF-8 is replaced here, where the default handling
    // would throw.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  // The next message for a viewer, under the lock: a new picture first, then the status when
  // it changed and the last one is old enough.
  struct Outgoing {
    bool binary = false;
    std::shared_ptr<const std::vector<std::uint8_t>> picture;
    std::string text;
  };
  std::optional<Outgoing> nextFor(Viewer& viewer) {
    std::lock_guard lock(mutex);
    const Picture& picture = pictures[static_cast<int>(viewer.format)];
    // Only the latest picture is kept, so a slow viewer skips some: if it last got 4 and the
    // encoder has reached 7, it gets 7 next.
    if (picture.bytes && picture.sequence != viewer.sentPicture) {
      viewer.sentPicture = picture.sequence;
      return Outgoing{true, picture.bytes, {}};
    }
    const auto now = std::chrono::steady_clock::now();
    // Several changes within the interval merge into one message, as the JSON is built from the
    // state at sending time.
    if (statusSequence != viewer.sentStatus && now - viewer.statusAt >= kStatusInterval) {
      viewer.sentStatus = statusSequence;
      viewer.statusAt = now;
      return Outgoing{false, nullptr, statusJson()};
    }
    return std::nullopt;
  }

  void accept(const std::string& message) {
    // Parsed before locking, to hold the mutex briefly. The commands of one message go in
    // together, so another viewer's input cannot split a wheel's drag.
    auto parsed = parseViewMessage(message);
    if (parsed.empty()) return;
    std::lock_guard lock(mutex);
    commands.insert(commands.end(), parsed.begin(), parsed.end());
    commandsArrived.notify_all();
  }

  // The viewer comes by value, so the detached coroutine's frame owns a share of it.
  static net::awaitable<void> readInput(Impl& impl, std::shared_ptr<Viewer> viewer) {
    beast::flat_buffer buffer;
    for (;;) {
      beast::error_code ec;
      co_await viewer->socket.async_read(buffer, net::redirect_error(net::use_awaitable, ec));
      if (ec) break;
      // Binary messages are ignored; the page's input is JSON text.
      if (viewer->socket.got_text()) impl.accept(beast::buffers_to_string(buffer.data()));
      // async_read appends to the buffer, so without this the next message would follow the old
      // one.
      buffer.consume(buffer.size());
    }
    viewer->readerDone = true;
    // Wakes the writer, so that it sees readerDone now and not when its timer runs out.
    viewer->wake.cancel();
  }

  net::awaitable<bool> watch(HttpExchange& exchange) {
    // The WebSocket has timeouts of its own, set below; the TCP stream's deadline would otherwise
    // cut off a long-lived viewer.
    exchange.stream.tcp().expires_never();
    auto viewer = std::make_shared<Viewer>(exchange.stream);
    viewer->format = queryValue(targetOf(exchange.request), "format") == "png" ? ViewFormat::Png
                                                                               : ViewFormat::Jpeg;
    auto& socket = viewer->socket;
    socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    beast::error_code ec;
    co_await socket.async_accept(exchange.request, net::redirect_error(net::use_awaitable, ec));
    if (ec) co_return false;
    {
      std::lock_guard lock(mutex);
      viewers.push_back(viewer);
      ++viewersOf[static_cast<int>(viewer->format)];
      // The format may have had no viewers until now, so the encoder must check again whether its
      // picture is behind.
      encoderWake.notify_all();
    }
    viewerCount.fetch_add(1);
    net::co_spawn(socket.get_executor(), readInput(*this, viewer), net::detached);
    // Sends until nextFor has nothing left, then sleeps. The message holds its picture's
    // shared_ptr, so the bytes stay valid throughout the write.
    while (!viewer->readerDone) {
      if (auto message = nextFor(*viewer)) {
        socket.binary(message->binary);
        if (message->binary)
          co_await socket.async_write(net::buffer(*message->picture),
                                      net::redirect_error(net::use_awaitable, ec));
        else
          co_await socket.async_write(net::buffer(message->text),
                                      net::redirect_error(net::use_awaitable, ec));
        if (ec) break;
        continue;
      }
      // A new picture cuts this sleep short, but a status change does not: it is noticed when the
      // timer ends. The error of a cancelled wait is ignored.
      viewer->wake.expires_after(kStatusInterval);
      co_await viewer->wake.async_wait(net::redirect_error(net::use_awaitable, ec));
    }
    viewerCount.fetch_sub(1);
    {
      std::lock_guard lock(mutex);
      --viewersOf[static_cast<int>(viewer->format)];
      // This viewer is still held here, so its own entry stays until a later one leaves;
      // wakeViewers passes over expired entries.
      std::erase_if(viewers, [](const std::weak_ptr<Viewer>& weak) { return weak.expired(); });
    }
    // The reader refers to the connection: it ends before the connection does.
    exchange.stream.tcp().socket().shutdown(net::socket_base::shutdown_both, ec);
    while (!viewer->readerDone) {
      viewer->wake.expires_after(std::chrono::milliseconds(20));
      co_await viewer->wake.async_wait(net::redirect_error(net::use_awaitable, ec));
    }
    co_return false;
  }

  HttpResponse bytesAnswer(const HttpRequest& request, std::string body, std::string_view type,
                           std::string_view disposition = {}) {
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, std::string(type));
    response.set(http::field::cache_control, "no-store");
    if (!disposition.empty())
      response.set(http::field::content_disposition, std::string(disposition));
    response.body() = std::move(body);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
  }

  net::awaitable<bool> answer(HttpExchange& exchange) {
    const HttpRequest& request = exchange.request;
    const std::string_view target = targetOf(request);
    const std::string_view path = pathOf(target);
    HttpResponse response;
    // Checked before any path, so even an unknown path answers 403 without the token. An absent
    // parameter is nullopt and never equals the token.
    if (queryValue(target, "token") != token) {
      response = textAnswer(request, http::status::forbidden,
                            "forbidden: this page needs the token the run printed\n");
    } else if (path == "/ws" && websocket::is_upgrade(request)) {
      co_return co_await watch(exchange);
    } else if (path == "/") {
      response = bytesAnswer(request, std::string(viewPageHtml()), "text/html; charset=utf-8");
    } else if (path == "/snapshot.png") {
      std::shared_ptr<const engine::RenderTarget> screen;
      std::int64_t frame = 0;
      {
        std::lock_guard lock(mutex);
        // Only the reference is taken under the lock; encoding the PNG then holds up neither the
        // encoder nor the main thread. This is the screen at whole size, not the shrunken picture
        // viewers get.
        screen = lastScreen;
        frame = status.frame;
      }
      std::vector<std::uint8_t> file;
      // Stays as the answer's text when no screen has arrived yet.
      std::string error = "no frame drawn yet";
      if (screen && engine::encodePng(*screen, file, error)) {
        response = bytesAnswer(request, std::string(file.begin(), file.end()), "image/png",
                               fmt::format("attachment; filename=\"morvane-frame-{}.png\"", frame));
      } else {
        response =
            textAnswer(request, http::status::service_unavailable, "snapshot: " + error + "\n");
      }
    } else {
      response = textAnswer(request, http::status::not_found, "not found\n");
    }
    co_return co_await writeAnswer(exchange.stream, response);
  }
};

ViewServer::ViewServer(std::string token) : impl_(std::make_unique<Impl>(std::move(token))) {}

ViewServer::~ViewServer() {
  stop();
}

engine::Status ViewServer::start(int port) {
  // If listening fails, no encoder thread exists; stop copes with that through joinable.
  if (auto started = impl_->listener.start(port); !started) return started;
  impl_->encoder = std::thread([this] { impl_->encodeLoop(); });
  return {};
}

void ViewServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    // Nothing sets this back, so a stop is final: an encoder started afterwards would return at
    // once.
    impl_->stopping = true;
    impl_->encoderWake.notify_all();
  }
  // Joined after the lock is released, since the encoder needs the mutex to wake and leave. It
  // ends before the listener because it posts wake-ups to the listener's I/O thread.
  if (impl_->encoder.joinable()) impl_->encoder.join();
  impl_->listener.stop();
}

std::uint16_t ViewServer::port() const {
  return impl_->listener.port();
}

const std::string& ViewServer::token() const {
  return impl_->token;
}

std::string ViewServer::address() const {
  // The token travels as the query parameter that answer compares.
  return fmt::format("http://127.0.0.1:{}/?token={}", port(), impl_->token);
}

bool ViewServer::hasViewers() const {
  return impl_->viewerCount.load() > 0;
}

void ViewServer::publishFrame(engine::RenderTarget screen) {
  auto handed = std::make_unique<engine::RenderTarget>(std::move(screen));
  std::lock_guard lock(impl_->mutex);
  // An encoder still busy with an older one takes only the newest.
  impl_->pendingScreen = std::move(handed);
  // A frame replaced before the encoder took it counts neither as encoded nor as unchanged.
  impl_->encoderWake.notify_all();
}

void ViewServer::publishStatus(ViewStatus status) {
  std::lock_guard lock(impl_->mutex);
  impl_->status = std::move(status);
  // Marks the status as changed for each viewer, which compares this number with the last one it
  // sent.
  ++impl_->statusSequence;
}

void ViewServer::addLogLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::lock_guard lock(impl_->mutex);
  impl_->logLines.push_back(std::move(line));
  while (impl_->logLines.size() > kLogLinesKept) impl_->logLines.pop_front();
  ++impl_->statusSequence;
}

void ViewServer::setProgress(std::string line) {
  std::lock_guard lock(impl_->mutex);
  impl_->progress = std::move(line);
  ++impl_->statusSequence;
}

void ViewServer::setNotice(std::string line) {
  std::lock_guard lock(impl_->mutex);
  impl_->notice = std::move(line);
  ++impl_->statusSequence;
}

std::vector<ViewCommand> ViewServer::takeCommands() {
  std::lock_guard lock(impl_->mutex);
  // Hands over the whole queue and leaves an empty one, so each command is delivered once.
  return std::exchange(impl_->commands, {});
}

void ViewServer::waitForCommands(std::chrono::milliseconds most) {
  std::unique_lock lock(impl_->mutex);
  // Returns at once if commands are already queued, and leaves them there for takeCommands.
  impl_->commandsArrived.wait_for(lock, most, [this] { return !impl_->commands.empty(); });
}

std::uint64_t ViewServer::picturesEncoded() const {
  // Counts encodings, not sends: one screen watched by three JPEG viewers adds 1, and a PNG viewer
  // beside them adds another.
  return impl_->encoded.load();
}

std::uint64_t ViewServer::unchangedFrames() const {
  return impl_->unchanged.load();
}

}  // namespace morvane::tools
