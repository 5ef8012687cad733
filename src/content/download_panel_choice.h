#pragma once

namespace morvane {

// Which of the three download panel layouts fits the screen (the choice of LoadDownloadUI):
// 3 for very long screens (longer side over twice the shorter), 2 for tablets (sides at least
// 0.58 apart in ratio and a diagonal of 7.5 inches or more), else 1. Pixel sizes of the canvas.
int chooseDownloadPanel(float canvasWidth, float canvasHeight, float diagonalInches);

}  // namespace morvane
