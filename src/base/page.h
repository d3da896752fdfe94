// page.h -- the graphic pages as every layer knows them: their size and the
// edges the dialogues, the step writer, the simulated pages and the preview
// test against, which page holds the pieces, and the see-through transfer.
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

// The three pages a script draws on: 0 and 1, shown in turn, and the piece
// page, never shown, which holds the pieces and the save areas.
constexpr int kPageCount = 3;
constexpr int kPiecePage = 2;
constexpr int kShownPages = kPiecePage;  // pages 0 and 1, the ones below it
static_assert(kShownPages == 2 && kPiecePage == kPageCount - 1);

// The ninth argument of a transfer drawn see-through.
constexpr int kSeeThrough = 64;

// What a G:Mu loads into a page: a background into a shown page, the pieces
// into the piece page. A picture chosen for either kind is kept by it.
enum PageKind { kBackground = 0, kPieces = 1, kPageKinds = 2 };
constexpr PageKind kind_of_page(int page) { return page == kPiecePage ? kPieces : kBackground; }
