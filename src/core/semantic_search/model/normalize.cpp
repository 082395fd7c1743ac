// Unit-length scaling of embeddings, shared by both encoders.
#include <cmath>
#include <limits>

#include "semantic_search/model/model_spec.hpp"

namespace semantic_search::model {

void normalize(std::span<float> values) {
    float sum = -0.0f;
    for (float v : values) sum += v * v;
    const float length = std::sqrt(sum);
    if (!(length > std::numeric_limits<float>::epsilon())) return;
    for (float& v : values) v /= length;
}

}  // namespace semantic_search::model
