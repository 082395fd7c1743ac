// The XPM reader's place in the dispatch. Until the reader lands, XPM input is refused with a message.
#include "jobs/image_formats.hpp"

namespace jobs::image_formats {

util::Result<DecodedImage> decode_xpm(std::span<const std::uint8_t>, std::uint64_t) {
    return util::fail(std::string("failed to read XPM: no XPM reader in this build"));
}

}  // namespace jobs::image_formats
