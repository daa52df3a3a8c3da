#pragma once
// A hand-written OpenGL streaming loop, the yardstick the render device's
// buffer rings are measured against: per batch one glBufferSubData into a
// buffer of its own, then the same draw, on an OpenGL device's context and
// drawing state (its declaration bound by the caller through the device).
// For benchmarks only.

#include <cstdint>

namespace VYN::PLATFORM {

class GFX_DEVICE;
class GFX_DECLARATION;

// Streams batches of vertexCount vertices (stride bytes each, the same
// source data every batch) into a buffer of capacity vertices, wrapping to
// 0 when a batch does not fit, and draws each as a triangle list. False when
// the device is not an OpenGL device.
bool StreamBatchesWithBufferSubData(GFX_DEVICE* device, GFX_DECLARATION* declaration, uint32_t batches,
                                    uint32_t vertexCount, uint32_t stride, uint32_t capacity, const void* vertices);

// Creates a texture of B, G, R, A texels and fills its levels with
// glTexImage2D from the given level images (level 0 first, each a quarter
// of the one before), then deletes it. False when the device is not an
// OpenGL device.
bool UploadTextureWithTexImage(GFX_DEVICE* device, uint32_t width, uint32_t height, uint32_t levels,
                               const void* const* levelPixels);

}  // namespace VYN::PLATFORM
