#pragma once

#include <string>

#include "src/frame/base.h"

namespace morvane {

class SoundManager : public Manager {
 public:
  std::string typeName() const override { return "SoundManager"; }
};

}  // namespace morvane
