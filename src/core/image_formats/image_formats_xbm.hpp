// The X bitmap reader's helper that tests and the reader share; the reader itself is declared with the dispatch.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace jobs::image_formats {

// The value of the first "#define NAME VALUE" line whose name ends with the suffix ("_width" or "_height") and
// whose value is an unsigned 32-bit decimal number; nothing when no line qualifies.
std::optional<std::uint32_t> xbm_define_value(std::string_view text, std::string_view suffix);

}  // namespace jobs::image_formats
