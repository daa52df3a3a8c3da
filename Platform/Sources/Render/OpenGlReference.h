#pragma once
// A hand-written OpenGL streaming loop, the yardstick the render device's
// buffer rings are measured against: per batch one glBufferSubData into a
// buffer of its own, then the same draw, on an OpenGL device's context and
// drawing state (its declaration bound by the caller through the device).
// For benchmarks only.

#include <cstdint>

#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::PLATFORM {

class GFX_DEVICE;
class GFX_DECLARATION;
class GFX_BUFFER;
class GFX_TEXTURE;
struct GFX_LIGHT;
struct GFX_MATERIAL;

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

// A scene of one indexed mesh (positions, normals, one texture set) drawn
// at several world matrices, lit per vertex by a directional and a point
// light (range and attenuation) over an ambient colour, the lit colour
// times the texture (and times textureScale: 2 for the doubling stage of
// the dynamic-lit renderers): the yardstick of the fixed-function programs.
struct REFERENCE_LIT_SCENE {
  GFX_DECLARATION* declaration;
  GFX_BUFFER* vertices;
  GFX_BUFFER* indices;
  uint32_t stride;
  uint32_t triangles;
  GFX_TEXTURE* texture;
  const GFX_MATRIX* worlds;
  uint32_t meshes;
  const GFX_MATRIX* view;  // the device's view
  const GFX_MATRIX* projection;
  const GFX_LIGHT* directional;
  const GFX_LIGHT* point;
  const GFX_MATERIAL* material;
  float ambient[3];
  float textureScale = 1.0f;
};

// Draws the scene with one hand-written GLSL program (uniforms per mesh)
// on the device's context, buffers, texture and drawing state. False when
// the device is not an OpenGL device or the program does not build.
bool DrawLitSceneWithHandWrittenProgram(GFX_DEVICE* device, const REFERENCE_LIT_SCENE& scene);

// Whole frames of textured meshes drawn by a minimal hand-written OpenGL
// program of their own (buffers, textures, vertex arrays, one GLSL
// program), lit per vertex by up to two lights (point with range and
// attenuation, or directional) over an ambient colour, the lit colour
// (clamped to 0 to 1) times the texture and times the mesh's colour scale:
// the yardstick of the program's own frames. For benchmarks only.
struct REFERENCE_MESH {
  const float* positions;  // x, y, z a vertex
  const float* normals;    // x, y, z a vertex
  const float* uvs;        // u, v a vertex
  uint32_t vertexCount;
  const uint32_t* indices;  // a triangle list
  uint32_t indexCount;
  uint32_t texture;        // index among the scene's textures
  float diffuse[4];        // the material's colours
  float ambient[3];
  float emissive[3];
  uint32_t lightCount;     // the lights that reach it: 0 to 2
  const GFX_LIGHT* lights;
  // 2 for the doubling stage of the dynamic-lit renderers, which are given
  // half the light.
  float colourScale = 1.0f;
};

// Texels as B, G, R, A bytes, the top row first; wrapping, filtered
// bilinearly, and between levels when there are several (built from the
// first).
struct REFERENCE_TEXTURE {
  const void* pixels;
  uint32_t width, height;
  uint32_t levels;  // 0: the whole chain
};

// What changes between frames. Matrices in the device's conventions (row
// vectors, depth 0 to 1, the view the device is given).
struct REFERENCE_FRAME {
  float clear[4];  // red, green, blue, alpha
  GFX_MATRIX view;
  GFX_MATRIX projection;
  const GFX_MATRIX* worlds;  // one a mesh
  float ambient[3];
  uint32_t cull;  // GFX_CULL_*: faces turning that way on the screen are not drawn
};

class REFERENCE_SCENE;

// The meshes and textures on the device's context; null when the device is
// not an OpenGL device, a mesh names a missing texture or the program does
// not build.
REFERENCE_SCENE* CreateReferenceScene(GFX_DEVICE* device, const REFERENCE_MESH* meshes, uint32_t meshCount,
                                      const REFERENCE_TEXTURE* textures, uint32_t textureCount);
void DeleteReferenceScene(REFERENCE_SCENE* scene);
// One frame into the device's back buffer: cleared, the meshes drawn (none
// without a scene), then the device's present. The device's own drawing
// state is taken back afterwards. False when the device is not an OpenGL
// device.
bool DrawReferenceFrame(GFX_DEVICE* device, REFERENCE_SCENE* scene, const REFERENCE_FRAME& frame);

}  // namespace VYN::PLATFORM
