#pragma once

// Answers both loopback servers give the same way: short texts and files, whole or in part.

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>
#include <filesystem>
#include <string>
#include <variant>

#include "tools/serve/http_listener.h"

namespace morvane::tools {

using HttpResponse = std::variant<boost::beast::http::response<boost::beast::http::empty_body>,
                                  boost::beast::http::response<boost::beast::http::string_body>,
                                  boost::beast::http::response<boost::beast::http::file_body>>;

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
