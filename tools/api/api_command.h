#pragma once

#include <optional>
#include <string>

#include "luabind/api_surface.h"

namespace morvane::tools {

struct ApiOptions {
  bool json = false;
  std::optional<std::string> className;     // one class only, by script name
  std::optional<std::string> surfaceLists;  // count the member lists of this folder instead
};

// The surface a run binds, in a fresh interpreter, without starting a game.
luabind::ApiSurface scriptSurface();

// The reference page (Markdown) and its JSON form.
std::string apiMarkdown(const luabind::ApiSurface& surface);
std::string apiJson(const luabind::ApiSurface& surface);

// Prints the listing; status 64 for an unknown class. With surfaceLists, prints how many listed
// classes and members are bound instead; status 1 when any is not, 64 for an unreadable folder.
int apiCommand(const ApiOptions& options);

}  // namespace morvane::tools
