#pragma once

#include <string>

#include "src/frame/base.h"

namespace morvane {

class PanelManager : public Manager {
 public:
  std::string typeName() const override { return "PanelManager"; }
};

}  // namespace morvane
