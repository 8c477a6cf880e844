// Our own 5 x 9 pixel font: capitals and digits fill rows 0..6 (row 6 is the
// baseline row), lower case has its x-height in rows 2..6 and descenders in
// rows 7..8. Every glyph advances 6 cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DataGen {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 9;
constexpr int kGlyphAdvance = 6;

// True if cell (x, y) of character c is set; unknown characters are blank.
bool GlyphCell(char c, int x, int y);

// Cell bitmap of a line of text: width = 6 * n - 1, height = 9, 1 = set.
struct TextBitmap {
    int width = 0;
    int height = kGlyphHeight;
    std::vector<std::uint8_t> cells;
    bool At(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && cells[std::size_t(y) * width + x] != 0;
    }
};
TextBitmap LayoutText(const std::string& text);

} // namespace DataGen
