// The X pixmap reader's colour parser, shared by the reader and its tests; the reader is declared with the dispatch.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "util/result.hpp"

namespace jobs::image_formats {

using XpmColor = std::array<std::uint8_t, 4>;  // red, green, blue, alpha

// The colour of one colour line's definition ("c #RRGGBB", "s name c None", ...): the first "c" pair decides.
util::Result<XpmColor> parse_xpm_color(std::string_view definition);

}  // namespace jobs::image_formats
