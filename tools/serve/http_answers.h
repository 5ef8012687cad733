#pragma once

// Answers both loopback servers give the same way: short texts and files, whole or in part.

#include <boost/beast/core/file.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "tools/serve/http_listener.h"

namespace morvane::tools {

// An open file sent from disk in 256 KiB pieces (Beast's own file body writes 4 KiB at a time,
// a tenth of what loopback carries).
struct FileStreamBody {
  struct value_type {
    boost::beast::file file;
    std::uint64_t size = 0;
  };
  static std::uint64_t size(const value_type& body) { return body.size; }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(boost::beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec);

   private:
    value_type& body_;
    std::uint64_t sent_ = 0;
    std::vector<char> buffer_ = std::vector<char>(256 * 1024);
  };
};

using HttpResponse = std::variant<boost::beast::http::response<boost::beast::http::empty_body>,
                                  boost::beast::http::response<boost::beast::http::string_body>,
                                  boost::beast::http::response<FileStreamBody>>;

// A text/plain answer; a HEAD request gets its length without the text.
HttpResponse textAnswer(const HttpRequest& request, boost::beast::http::status status,
                        std::string text);

// A regular file for GET or HEAD: its exact length, a single byte range when asked for one
// ("bytes=a-b", "bytes=a-", "bytes=-n"; 416 past the end), streamed from disk when whole.
// 404 when it cannot be read.
HttpResponse fileAnswer(const HttpRequest& request, const std::filesystem::path& file);

// Writes the answer whole; false when the connection failed or the answer asks to close it.
boost::asio::awaitable<bool> writeAnswer(HttpStream& stream, HttpResponse& response);

}  // namespace morvane::tools
