// One frame's work for the GPU image pass as plain data: an instance per unrotated still image with a native
// texture, and the runs of instances that share a texture. Built by the item drawing; the GL side
// (canvas/image_pass_gl) uploads and draws it. Batches keep their texture handles alive until the frame is drawn.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/native_texture.hpp"

namespace canvas {

// One element of the instance buffer, 32 bytes: the image's bottom-left and top-right corners in normalised
// device coordinates of the canvas rectangle (y up), and the texture coordinates at those corners.
struct ImagePassInstance {
    std::array<float, 2> min_ndc{};
    std::array<float, 2> max_ndc{};
    std::array<float, 2> min_uv{};
    std::array<float, 2> max_uv{};
    bool operator==(const ImagePassInstance&) const = default;
};
static_assert(sizeof(ImagePassInstance) == 32, "the instance buffer's stride");

// Instances [start, end) drawn from one texture.
struct ImagePassBatch {
    std::shared_ptr<const render::NativeTextureHandle> texture;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

struct ImagePassCallback {
    std::vector<ImagePassInstance> instances;  // drawing order
    std::vector<ImagePassBatch> batches;       // consecutive ranges covering the instances
};

}  // namespace canvas
