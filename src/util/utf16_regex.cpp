/*
 * Compiles UTF-8 patterns with PCRE2's 16-bit functions and searches UTF-16 text with them.
 * Compiling converts the pattern to UTF-16 units, builds the PCRE2 code and gives it to an object
 * that owns it; each search then borrows that code and makes its own match data, so a search
 * leaves no state behind. A pattern that does not compile comes back as a failed result, while
 * failed allocations of the context or match data and search errors are thrown.
 */
#include "src/util/utf16_regex.h"

// The same width as the folder's other PCRE2 user (files compile in batches); the 16-bit
// functions are called by their explicit names.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

#include "engine/utf16.h"

namespace morvane {

// Sole owner of the compiled pattern. Copying is deleted because two owners would free the same
// pointer.
struct Utf16Regex::Code {
  explicit Code(pcre2_code_16* compiled) : code(compiled) {}
  ~Code() { pcre2_code_free_16(code); }
  Code(const Code&) = delete;
  Code& operator=(const Code&) = delete;
  pcre2_code_16* code;
};

engine::Result<Utf16Regex> Utf16Regex::compile(std::string_view pattern) {
  const std::u16string units = engine::utf8ToUtf16(pattern);
  pcre2_compile_context_16* context = pcre2_compile_context_create_16(nullptr);
  if (!context) throw std::bad_alloc();
  // \uhhhh (and \u{...}, \x{...}) as the platform's patterns write units.
  pcre2_set_compile_extra_options_16(context, PCRE2_EXTRA_ALT_BSUX);
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // Not in UTF mode: each unit is a character and lone surrogates are valid subjects.
  pcre2_code_16* code =
      pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(units.data()), units.size(),
                       PCRE2_ALT_BSUX | PCRE2_UCP, &errorCode, &errorOffset, context);
  // The context matters only during compilation; freeing it before the check covers both success
  // and failure.
  pcre2_compile_context_free_16(context);
  if (!code) {
    PCRE2_UCHAR16 buffer[256];
    // A negative length means PCRE2 gave no complete message, so the text falls back to the bare
    // error number.
    const int length = pcre2_get_error_message_16(errorCode, buffer, 256);
    const std::string message =
        length < 0 ? "error " + std::to_string(errorCode)
                   : engine::utf16ToUtf8({reinterpret_cast<const char16_t*>(buffer),
                                          static_cast<std::size_t>(length)});
    return engine::Result<Utf16Regex>::failure("bad regular expression \"" + std::string(pattern) +
                                               "\" at offset " + std::to_string(errorOffset) +
                                               ": " + message);
  }
  return Utf16Regex(std::string(pattern), std::make_unique<Code>(code));
}

Utf16Regex::Utf16Regex(std::string pattern, std::unique_ptr<Code> code)
    : pattern_(std::move(pattern)), code_(std::move(code)) {}
Utf16Regex::Utf16Regex(Utf16Regex&&) noexcept = default;
Utf16Regex& Utf16Regex::operator=(Utf16Regex&&) noexcept = default;
// Defaulted here, where Code is complete, because unique_ptr needs the full type to delete it.
Utf16Regex::~Utf16Regex() = default;

bool Utf16Regex::search(std::u16string_view subject) const {
  pcre2_match_data_16* data = pcre2_match_data_create_from_pattern_16(code_->code, nullptr);
  if (!data) throw std::bad_alloc();
  const int rc = pcre2_match_16(code_->code, reinterpret_cast<PCRE2_SPTR16>(subject.data()),
                                subject.size(), 0, 0, data, nullptr);
  pcre2_match_data_free_16(data);
  if (rc >= 0) return true;
  // Only this code means "no match"; other negative codes, such as an exceeded match limit, throw
  // so that they are not taken for a plain false.
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  throw std::runtime_error("regular expression \"" + pattern_ + "\": search failed (" +
                           std::to_string(rc) + ")");
}

}  // namespace morvane
