/*
 * Builds HTTP answers as a variant of three message types (no body, a string, an open file) and
 * writes whichever one it holds. fileAnswer() picks the type from the method, the range and the
 * size, and falls back to textAnswer() for errors. writeAnswer() then sends the message; for an
 * open file Beast's serializer pulls the pieces through FileStreamBody::writer::get(). The
 * response must stay alive until that write ends, since it is passed by reference.
 */
#include "tools/serve/http_answers.h"

#include <fmt/format.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/write.hpp>
#include <fstream>

#include "tools/serve/content_tree.h"

namespace morvane::tools {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace fs = std::filesystem;

// The match is exact, so ".TXT" goes out as application/octet-stream.
const char* mimeType(const fs::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".txt") return "text/plain";
  if (extension == ".json") return "application/json";
  return "application/octet-stream";
}

// Files up to this size are read into memory; larger ones are streamed from disk.
constexpr std::uint64_t kReadWholeBytes = 1 << 20;

template <class Body>
void setFileHeaders(http::response<Body>& res, const fs::path& file, std::uint64_t length) {
  res.set(http::field::content_type, mimeType(file));
  res.set(http::field::accept_ranges, "bytes");
  res.content_length(length);
}

// Errors land in ec instead of being thrown. need_eof() is true when the message's end is marked
// by closing the connection or it asks for a close, so the caller must not reuse the connection
// then.
template <class Message>
net::awaitable<bool> writeMessage(HttpStream& stream, Message& message) {
  beast::error_code ec;
  co_await http::async_write(stream, message, net::redirect_error(net::use_awaitable, ec));
  co_return !ec && !message.need_eof();
}

}  // namespace

// Each call refills the same buffer, so a piece is valid only until the next call. The flag says
// whether more follows: a 600 KiB file read in full pieces goes out as 256, 256 and 88 KiB, the
// last with false. An empty file yields none at once.
boost::optional<std::pair<FileStreamBody::writer::const_buffers_type, bool>>
FileStreamBody::writer::get(beast::error_code& ec) {
  ec = {};
  const std::uint64_t left = body_.size - sent_;
  if (left == 0) return boost::none;
  const std::size_t got = body_.file.read(
      buffer_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left)), ec);
  if (ec) return boost::none;
  if (got == 0) {
    // Shorter than when it was opened: the answer cannot be finished.
    ec = http::error::short_read;
    return boost::none;
  }
  sent_ += got;
  return std::make_pair(net::const_buffer(buffer_.data(), got), sent_ < body_.size);
}

HttpResponse textAnswer(const HttpRequest& req, http::status status, std::string text) {
  if (req.method() == http::verb::head) {
    http::response<http::empty_body> res{status, req.version()};
    res.set(http::field::content_type, "text/plain");
    res.content_length(text.size());
    return res;
  }
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain");
  res.body() = std::move(text);
  res.prepare_payload();
  return res;
}

// Sizes the file, settles the range, then chooses how to carry the bytes. A file that vanishes or
// fails to open between these steps becomes a 404, because no header has been sent yet.
HttpResponse fileAnswer(const HttpRequest& req, const fs::path& file) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(file, ec);
  if (ec) return textAnswer(req, http::status::not_found, "not found\n");

  RangeAnswer range{RangeAnswer::Kind::Whole, {0, size}};
  if (auto header = req.find(http::field::range); header != req.end()) {
    range = answerRange(std::string_view(header->value().data(), header->value().size()), size);
    // answerRange() leaves the range at zero for Whole, so the full extent is put back here.
    if (range.kind == RangeAnswer::Kind::Whole) range.range = {0, size};
  }
  if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
    auto res = textAnswer(req, http::status::range_not_satisfiable, "range not satisfiable\n");
    std::visit([&](auto& r) { r.set(http::field::content_range, fmt::format("bytes */{}", size)); },
               res);
    return res;
  }
  const bool part = range.kind == RangeAnswer::Kind::Part;
  const auto status = part ? http::status::partial_content : http::status::ok;
  const auto [first, length] = range.range;
  // Adds the headers that HEAD and in-memory answers share. Content-Range names the last byte
  // inclusively: offset 900 and length 100 of 1000 gives "bytes 900-999/1000".
  auto finish = [&](auto res) -> HttpResponse {
    setFileHeaders(res, file, length);
    if (part) {
      res.set(http::field::content_range,
              fmt::format("bytes {}-{}/{}", first, first + length - 1, size));
    }
    return res;
  };

  if (req.method() == http::verb::head) {
    return finish(http::response<http::empty_body>{status, req.version()});
  }
  // FileStreamBody has no start offset and sends from the beginning of the file, so only whole
  // files take this way.
  if (!part && size > kReadWholeBytes) {
    http::response<FileStreamBody> res{status, req.version()};
    beast::error_code opened;
    auto& body = res.body();
    body.file.open(file.c_str(), beast::file_mode::scan, opened);
    // The open file's own size: it may have changed since it was looked at.
    if (!opened) body.size = body.file.size(opened);
    if (opened) return textAnswer(req, http::status::not_found, "not found\n");
    setFileHeaders(res, file, body.size);
    return res;
  }
  // A small file, a resumed download's tail or a probe: read whole, it goes out with the header
  // in one write instead of the file body's 4 KiB pieces.
  std::string bytes(length, '\0');
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(first));
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  // A read that ends early also sets the fail state, so a file that shrank since it was sized
  // gives 404 and not a body padded with zeros.
  if (!in) {
    return textAnswer(req, http::status::not_found, "not found\n");
  }
  http::response<http::string_body> res{status, req.version()};
  res.body() = std::move(bytes);
  return finish(std::move(res));
}

net::awaitable<bool> writeAnswer(HttpStream& stream, HttpResponse& response) {
  return std::visit([&](auto& message) { return writeMessage(stream, message); }, response);
}

}  // namespace morvane::tools
