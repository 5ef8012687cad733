#include "src/content/download_panel_choice.h"

#include <algorithm>

namespace morvane {

int chooseDownloadPanel(float canvasWidth, float canvasHeight, float diagonalInches) {
  float longer = std::max(canvasWidth, canvasHeight);
  float shorter = std::min(canvasWidth, canvasHeight);
  if (shorter <= 0) return 1;  // no canvas size yet: the plain layout
  if (longer / shorter > 2) return 3;
  if (shorter / longer >= 0.58f && diagonalInches >= 7.5f) return 2;
  return 1;
}

}  // namespace morvane
