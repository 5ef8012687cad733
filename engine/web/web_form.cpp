/*
 * Encodes fields for the two common form bodies and decodes percent-escaped text. URL-encoded
 * forms are built from escaped names and values joined by "=" and "&". Multipart bodies need one
 * boundary string used for the sections, the terminator and the content type alike, so the caller
 * generates it once and passes it to all three.
 */
#include "engine/web/web_form.h"

#include <random>

namespace morvane::engine {

std::string escapeUrlComponent(std::string_view text, std::string_view alsoPlain) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, so that bytes above 0x7F give valid indexes into the hex table. Escaping goes byte
    // by byte: UTF-8 "é" becomes "%C3%A9".
    auto u = static_cast<unsigned char>(c);
    bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' ||
                 alsoPlain.find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

namespace {
int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> unescapeUrlComponent(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' && plusIsSpace) {
      out += ' ';
      continue;
    }
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two more characters must follow the percent sign, so "%4" at the end fails the whole decode.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigitValue(text[i + 1]);
    const int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Skips the digits, so decoded output is not decoded again: "%2541" gives "%41".
    i += 2;
  }
  return out;
}

std::string encodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Even a field with empty name and value adds "=", so an empty output reliably means the first
    // field.
    if (!out.empty()) out += '&';
    out += escapeUrlComponent(name);
    out += '=';
    out += escapeUrlComponent(value);
  }
  return out;
}

std::string generateBoundary() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded on first use, so threads need no lock.
  thread_local std::mt19937 random(std::random_device{}());
  // The bounds are inclusive and the array ends in a null character: its size is 63, so the last
  // index picked is 61.
  std::uniform_int_distribution<int> pick(0, sizeof(kAlphabet) - 2);
  std::string boundary(40, ' ');
  for (char& c : boundary) c = kAlphabet[pick(random)];
  return boundary;
}

namespace {

// Escapes the characters that would end a quoted value or start a new header line.
std::string headerSafe(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string serializeFormSections(const std::vector<FormSection>& sections,
                                  std::string_view boundary) {
  std::string out;
  for (const auto& section : sections) {
    // This line break belongs to the delimiter, not to the previous section's data, so the first
    // section goes without it.
    if (!out.empty()) out += "\r\n";
    out += "--";
    out += boundary;
    out += "\r\nContent-Disposition: form-data; name=\"" + headerSafe(section.name) + "\"";
    if (!section.fileName.empty()) out += "; filename=\"" + headerSafe(section.fileName) + "\"";
    out += "\r\n";
    std::string type = section.contentType;
    if (type.empty() && !section.fileName.empty()) type = "application/octet-stream";
    if (!type.empty()) out += "Content-Type: " + headerSafe(type) + "\r\n";
    out += "\r\n";
    // Copied as raw bytes, since multipart data is not percent-escaped.
    out += section.data;
  }
  return out;
}

std::string multipartTerminator(std::string_view boundary) {
  return "\r\n--" + std::string(boundary) + "--\r\n";
}

std::string multipartContentType(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

}  // namespace morvane::engine
