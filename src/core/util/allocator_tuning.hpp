// The C library allocator's thresholds, set once at start-up for a program that allocates and frees image
// buffers of tens of megabytes on many threads.
#pragma once

namespace util::allocator_tuning {

// By default glibc maps every allocation above its threshold afresh and hands freed memory above another back
// to the system, adjusting both as it goes; a photo import allocates several such buffers (12 MB for a 2000-px
// tier, 48 MB for a full 12-megapixel decode), so each image paid for its pages again: about 750 first-touch
// page faults an image, most of an import's processor time on a virtual machine. Fixed thresholds keep freed
// buffers of up to 64 MB in the allocator for the next image, at the cost of holding up to 128 MB of free memory
// per arena. Call before any thread starts; does nothing where the allocator has no such settings.
void keep_freed_image_buffers();

}  // namespace util::allocator_tuning
