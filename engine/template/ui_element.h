#pragma once

// Templates lay out their objects with the UI element of the UI core.
#include "engine/ui/ui_element.h"
