// page.h -- the size of a graphic page and the edges every layer tests
// against: the dialogues, the step writer, the simulated pages, the preview.
#pragma once

#include <cstddef>

constexpr int kPageWidth = 640;                // pixels, X 0 to 639
constexpr int kPageHeight = 400;               // pixels, Y 0 to 399
constexpr int kPageRight = kPageWidth - 1;     // the last column
constexpr int kPageBottom = kPageHeight - 1;   // the last row
// The left edge of the last 8 columns: as far right as an 8-aligned left
// edge of a further piece or a save area may go.
constexpr int kLastAlignedX = kPageWidth - 8;
constexpr std::size_t kPagePixels = static_cast<std::size_t>(kPageWidth) * kPageHeight;

static_assert(kPageWidth % 8 == 0, "8-aligned left edges reach the right edge exactly");
static_assert(kLastAlignedX == 632 && kPageRight == 639 && kPageBottom == 399);
