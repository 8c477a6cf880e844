// The show's images: tiling surface textures, the sky, the light flare, the
// initial water height field and the title card.
#pragma once

#include <string>
#include <vector>

#include "Platform/DdsWriter.h"
#include "Tools/DataGen/Common.h"

namespace DataGen {

// Painted steel of the poles; tiles in both directions (once around, many
// times along the shaft). Alpha holds nothing (opaque).
Image MakePoleColour(int size);
// Tangent-space normal map matching MakePoleColour: rgb = normal * 0.5 + 0.5 with
// x along +u (tangent), y along +v (binormal, image rows downwards), z out of
// the surface; alpha = height (0 deep .. 1 high).
Image MakePoleNormals(int size);
// Rippled sand of the sea floor, tiling without dominant large features.
Image MakeFloor(int size);
// Dusk sky for a dome: u once around, v = 0 the zenith (top row) to v = 1 the
// horizon (bottom row); the lower half of the dome mirrors or clamps it.
Image MakeSky(int width, int height);
// Soft white radial glow; alpha (and colour) fall to exactly 0 at the edge circle.
Image MakeFlare(int size);
// Initial water heights (drops and rings), wrapping at the edges, mean 0.
std::vector<float> MakeWaterHeights(int size);
// 640 x 480 title card.
Image MakeTitleCard();

// Draws pixel-font text with its top-left corner at (x, y), cell x cell pixels per font cell.
void DrawLabel(Image& img, const std::string& text, int x, int y, int cell, const Rgba& colour, float alpha = 1.0f);

// Full mip chain of a colour image, box filtered.
std::vector<DdsLevel> ColourMipChain(const Image& img, bool opaque);
// Full mip chain of a normal map: averaged, then renormalised per level.
std::vector<DdsLevel> NormalMipChain(const Image& img);
// One level of R32F.
std::vector<DdsLevel> FloatLevel(const std::vector<float>& values, int width, int height);

} // namespace DataGen
