#pragma once

#include <string_view>

namespace morvane::tools {

// The view page: HTML, CSS and script of our own in one document, with no outside assets.
std::string_view viewPageHtml();

}  // namespace morvane::tools
