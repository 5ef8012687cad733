#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::engine {

// Percent-escapes a text for a URL query or a form body: everything but letters, digits and
// "-._~" (and the characters of `alsoPlain`, such as a path's "/") becomes %XX (upper-case hex), a
// blank included.
std::string escapeUrlComponent(std::string_view text, std::string_view alsoPlain = {});

// The reverse: %XX decoded (either case), and '+' read as a blank when `plusIsSpace` (a form body
// or a query as browsers write it). None when a '%' is not followed by two hex digits.
std::optional<std::string> unescapeUrlComponent(std::string_view text, bool plusIsSpace = false);

// "a=1&b=x%20y": a form body (application/x-www-form-urlencoded) with names and values escaped.
std::string encodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

// One part of a multipart form: a data section (no file name) or a file section.
struct FormSection {
  std::string name{};
  std::string data{};
  std::string fileName{};     // empty for a data section
  std::string contentType{};  // empty: none for data, "application/octet-stream" for files
};

// A fresh random boundary of 40 letters and digits.
std::string generateBoundary();

// The sections in multipart form syntax, each opened by "--" + boundary; the caller closes the
// body with multipartTerminator(boundary). Quotes and line breaks in names are escaped so a name
// cannot add headers.
std::string serializeFormSections(const std::vector<FormSection>& sections,
                                  std::string_view boundary);
// "\r\n--" + boundary + "--\r\n", the end of a multipart body (the final line break is optional
// in the standard, but some servers insist on it).
std::string multipartTerminator(std::string_view boundary);
// The content type of a multipart body with this boundary.
std::string multipartContentType(std::string_view boundary);

}  // namespace morvane::engine
