// The operating-system decoding fallback's place in `decode_image_file`. Until the converter tools are wired in,
// no extension has a fallback.
#include "jobs/image_formats.hpp"

namespace jobs::image_formats {

util::Result<DecodedImage> decode_image_file_with_native_fallback(const std::filesystem::path&, std::uint64_t) {
    return util::fail(std::string("no native fallback registered for extension"));
}

}  // namespace jobs::image_formats
