// Files the program carries inside itself; their sources are generated at build time from the font files and
// assets/app_icon.png (see the top CMakeLists.txt).
#pragma once

#include <cstdint>
#include <span>

namespace embedded {

std::span<const std::uint8_t> dm_sans_regular();   // DM Sans Regular, static TTF (SIL OFL)
std::span<const std::uint8_t> dejavu_sans();       // fallback glyphs of the proportional family
std::span<const std::uint8_t> dejavu_sans_mono();  // fallback glyphs of the monospace family
std::span<const std::uint8_t> app_icon_png();      // the 128x128 window icon

}  // namespace embedded
