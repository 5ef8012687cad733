#pragma once

#include <string>

#include "src/frame/base.h"

namespace morvane {

class TimerManager : public Manager {
 public:
  std::string typeName() const override { return "TimerManager"; }
};

}  // namespace morvane
