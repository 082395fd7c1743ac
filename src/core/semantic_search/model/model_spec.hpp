// The description of the dual-encoder model the semantic search uses, and the normalisation of its embeddings.
// Plain constants and a pure function: safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace semantic_search::model {

enum class ResizeFilter : std::uint8_t { Triangle };

struct ModelSpec {
    std::string_view model_id = "siglip2_base_patch16_224_int8";
    std::string_view hub_repo = "onnx-community/siglip2-base-patch16-224-ONNX";
    std::string_view tokenizer_file = "tokenizer.json";
    std::string_view text_model_file = "onnx/text_model_int8.onnx";
    std::string_view vision_model_file = "onnx/vision_model_int8.onnx";
    std::string_view pad_token = "<pad>";
    std::uint32_t pad_id = 0;
    std::size_t max_text_tokens = 64;
    std::string_view text_output = "pooler_output";
    std::string_view image_output = "pooler_output";
    std::size_t embedding_dim = 768;
    std::uint32_t image_size = 224;
    std::array<float, 3> image_mean{0.5f, 0.5f, 0.5f};
    std::array<float, 3> image_std{0.5f, 0.5f, 0.5f};
    ResizeFilter resize_filter = ResizeFilter::Triangle;
};

inline constexpr ModelSpec kModelSpec{};

// Scales the vector to unit length; a vector of length at most float epsilon is left as it is.
void normalize(std::span<float> values);

}  // namespace semantic_search::model
