/*
 * Fixes two malloc thresholds through mallopt, and compiles to an empty function where the header
 * or its option macros are absent.
 */
#include "util/allocator_tuning.hpp"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace util::allocator_tuning {

void keep_freed_image_buffers() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    constexpr int kMapAbove = 64 * 1024 * 1024;
    constexpr int kReturnAbove = 128 * 1024 * 1024;
    (void)mallopt(M_MMAP_THRESHOLD, kMapAbove);
    (void)mallopt(M_TRIM_THRESHOLD, kReturnAbove);
#endif
}

}  // namespace util::allocator_tuning
