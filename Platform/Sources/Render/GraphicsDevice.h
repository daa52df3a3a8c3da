#pragma once
// The engine's graphics device interface: a small system object that
// describes the adapters, their display modes and what formats they accept,
// and creates devices; a device draws into a back buffer that Present shows.
// Its calls, result codes and numbers follow what the render context asks of
// the classic desktop 3D interface, so the context keeps its own order of
// calls; the back ends are ours:
//   - OpenGL 4.5 core on the display window, or, without a display, on an
//     EGL surfaceless context (Mesa llvmpipe) with a framebuffer object as
//     back buffer (CreateOpenGlGraphicsSystem);
//   - a recording system whose devices log every call and keep buffers in
//     memory, with answers a test sets (RecordingGraphics.h).
//
// Every object is made and used on the main thread. Objects are released
// with Release (never deleted by the caller). A device's buffers and
// declarations must be released before the device.

#include <cstdint>

namespace VYN::PLATFORM {

// Result codes (negative: failure).
using GFX_RESULT = int32_t;
constexpr GFX_RESULT GFX_OK = 0;
constexpr GFX_RESULT GFX_ERR_NOTAVAILABLE = -2005530518;      // 0x8876086A
constexpr GFX_RESULT GFX_ERR_INVALIDCALL = -2005530516;       // 0x8876086C
constexpr GFX_RESULT GFX_ERR_OUTOFVIDEOMEMORY = -2005532292;  // 0x8876017C
constexpr GFX_RESULT GFX_ERR_OUTOFMEMORY = -2147024882;       // 0x8007000E
constexpr GFX_RESULT GFX_ERR_DEVICELOST = -2005530520;        // 0x88760868
inline bool GfxFailed(GFX_RESULT result) { return result < 0; }

// Surface formats (the classic numbering).
enum GFX_FORMAT : uint32_t {
  GFX_FMT_UNKNOWN = 0,
  GFX_FMT_R8G8B8 = 20,
  GFX_FMT_A8R8G8B8 = 21,
  GFX_FMT_X8R8G8B8 = 22,
  GFX_FMT_R5G6B5 = 23,
  GFX_FMT_X1R5G5B5 = 24,
  GFX_FMT_A1R5G5B5 = 25,
  GFX_FMT_A4R4G4B4 = 26,
  GFX_FMT_R3G3B2 = 27,
  GFX_FMT_A8 = 28,
  GFX_FMT_A8R3G3B2 = 29,
  GFX_FMT_X4R4G4B4 = 30,
  GFX_FMT_P8 = 41,
  GFX_FMT_L8 = 50,
  GFX_FMT_A8L8 = 51,
  GFX_FMT_A4L4 = 52,
  GFX_FMT_V8U8 = 60,
  GFX_FMT_D32 = 71,
  GFX_FMT_D24S8 = 75,
  GFX_FMT_D24X8 = 77,
  GFX_FMT_D24X4S4 = 79,
  GFX_FMT_D16 = 80,
  GFX_FMT_INDEX16 = 101,
  GFX_FMT_DXT1 = 0x31545844,  // 'DXT1'
  GFX_FMT_DXT3 = 0x33545844,
  GFX_FMT_DXT5 = 0x35545844,
};

// Usage bits.
constexpr uint32_t GFX_USAGE_RENDERTARGET = 0x1;
constexpr uint32_t GFX_USAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t GFX_USAGE_WRITEONLY = 0x8;
constexpr uint32_t GFX_USAGE_SOFTWAREPROCESSING = 0x10;
constexpr uint32_t GFX_USAGE_DYNAMIC = 0x200;

// Pools.
constexpr uint32_t GFX_POOL_DEFAULT = 0;
constexpr uint32_t GFX_POOL_MANAGED = 1;
constexpr uint32_t GFX_POOL_SYSTEMMEM = 2;

// Resource types of the format checks.
constexpr uint32_t GFX_RTYPE_SURFACE = 1;
constexpr uint32_t GFX_RTYPE_TEXTURE = 3;
constexpr uint32_t GFX_RTYPE_CUBETEXTURE = 5;

// Lock flags.
constexpr uint32_t GFX_LOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t GFX_LOCK_DISCARD = 0x2000;

// Clear flags.
constexpr uint32_t GFX_CLEAR_TARGET = 0x1;
constexpr uint32_t GFX_CLEAR_ZBUFFER = 0x2;
constexpr uint32_t GFX_CLEAR_STENCIL = 0x4;

// Multisample types and presentation intervals.
constexpr uint32_t GFX_MULTISAMPLE_NONE = 0;
constexpr uint32_t GFX_MULTISAMPLE_NONMASKABLE = 1;
constexpr uint32_t GFX_MULTISAMPLE_2_SAMPLES = 2;
constexpr uint32_t GFX_MULTISAMPLE_4_SAMPLES = 4;
constexpr uint32_t GFX_MULTISAMPLE_6_SAMPLES = 6;
constexpr uint32_t GFX_MULTISAMPLE_8_SAMPLES = 8;
constexpr uint32_t GFX_PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t GFX_PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr uint32_t GFX_SWAPEFFECT_DISCARD = 1;

// Device creation flags.
constexpr uint32_t GFX_CREATE_PUREDEVICE = 0x10;
constexpr uint32_t GFX_CREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t GFX_CREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t GFX_DEVTYPE_HAL = 1;
constexpr uint32_t GFX_DEVTYPE_REF = 2;

// Capability bits.
constexpr uint32_t GFX_DEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
constexpr uint32_t GFX_DEVCAPS_PUREDEVICE = 0x100000;
constexpr uint32_t GFX_PTEXTURECAPS_SQUAREONLY = 0x20;
constexpr uint32_t GFX_TEXOPCAPS_SELECTARG1 = 0x2;
constexpr uint32_t GFX_TEXOPCAPS_SELECTARG2 = 0x4;
constexpr uint32_t GFX_TEXOPCAPS_MODULATE = 0x8;
constexpr uint32_t GFX_TEXOPCAPS_ADD = 0x40;
constexpr uint32_t GFX_TEXOPCAPS_BLENDTEXTUREALPHA = 0x2000;
constexpr uint32_t GFX_TEXOPCAPS_BUMPENVMAP = 0x200000;
constexpr uint32_t GFX_PTEXTURECAPS_CUBEMAP = 0x800;
constexpr uint32_t GFX_PTFILTERCAPS_MINFPOINT = 0x100;
constexpr uint32_t GFX_PTFILTERCAPS_MINFLINEAR = 0x200;
constexpr uint32_t GFX_PTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t GFX_VTXPCAPS_TEXGEN = 0x1;
constexpr uint32_t GFX_PMISCCAPS_BLENDOP = 0x800;

// Primitive types of the draws.
constexpr uint32_t GFX_PT_POINTLIST = 1;
constexpr uint32_t GFX_PT_LINELIST = 2;
constexpr uint32_t GFX_PT_TRIANGLELIST = 4;
constexpr uint32_t GFX_PT_TRIANGLESTRIP = 5;

// Vertex element types and usages.
constexpr uint8_t GFX_DECLTYPE_FLOAT2 = 1;
constexpr uint8_t GFX_DECLTYPE_FLOAT3 = 2;
constexpr uint8_t GFX_DECLTYPE_FLOAT4 = 3;
constexpr uint8_t GFX_DECLTYPE_COLOR = 4;  // 4 bytes B, G, R, A
constexpr uint8_t GFX_DECLTYPE_UNUSED = 17;
constexpr uint8_t GFX_DECLUSAGE_POSITION = 0;
constexpr uint8_t GFX_DECLUSAGE_BLENDWEIGHT = 1;
constexpr uint8_t GFX_DECLUSAGE_NORMAL = 3;
constexpr uint8_t GFX_DECLUSAGE_TEXCOORD = 5;
constexpr uint8_t GFX_DECLUSAGE_POSITIONT = 9;
constexpr uint8_t GFX_DECLUSAGE_COLOR = 10;

// One element of a vertex declaration; a list ends with GFX_DECL_END.
struct GFX_VERTEX_ELEMENT {
  uint16_t stream;
  uint16_t offset;
  uint8_t type;
  uint8_t method;
  uint8_t usage;
  uint8_t usageIndex;
};
constexpr GFX_VERTEX_ELEMENT GFX_DECL_END = {0xFF, 0, GFX_DECLTYPE_UNUSED, 0, 0, 0};

struct GFX_DISPLAY_MODE {
  uint32_t width;
  uint32_t height;
  uint32_t refreshRate;
  GFX_FORMAT format;
};

struct GFX_ADAPTER_IDENTIFIER {
  char driver[512];
  char description[512];
  uint32_t vendorId;
  uint32_t deviceId;
};

struct GFX_CAPS {
  uint32_t devCaps;
  uint32_t textureOpCaps;
  uint32_t maxTextureBlendStages;
  uint32_t maxSimultaneousTextures;
  uint32_t maxActiveLights;
  uint32_t maxVertexBlendMatrices;
  uint32_t maxTextureWidth;
  uint32_t maxTextureHeight;
  uint32_t pixelShaderVersion;
  uint32_t textureCaps;
  uint32_t rasterCaps;  // GFX_PRASTERCAPS_* (GraphicsStates.h)
  uint32_t textureFilterCaps;  // GFX_PTFILTERCAPS_*
  uint32_t maxAnisotropy;
  uint32_t vertexProcessingCaps;  // GFX_VTXPCAPS_*
  uint32_t primitiveMiscCaps;     // GFX_PMISCCAPS_*
};

struct GFX_PRESENT_PARAMETERS {
  uint32_t backBufferWidth;  // 0: the window's client size
  uint32_t backBufferHeight;
  GFX_FORMAT backBufferFormat;
  uint32_t backBufferCount;
  uint32_t multiSampleType;
  uint32_t multiSampleQuality;
  uint32_t swapEffect;
  void* deviceWindow;  // the framework window (PLATFORM::WINDOW*), may be null
  bool windowed;
  bool enableAutoDepthStencil;
  GFX_FORMAT autoDepthStencilFormat;
  uint32_t fullScreenRefreshRate;
  uint32_t presentationInterval;
};

struct GFX_VIEWPORT {
  uint32_t x, y, width, height;
  float minZ, maxZ;
};

// A light of the fixed-function lighting (GraphicsStates.h: GFX_LIGHT_*),
// positions and directions in world space.
struct GFX_LIGHT {
  uint32_t type;
  float diffuse[4];
  float specular[4];
  float ambient[4];
  float position[3];
  float direction[3];
  float range;
  float falloff;
  float attenuation0, attenuation1, attenuation2;
  float theta;  // inner cone angle (radians)
  float phi;    // outer cone angle (radians)
};

// A 4 x 4 matrix for row vectors (v' = v M), rows one after another.
struct GFX_MATRIX {
  float m[4][4];
};

struct GFX_RECT {
  int32_t x1, y1, x2, y2;
};

struct GFX_MATERIAL {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};

// A vertex or index buffer of the device.
class GFX_BUFFER {
 public:
  virtual void Release() = 0;
  // Maps size bytes at offset (size 0: to the end) for writing.
  virtual GFX_RESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
  virtual GFX_RESULT Unlock() = 0;
  virtual uint32_t GetSize() const = 0;
  // Copies the buffer's bytes back (for checks and screenshots of data).
  virtual bool ReadBack(uint32_t offset, uint32_t size, void* out) = 0;

 protected:
  virtual ~GFX_BUFFER() = default;
};

// A 2D or cube texture of the device. Levels are written through a lock in
// the surface format's own layout (rows of 4x4 blocks for DXT formats).
class GFX_TEXTURE {
 public:
  virtual void Release() = 0;
  GFX_FORMAT GetFormat() const { return m_format; }
  uint32_t GetLevelCount() const { return m_levels; }
  bool IsCube() const { return m_cube; }
  // Size of a level (0 for a level out of range).
  uint32_t GetLevelWidth(uint32_t level) const {
    return level < m_levels ? (m_width >> level > 0 ? m_width >> level : 1) : 0;
  }
  uint32_t GetLevelHeight(uint32_t level) const {
    return level < m_levels ? (m_height >> level > 0 ? m_height >> level : 1) : 0;
  }
  // Whether a face and level exist.
  bool HasLevel(uint32_t face, uint32_t level) const { return level < m_levels && face < (m_cube ? 6u : 1u); }
  // Maps a level of a face (0 for 2D textures) for writing: its bytes and
  // the bytes of one row (of one row of blocks for DXT).
  virtual GFX_RESULT LockRect(uint32_t face, uint32_t level, void** bits, uint32_t* pitch) = 0;
  virtual GFX_RESULT UnlockRect(uint32_t face, uint32_t level) = 0;
  // The level as the device samples it, as B, G, R, A bytes per texel,
  // rows from the top; false where the device cannot say.
  virtual bool ReadBackColours(uint32_t face, uint32_t level, uint32_t* out) = 0;

 protected:
  GFX_TEXTURE(GFX_FORMAT format, uint32_t width, uint32_t height, uint32_t levels, bool cube)
      : m_format(format), m_width(width), m_height(height), m_levels(levels), m_cube(cube) {}
  virtual ~GFX_TEXTURE() = default;

  GFX_FORMAT m_format;
  uint32_t m_width, m_height, m_levels;
  bool m_cube;
};

// Bytes of one level of a format: rows x pitch, DXT in whole 4x4 blocks.
uint32_t GetLevelPitch(GFX_FORMAT format, uint32_t width);
uint32_t GetLevelRows(GFX_FORMAT format, uint32_t height);

// A colour or depth surface: a render target, the level of a texture, or
// the back buffer and its depth. Counted: every Get or Create hands out one
// reference that the caller releases. Multisampled surfaces have their
// drawing size (the samples are not part of the width and height).
class GFX_SURFACE {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  GFX_FORMAT GetFormat() const { return m_format; }
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  uint32_t GetMultiSampleType() const { return m_multiSample; }
  bool IsDepth() const { return m_depth; }

 protected:
  GFX_SURFACE(GFX_FORMAT format, uint32_t width, uint32_t height, uint32_t multiSample, bool depth)
      : m_format(format), m_width(width), m_height(height), m_multiSample(multiSample), m_depth(depth) {}
  virtual ~GFX_SURFACE() = default;

  GFX_FORMAT m_format;
  uint32_t m_width, m_height, m_multiSample;
  bool m_depth;
};

// Hands out a surface with a reference for the caller; the failure when
// there is none.
inline GFX_RESULT HandOutSurface(GFX_SURFACE* surface, GFX_SURFACE** out, GFX_RESULT missing) {
  *out = surface;
  if (surface == nullptr) return missing;
  surface->AddRef();
  return GFX_OK;
}

class GFX_DECLARATION {
 public:
  virtual void Release() = 0;

 protected:
  virtual ~GFX_DECLARATION() = default;
};

class GFX_DEVICE {
 public:
  virtual void Release() = 0;
  // The device's outstanding reference count (1 while alive).
  virtual uint32_t GetReferenceCount() const = 0;

  virtual GFX_RESULT BeginScene() = 0;
  virtual GFX_RESULT EndScene() = 0;
  // Clears the given rectangles (none: the viewport) of the targets named.
  virtual GFX_RESULT Clear(uint32_t count, const GFX_RECT* rects, uint32_t flags, uint32_t colour, float z,
                           uint32_t stencil) = 0;
  virtual GFX_RESULT SetViewport(const GFX_VIEWPORT& viewport) = 0;
  virtual GFX_RESULT Present() = 0;
  // Returns when the device has finished every command given so far.
  virtual GFX_RESULT WaitIdle() = 0;
  virtual GFX_RESULT SetMaterial(const GFX_MATERIAL& material) = 0;

  // Fixed-function state, numbered as in GraphicsStates.h. Unknown states
  // and stages beyond 7 are refused with GFX_ERR_INVALIDCALL.
  virtual GFX_RESULT SetRenderState(uint32_t state, uint32_t value) = 0;
  virtual GFX_RESULT SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) = 0;
  virtual GFX_RESULT SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) = 0;
  virtual GFX_RESULT SetTransform(uint32_t transform, const GFX_MATRIX& matrix) = 0;
  // The transform becomes matrix x transform (the given matrix first).
  virtual GFX_RESULT MultiplyTransform(uint32_t transform, const GFX_MATRIX& matrix) = 0;
  virtual GFX_RESULT SetLight(uint32_t index, const GFX_LIGHT& light) = 0;
  virtual GFX_RESULT LightEnable(uint32_t index, bool enable) = 0;
  // Null unbinds the stage.
  virtual GFX_RESULT SetTexture(uint32_t stage, GFX_TEXTURE* texture) = 0;
  // The number of fixed-function programs the device has built (a program
  // is made per distinct state key, never for a changed value).
  virtual uint32_t GetProgramCount() const { return 0; }
  virtual GFX_RESULT SetSoftwareVertexProcessing(bool on) = 0;
  virtual GFX_RESULT ShowCursor(bool show) = 0;

  virtual GFX_RESULT CreateVertexDeclaration(const GFX_VERTEX_ELEMENT* elements, GFX_DECLARATION** out) = 0;
  virtual GFX_RESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                        GFX_BUFFER** out) = 0;
  virtual GFX_RESULT CreateIndexBuffer(uint32_t length, uint32_t usage, GFX_FORMAT format, uint32_t pool,
                                       GFX_BUFFER** out) = 0;

  // Levels 0: the whole chain down to 1 x 1.
  virtual GFX_RESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   GFX_FORMAT format, uint32_t pool, GFX_TEXTURE** out) = 0;
  virtual GFX_RESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, GFX_FORMAT format,
                                       uint32_t pool, GFX_TEXTURE** out) = 0;

  virtual GFX_RESULT SetVertexDeclaration(GFX_DECLARATION* declaration) = 0;
  virtual GFX_RESULT SetStreamSource(uint32_t stream, GFX_BUFFER* buffer, uint32_t offset, uint32_t stride) = 0;
  virtual GFX_RESULT SetIndices(GFX_BUFFER* buffer) = 0;
  virtual GFX_RESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
  virtual GFX_RESULT DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                          uint32_t startIndex, uint32_t primitiveCount) = 0;

  // ---- render targets ----
  // A colour surface to render into (multisample type GFX_MULTISAMPLE_*);
  // the device refuses what it cannot make.
  virtual GFX_RESULT CreateRenderTarget(uint32_t width, uint32_t height, GFX_FORMAT format, uint32_t multiSample,
                                        uint32_t quality, bool lockable, GFX_SURFACE** out) = 0;
  // A level of a 2D texture as a surface (a render target when the texture
  // was made with GFX_USAGE_RENDERTARGET).
  virtual GFX_RESULT GetSurfaceLevel(GFX_TEXTURE* texture, uint32_t level, GFX_SURFACE** out) = 0;
  // The bound colour target (index 0 only) and depth surface, each with a
  // reference for the caller; the depth query fails when none is bound.
  virtual GFX_RESULT GetRenderTarget(uint32_t index, GFX_SURFACE** out) = 0;
  virtual GFX_RESULT GetDepthStencilSurface(GFX_SURFACE** out) = 0;
  // Binding a colour target sets the viewport to its whole size. Null
  // depth: none; a null colour target is refused.
  virtual GFX_RESULT SetRenderTarget(uint32_t index, GFX_SURFACE* surface) = 0;
  virtual GFX_RESULT SetDepthStencilSurface(GFX_SURFACE* surface) = 0;
  // Copies a rectangle (null: the whole surface) from one colour surface
  // to another, resolving samples; rectangles of different sizes scale.
  virtual GFX_RESULT StretchRect(GFX_SURFACE* source, const GFX_RECT* sourceRect, GFX_SURFACE* destination,
                                 const GFX_RECT* destinationRect, uint32_t filter) = 0;  // GFX_TEXF_*
  // Copies a rectangle (null: the whole surface) to a point (null: the
  // origin) of another surface of the same format.
  virtual GFX_RESULT UpdateSurface(GFX_SURFACE* source, const GFX_RECT* sourceRect, GFX_SURFACE* destination,
                                   const int32_t* destinationPoint) = 0;

  // Size of the presented image (the back buffer's size).
  virtual GFX_RESULT GetDisplayMode(GFX_DISPLAY_MODE* mode) = 0;
  // The last presented image, as rows of B, G, R, A bytes from the top;
  // out holds width x height x 4 bytes of the display mode's size.
  virtual GFX_RESULT GetFrontBufferData(void* out) = 0;
  // The back buffer as it is now, in the same layout (for tests).
  virtual GFX_RESULT ReadBackBuffer(void* out) = 0;
  // The adapter's local video memory and the part of it free, in bytes,
  // where the driver tells them; false (outputs untouched) otherwise.
  virtual bool QueryVideoMemory(uint64_t* totalBytes, uint64_t* freeBytes) { return false; }

 protected:
  virtual ~GFX_DEVICE() = default;
};

class GFX_SYSTEM {
 public:
  virtual void Release() = 0;
  // True when the devices draw on the window, which must then be made for
  // OpenGL (PLATFORM::WINDOW_OPENGL).
  virtual bool DrawsOnWindow() const { return false; }

  virtual uint32_t GetAdapterCount() = 0;
  virtual GFX_RESULT GetAdapterIdentifier(uint32_t adapter, GFX_ADAPTER_IDENTIFIER* out) = 0;
  virtual uint32_t GetAdapterModeCount(uint32_t adapter, GFX_FORMAT format) = 0;
  virtual GFX_RESULT EnumAdapterModes(uint32_t adapter, GFX_FORMAT format, uint32_t mode, GFX_DISPLAY_MODE* out) = 0;
  virtual GFX_RESULT GetAdapterDisplayMode(uint32_t adapter, GFX_DISPLAY_MODE* out) = 0;
  virtual GFX_RESULT CheckDeviceType(uint32_t adapter, uint32_t deviceType, GFX_FORMAT displayFormat,
                                     GFX_FORMAT backBufferFormat, bool windowed) = 0;
  virtual GFX_RESULT CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, GFX_FORMAT adapterFormat,
                                       uint32_t usage, uint32_t resourceType, GFX_FORMAT format) = 0;
  virtual GFX_RESULT CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, GFX_FORMAT adapterFormat,
                                            GFX_FORMAT renderTargetFormat, GFX_FORMAT depthFormat) = 0;
  virtual GFX_RESULT CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, GFX_FORMAT format,
                                                bool windowed, uint32_t type, uint32_t* qualityLevels) = 0;
  virtual GFX_RESULT GetDeviceCaps(uint32_t adapter, uint32_t deviceType, GFX_CAPS* out) = 0;
  virtual GFX_RESULT CreateDevice(uint32_t adapter, uint32_t deviceType, void* window, uint32_t behaviourFlags,
                                  GFX_PRESENT_PARAMETERS* parameters, GFX_DEVICE** out) = 0;

 protected:
  virtual ~GFX_SYSTEM() = default;
};

// The OpenGL system: on the framework window when the video subsystem has a
// display, else on EGL surfaceless (one adapter with a fixed mode list).
// Null when neither can be set up.
GFX_SYSTEM* CreateOpenGlGraphicsSystem();
// The OpenGL system forced onto EGL surfaceless; null when EGL cannot start.
GFX_SYSTEM* CreateSurfacelessGraphicsSystem();
// When no display is named in the environment (DISPLAY, WAYLAND_DISPLAY),
// starts making the off-screen context on a thread of its own: loading the
// driver is the slow part of a start, and it then overlaps what the program
// does before its first graphics system, which takes that context (waiting
// for it). Does nothing with a display, or when called again. From the main
// thread, before any graphics system is made.
void PrepareOffscreenGraphics();
// The reason the last OpenGL system or device could not be made ("" when none).
const char* GetOpenGlError();

// Bytes per pixel of a surface format (0 for compressed or unknown formats).
uint32_t GetFormatBytesPerPixel(GFX_FORMAT format);
bool IsBlockFormat(GFX_FORMAT format);
// Levels of a chain: the request, or down to 1 x 1 when it is 0 or more.
uint32_t FullLevelCount(uint32_t width, uint32_t height, uint32_t requested);

}  // namespace VYN::PLATFORM
