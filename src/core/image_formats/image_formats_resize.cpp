// The one triangle-filter resampler behind every resize of cache tiers, previews and animation frames.
// Per axis, output sample i of a source of n samples resized to m sits at c = (i + 0.5) * n / m - 0.5; source
// sample j weighs max(0, 1 - |j - c| / r) with r = max(1, n / m), only samples inside the image count, and the
// weights are normalised. No alpha premultiplication: a transparent pixel's colour still counts.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image_formats/image_formats_internal.hpp"

namespace jobs::image_formats {

namespace {

// Weights precomputed once per output column or row; taps of zero weight at either end are dropped.
struct AxisTaps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // `stride` slots per output sample
    std::size_t stride = 0;
};

AxisTaps make_taps(std::uint32_t source, std::uint32_t target) {
    const double scale = static_cast<double>(source) / target;
    const double radius = std::max(1.0, scale);
    AxisTaps taps;
    taps.first.resize(target);
    taps.count.resize(target);
    std::vector<std::vector<double>> all(target);
    for (std::uint32_t i = 0; i < target; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        auto low = static_cast<std::int64_t>(std::ceil(centre - radius));
        auto high = static_cast<std::int64_t>(std::floor(centre + radius));
        low = std::max<std::int64_t>(low, 0);
        high = std::min<std::int64_t>(high, std::int64_t{source} - 1);
        const auto weight = [&](std::int64_t j) { return std::max(0.0, 1.0 - std::abs(j - centre) / radius); };
        while (low < high && weight(low) == 0.0) ++low;
        while (high > low && weight(high) == 0.0) --high;
        std::vector<double>& row = all[i];
        double sum = 0.0;
        for (std::int64_t j = low; j <= high; ++j) {
            row.push_back(weight(j));
            sum += row.back();
        }
        if (sum <= 0.0) {
            // Unreachable for sizes above zero (the nearest sample always weighs more than 0); kept total.
            row.assign(1, 1.0);
            high = low;
            sum = 1.0;
        }
        for (double& w : row) w /= sum;
        taps.first[i] = static_cast<std::uint32_t>(low);
        taps.count[i] = static_cast<std::uint32_t>(row.size());
        taps.stride = std::max(taps.stride, row.size());
    }
    taps.weights.assign(std::size_t{target} * taps.stride, 0.0f);
    for (std::uint32_t i = 0; i < target; ++i) {
        for (std::size_t k = 0; k < all[i].size(); ++k) {
            taps.weights[i * taps.stride + k] = static_cast<float>(all[i][k]);
        }
    }
    return taps;
}

void widen_row(const std::uint8_t* __restrict source, float* __restrict out, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) out[i] = source[i];
}

// One pixel's four channels as one vector. Each lane takes the same products and sums, in the same order, as a
// scalar per channel would, so the result is the same to the bit; the compiler just no longer leaves the four
// channels to scalar instructions, which made this pass most of an import's resize.
using PixelLanes = float __attribute__((vector_size(4 * sizeof(float))));

// One source row (already widened to float) to one horizontally resampled row, four channels together.
void resample_row(const float* __restrict source, const AxisTaps& taps, float* __restrict out) {
    const std::size_t outputs = taps.first.size();
    const float* weights = taps.weights.data();
    for (std::size_t x = 0; x < outputs; ++x) {
        const float* w = weights + x * taps.stride;
        const float* p = source + std::size_t{taps.first[x]} * 4;
        PixelLanes acc = {0.0f, 0.0f, 0.0f, 0.0f};
        const std::uint32_t count = taps.count[x];
        for (std::uint32_t k = 0; k < count; ++k) {
            PixelLanes sample;
            std::memcpy(&sample, p + std::size_t{k} * 4, sizeof sample);
            acc += w[k] * sample;
        }
        std::memcpy(out + x * 4, &acc, sizeof acc);
    }
}

void accumulate_row(float* __restrict acc, const float* __restrict row, float weight, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) acc[i] += weight * row[i];
}

// Clamped to 0..255 and rounded to nearest with halves up.
void narrow_row(const float* __restrict acc, std::uint8_t* __restrict out, std::size_t samples) {
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = std::min(std::max(acc[i], 0.0f), 255.0f);
        out[i] = static_cast<std::uint8_t>(v + 0.5f);
    }
}

}  // namespace

PixelBytes resize_rgba_triangle(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                std::uint32_t new_width, std::uint32_t new_height) {
    if (width == 0 || height == 0) {
        // Nothing to sample: the fitted size of an empty image is transparent.
        return PixelBytes(std::size_t{new_width} * new_height * 4, 0);
    }
    const AxisTaps columns = make_taps(width, new_width);
    const AxisTaps rows = make_taps(height, new_height);
    const std::size_t source_samples = std::size_t{width} * 4;
    const std::size_t target_samples = std::size_t{new_width} * 4;

    // A ring of horizontally resampled rows: only those the current output row's vertical taps need.
    const std::size_t ring_size = rows.stride;
    std::vector<float> ring(ring_size * target_samples);
    std::vector<float> widened(source_samples);
    std::vector<float> acc(target_samples);
    PixelBytes out(target_samples * new_height);

    std::size_t next_row = 0;  // the next source row to resample horizontally
    for (std::uint32_t y = 0; y < new_height; ++y) {
        const std::size_t first = rows.first[y];
        const std::size_t count = rows.count[y];
        for (; next_row < first + count; ++next_row) {
            if (next_row < first) continue;  // rows no output row needs
            widen_row(rgba.data() + next_row * source_samples, widened.data(), source_samples);
            resample_row(widened.data(), columns, ring.data() + (next_row % ring_size) * target_samples);
        }
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* weights = rows.weights.data() + std::size_t{y} * rows.stride;
        for (std::size_t k = 0; k < count; ++k) {
            accumulate_row(acc.data(), ring.data() + ((first + k) % ring_size) * target_samples, weights[k],
                           target_samples);
        }
        narrow_row(acc.data(), out.data() + std::size_t{y} * target_samples, target_samples);
    }
    return out;
}

}  // namespace jobs::image_formats
