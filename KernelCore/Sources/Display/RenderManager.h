#pragma once
// The render manager singleton and its render context: the part of the display
// that the kernel, the mathematics and the object model rely on (activity of
// the application, window and display sizes for the mouse, debug triangles,
// blend modes and the current material). The display layer derives its device
// contexts from RENDER_CONTEXT and fills these fields.

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Display/ScriptHold.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::PLATFORM {
class GFX_SYSTEM;
class GFX_DEVICE;
class GFX_BUFFER;
class GFX_TEXTURE;
class GFX_DECLARATION;
struct GFX_CAPS;
struct GFX_LIGHT;
}  // namespace VYN::PLATFORM

namespace VYN {

struct VECTOR;
struct PLANE;
struct COLOR;
struct MATERIAL_COLORS;
struct VERTEX_BUFFER;
struct DRAW_RECORD;
struct TRIANGLE;
class VYN_STRING;
class COM_INSTANCE;
class RAY_CAST_PARAMETERS;
class RENDER_CONTEXT;
class RENDER_SURFACE;
struct WAVE_DISTORTION;
struct PASS_RECT;

namespace KCORE {
class GEOMETRY_ABC;
class GEOMETRY_MANAGER;
class LIGHT_SOURCE;
class SHADER_ABC;
class TEXTURE_DX;
class DISPLAY_FONT_DATA;
class RENDER_PIPELINE_DX;
struct SHADER_RENDERERS;

// The full-motion video player the render manager owns (VideoManagerPc.h):
// the interface the display manager, the render context and the display
// window use.
class VIDEO_MANAGER_ABC {
 public:
  virtual ~VIDEO_MANAGER_ABC() = default;
  // Once per displayed frame.
  virtual void Update() = 0;
  // 0 on success, -1 on failure.
  virtual int32_t Open(const char* folder, const char* name, bool loop) = 0;
  virtual void Close() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // 0 to 32768.
  virtual void SetVolume(int32_t volume) = 0;
  // The video's size, 0 x 0 without a video.
  virtual void GetSize(int32_t* width, int32_t* height) = 0;
  // Drops the video texture before the device objects go.
  virtual void DestroyTexture() = 0;

  TEXTURE_DX* GetTexture() const { return m_texture; }
  bool IsOpen() const { return m_open != 0; }
  bool IsLooping() const { return m_loop != 0; }
  bool IsPaused() const { return m_paused != 0; }
  void SetUseVideosFolder(bool on) { m_useVideosFolder = on ? 1 : 0; }
  bool GetUseVideosFolder() const { return m_useVideosFolder != 0; }
  void SetScriptFlags(uint8_t first, uint8_t second) {
    m_scriptFlag1 = first;
    m_scriptFlag2 = second;
  }

 protected:
  TEXTURE_DX* m_texture = nullptr;  // owned
  uint8_t m_open = 0;
  uint8_t m_loop = 0;
  uint8_t m_paused = 0;
  uint8_t m_useVideosFolder = 1;
  uint8_t m_scriptFlag1 = 1;  // kept for scripts; the PC player does not read them
  uint8_t m_scriptFlag2 = 0;
};
}  // namespace KCORE

// Display-mode record formats.
constexpr int32_t DISPLAY_FORMAT_A8R8G8B8 = 1;
constexpr int32_t DISPLAY_FORMAT_X8R8G8B8 = 2;
constexpr int32_t DISPLAY_FORMAT_R5G6B5 = 3;
constexpr int32_t DISPLAY_FORMAT_X1R5G5B5 = 4;
constexpr int32_t DISPLAY_FORMAT_A1R5G5B5 = 5;

// One display mode {width, height, bytes per pixel, format}.
struct DISPLAY_MODE {
  int32_t width;
  int32_t height;
  int32_t bytesPerPixel;
  int32_t format;
};
static_assert(sizeof(DISPLAY_MODE) == 16);

// One adapter's table: its description and its full-screen modes.
struct ADAPTER_MODES {
  std::string name;
  std::vector<DISPLAY_MODE> modes;
};

// Steps of the device's life that later layers fill in (geometry manager,
// render pipeline, surfaces, deferred releases, text buffer). Each may be
// null; the context calls them in its order.
struct RENDER_CONTEXT_HOOKS {
  void (*restoreGeometry)(RENDER_CONTEXT* context) = nullptr;
  void (*releaseGeometry)(RENDER_CONTEXT* context) = nullptr;
  void (*createPipeline)(RENDER_CONTEXT* context) = nullptr;
  void (*deletePipeline)(RENDER_CONTEXT* context) = nullptr;
  void (*createShadowTargets)(RENDER_CONTEXT* context) = nullptr;
  void (*createSurfaceHolders)(RENDER_CONTEXT* context) = nullptr;
  void (*deleteSurfaceHolders)(RENDER_CONTEXT* context) = nullptr;
  void (*bindCaches)(RENDER_CONTEXT* context) = nullptr;
  // The shader's apply operation (SetShader calls it for a new shader).
  void (*applyShader)(RENDER_CONTEXT* context, KCORE::SHADER_ABC* shader) = nullptr;
  // The object layer's counted references, held by geometry as 4-byte words
  // (a material): assign counts the other reference (null: none) into the
  // word and then releases the word's old one; drop releases the word's
  // reference as a destroyed reference does, and leaves the word 0.
  void (*assignReference)(uint32_t* word, const COM_INSTANCE* from) = nullptr;
  void (*dropReference)(uint32_t* word) = nullptr;
  // Offers a triangle hit at a distance along the query's ray; true when
  // the query keeps it (nearer than its best so far).
  bool (*submitTriangleHit)(RAY_CAST_PARAMETERS* query, const TRIANGLE& triangle, float distance) = nullptr;
  // The render pipeline's reset of its display references (EndViewport).
  void (*resetDisplayReferences)(RENDER_CONTEXT* context) = nullptr;
};

// What BeginViewport sets up: the rectangle, its aspect and what to clear.
struct VIEWPORT_SETUP {
  uint32_t left;
  uint32_t top;
  uint32_t width;
  uint32_t height;
  float aspect;
  bool clearColour;
  bool clearDepth;
  const COLOR* colour;
  float depth;
};

// Counters of the render context that geometry code adds to.
struct RENDER_STATS {
  int32_t softwareTransformedVertices = 0;  // vertices transformed on the processor
};

// Material as handed to the device (the device's member order).
struct DEVICE_MATERIAL {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};

// How AddText draws a text: size in percent of the 512 x 448 reference
// screen, colour, and whether a wide display pulls it an eighth towards the
// reference centre.
struct TEXT_STYLE {
  float size;
  COLOR colour;
  bool widescreen;
};

// A clip rectangle of the text batch, in screen pixels.
struct TEXT_CLIP_RECT {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
};

// One immediate debug triangle, as recorded by the base context.
struct RECORDED_TRIANGLE {
  float vertices[3][3];  // x, y, z of each corner
  float colour[4];       // r, g, b, a
  int32_t sourceBlend;   // blend factor indexes in force when drawn
  int32_t destBlend;
};

// The engine's device context. The base keeps the state every drawing
// subsystem shares and answers with defaults where there is no device; the
// device contexts (the display layer's) override the virtual slots. Main
// thread only.
class RENDER_CONTEXT {
 public:
  RENDER_CONTEXT();
  virtual ~RENDER_CONTEXT();
  RENDER_CONTEXT(const RENDER_CONTEXT&) = delete;
  RENDER_CONTEXT& operator=(const RENDER_CONTEXT&) = delete;

  // ---- virtual slots ----
  // Resets the per-device state; a device context creates its device.
  virtual bool Open(int32_t setting);
  virtual bool IsActive() const { return true; }
  virtual bool HasFocus() const { return true; }
  virtual void ApplyBlendPreset(int32_t x, int32_t y, int32_t width, int32_t height, int32_t insetX, int32_t insetY,
                                int32_t mode, float factor) {}
  virtual void Reserved5(int32_t) {}
  virtual bool CreateTexture(uint32_t width, uint32_t height, uint32_t levels, int32_t deviceFormat,
                             PLATFORM::GFX_TEXTURE** texture, int32_t ignored, bool renderTarget, bool exactOnly) {
    return false;
  }
  virtual bool CreateCubeTexture(int32_t ignored, uint32_t edge, uint32_t levels, int32_t deviceFormat,
                                 PLATFORM::GFX_TEXTURE** texture, int32_t ignored2, bool renderTarget,
                                 bool exactOnly) {
    return false;
  }
  virtual bool CreateDeviceVertexBuffer(VERTEX_BUFFER** buffer) { return false; }
  virtual bool CreateIndexBuffer(PLATFORM::GFX_BUFFER** out, uint32_t count, bool dynamic) { return false; }
  virtual VERTEX_BUFFER* CreateVertexBuffer(int32_t format, uint32_t vertexCount, uint32_t indexCount,
                                            uint32_t flags) {
    return nullptr;
  }
  virtual void Reserved11(int32_t) {}
  virtual int32_t LockVertexBuffer(VERTEX_BUFFER* buffer, uint32_t count, bool discard) { return buffer ? -1 : 0; }
  virtual int32_t LockIndexBuffer(VERTEX_BUFFER* buffer, uint32_t count, bool discard) { return buffer ? -1 : 0; }
  virtual void AfterDisplay() {}
  // Releases at most one deferred texture, then presents; the device's result.
  virtual int32_t Present();
  virtual void CaptureFrontBuffer(const char* name) {}
  virtual void SaveScreenshot() {}
  virtual void Reserved20(float, float, float, float, float, float) {}
  virtual uint32_t FindDepthStencilFormat(uint32_t adapter, uint32_t displayFormat) { return 0; }
  virtual uint32_t FindTextureFormat(uint32_t adapter, uint32_t format, bool exactOnly) { return 0; }
  virtual void SetSoftwareVertexProcessing(bool on) {}
  virtual void ReleaseVertexDeclarations() {}
  // True for the texture of the current render target (kept on the device
  // when its owner releases it).
  virtual bool IsCurrentRenderTargetTexture(const PLATFORM::GFX_TEXTURE* texture) const;
  // The device's largest texture and whether it wants square textures; no
  // limit without a device.
  virtual void GetTextureLimits(uint32_t* maxWidth, uint32_t* maxHeight, bool* squareOnly) const {
    *maxWidth = *maxHeight = 1u << 16;
    *squareOnly = false;
  }

  // ---- adapters and display modes ----
  uint32_t GetAdapterCount() const;
  const char* GetAdapterName(uint32_t adapter) const;
  virtual int32_t GetDisplayModeCount(int32_t adapter) const;
  // False for an adapter or mode out of range.
  virtual bool GetDisplayMode(int32_t adapter, int32_t mode, DISPLAY_MODE* out) const;
  const std::vector<ADAPTER_MODES>& GetAdapterTables() const { return m_adapterTables; }
  static bool IsNativePixelFormat(int32_t format) { return (format >= 0 && format <= 3) || format == 7; }

  // ---- device objects ----
  // Everything the device holds goes, the device last (see the source for
  // the order); the buffers of the live list keep a copy of their last lock.
  void ReleaseDeviceObjects();
  // The default states after every device creation.
  void InitDeviceStates();
  PLATFORM::GFX_SYSTEM* GetGraphicsSystem() const { return m_system; }
  PLATFORM::GFX_DEVICE* GetDevice() const { return m_device; }
  uint32_t GetDeviceReferenceCount() const;
  static void SetHooks(const RENDER_CONTEXT_HOOKS& hooks);
  static const RENDER_CONTEXT_HOOKS& GetHooks();

  // ---- vertex buffers (the common part) ----
  // Unlocks what the last lock mapped; the locked pointer is cleared. The
  // device's result (0 when nothing was locked).
  int32_t UnlockVertexBuffer(VERTEX_BUFFER* buffer);
  int32_t UnlockIndexBuffer(VERTEX_BUFFER* buffer);
  // Takes the buffer off the live list, releases its device buffers and
  // frees the record.
  void DeleteVertexBuffer(VERTEX_BUFFER* buffer);
  const std::vector<VERTEX_BUFFER*>& GetLiveVertexBuffers() const { return m_vertexBuffers; }
  // Deferred releases: buffers given up during a frame are released after
  // it is presented (Present and ReleaseDeviceObjects flush both lists).
  // The vertex buffer (unlocked first) is queued and the record forgets it;
  // its index buffer stays.
  void QueueBufferRelease(VERTEX_BUFFER* buffer);
  // Only for a record of the live list (others are left alone): off the
  // list, both device buffers queued, the record deleted.
  void ForgetVertexBuffer(VERTEX_BUFFER* buffer);
  // The same, keeping the record (for geometry whose data survives a reset).
  void DetachVertexBuffer(VERTEX_BUFFER* buffer);
  // Puts a record on the live list (once).
  void ListVertexBuffer(VERTEX_BUFFER* buffer);
  // Every listed record's buffers queued, every record deleted.
  void ReleaseAllVertexBuffers();
  // Releases the queued buffers, last queued first.
  void FlushDeferredVertexBuffers();
  void FlushDeferredIndexBuffers();
  size_t GetDeferredVertexBufferCount() const { return m_deferredVertexBuffers.size(); }
  size_t GetDeferredIndexBufferCount() const { return m_deferredIndexBuffers.size(); }

  // ---- geometry submission ----
  // Draw entry points. The first does nothing for a record of count 0; with
  // a current shader it hands the record to the shader's Render (an old
  // shader first stores the flag as its pass selector), else it draws
  // without shader. The others prepare the record (software vertex
  // processing, streams, primitive count) and draw it with the renderer of
  // their kind; false, doing nothing, when the geometry has no vertex
  // buffer.
  bool DrawWithCurrentShader(DRAW_RECORD* record, int32_t flag);
  bool DrawWithoutShader(DRAW_RECORD* record);
  bool DrawWithOldShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader);
  bool DrawWithPrelitShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader);
  bool DrawWithDynamicLitShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader);
  bool DrawWithMicroscopicShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader);
  bool DrawWithCartoonShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader);
  bool DrawWithColorPerVertexShader(DRAW_RECORD* record, KCORE::SHADER_ABC* shader);
  // Issues the prepared record's draw; a refused draw is dumped to the log
  // and reported. False when nothing was drawn.
  bool DrawPrimitive(DRAW_RECORD* record);
  // Binds the declaration, stream and index buffer of the buffer (or of its
  // owner geometry's buffer), each only when it differs from the bound one.
  void SetStreams(VERTEX_BUFFER* buffer);
  void SetIndexBufferOf(KCORE::GEOMETRY_ABC* geometry);
  // Rewrites the record's element count into its primitive count; a record
  // that starts at or beyond its buffer's total gets 0 (drawn as nothing).
  void ComputePrimitiveCount(DRAW_RECORD* record);
  void ApplySoftwareVertexProcessing();
  // The trackers forget what is bound (after a bind behind their back).
  void ClearStreamTrackers() { m_boundStream = m_boundIndices = m_boundDeclaration = nullptr; }
  // The ambient colour as handed to the renderers: each channel clamped to
  // [0, 1], times 255.
  COLOR GetAmbientColor() const;
  // The scene's ambient colour handed to the renderers (cleared by Open).
  void SetAmbientColor(const COLOR_FLOAT& colour) { m_ambient = colour; }
  uint32_t GetEnabledLightCount() const { return m_enabledLights; }
  uint32_t GetUsableTextureStageCount() const { return m_textureStages; }

  // ---- locked vertex access (null or 0 for no buffer or no such attribute;
  // the attribute pointers are null while nothing is locked) ----
  static float* GetPositionPointer(const VERTEX_BUFFER* buffer);
  static float* GetNormalPointer(const VERTEX_BUFFER* buffer);
  static uint32_t* GetDiffusePointer(const VERTEX_BUFFER* buffer);
  static float* GetBlendWeightPointer(const VERTEX_BUFFER* buffer);
  static float* GetPerPixelBasisPointer(const VERTEX_BUFFER* buffer);
  // Texture set n lies 8 bytes after set n - 1.
  static float* GetTexCoordPointer(const VERTEX_BUFFER* buffer, int32_t set);
  static int32_t GetVertexStride(const VERTEX_BUFFER* buffer);
  static uint32_t GetVertexCount(const VERTEX_BUFFER* buffer);
  static uint32_t GetIndexCount(const VERTEX_BUFFER* buffer);
  static int32_t GetUVSetCount(const VERTEX_BUFFER* buffer);
  static uint16_t* GetLockedIndices(const VERTEX_BUFFER* buffer);
  // Whether the buffer is written as a ring (dynamic).
  static bool GetVertexBufferFlag(const VERTEX_BUFFER* buffer);
  // Moves the locked pointers on by whole vertices and 16-bit indices.
  static void AdvanceLockedPointers(VERTEX_BUFFER* buffer, uint32_t vertices, uint32_t indices);
  // Three floats from one address to another (positions and normals of
  // the software pipelines), set, read back, and written normalised (each
  // times 1 / length, or 0 when the length is not above 0.00001).
  static void CopyVector(float* to, const float* from);
  static void SetVector(float* to, float x, float y, float z);
  static void GetVector(const float* from, float& x, float& y, float& z);
  static void SetNormalizedVector(float* to, float x, float y, float z);

  // ---- frame and statistics ----
  void SetShader(KCORE::SHADER_ABC* shader);
  KCORE::SHADER_ABC* GetShader() const { return m_shader; }
  void CountDrawCall() { ++m_drawCalls; }
  uint32_t GetDrawCallCount() const { return m_drawCalls; }
  uint32_t GetShaderChangeCount() const { return m_shaderChanges; }
  void ResetDrawCounters() { m_drawCalls = m_shaderChanges = 0; }
  // The ambient colour the shaders use, as set by the draws.
  void SetCurrentAmbient(const COLOR_FLOAT& colour) { m_ambient = colour; }
  const COLOR_FLOAT& GetCurrentAmbient() const { return m_ambient; }
  // The alpha that replaces vertex alphas while display option bit 1 is on.
  uint8_t GetVertexAlpha() const { return m_vertexAlpha; }
  KCORE::TEXTURE_DX* GetBoundTexture(int32_t stage) const;
  // Busy-waits on the time source.
  static void WaitMilliseconds(float ms);

  // ---- requests and flags ----
  void RequestFullScreenSwitch() { m_fullScreenSwitchRequest = true; }
  bool ConsumeFullScreenSwitchRequest();
  bool IsFullScreenSwitchRequested() const { return m_fullScreenSwitchRequest; }
  void RequestTextureReload() { m_textureReloadRequest = true; }
  bool ConsumeTextureReloadRequest();
  bool IsDeviceCreated() const { return m_deviceCreated; }
  bool IsStencilAvailable() const { return m_stencilAvailable; }
  int32_t GetAntialiasingLevel() const { return m_antialiasingLevel; }
  void SetAntialiasingLevel(int32_t level) { m_antialiasingLevel = level; }
  // Levels 1 to 4 are 2, 4, 6 and 8 samples; 0 is always supported.
  virtual bool IsAntialiasingSupported(int32_t level) { return level == 0; }
  void SetVerticalSync(bool on) { m_verticalSync = on; }
  bool IsWindowOnTop() const { return m_windowOnTop; }
  void SetWindowOnTopFlag(bool on) { m_windowOnTop = on; }
  uint32_t GetDisplayOptionBits() const { return m_displayOptions; }
  // Whether the device blends with operations other than add (subtract,
  // reverse subtract); the shaders' subtractive modes draw nothing without.
  // SetBlendOperations(false) withdraws them whatever the device offers.
  bool HasBlendOperations() const {
    const PLATFORM::GFX_CAPS* caps = GetCapabilities();
    return m_blendOperations &&
           (caps == nullptr || (caps->primitiveMiscCaps & PLATFORM::GFX_PMISCCAPS_BLENDOP) != 0);
  }
  void SetBlendOperations(bool available) { m_blendOperations = available; }
  // The six shader-kind renderers (made on first use).
  KCORE::SHADER_RENDERERS& GetRenderers();
  void SetDisplayOptionBits(uint32_t bits) { m_displayOptions = bits; }
  float GetDisplayAspect() const { return m_displayAspect; }
  void SetDisplayAspect(float aspect) { m_displayAspect = aspect; }
  // Shadow mode (0 none, 1 stencil volumes, 2 shadow maps), the
  // environment-map flag, the six colour values (gamma factor first) and the
  // device's capabilities (null without a device) as the display settings
  // read and change them.
  int32_t GetShadowMode() const { return m_shadowMode; }
  void SetShadowMode(int32_t mode) { m_shadowMode = mode; }
  bool GetEnvironmentMapping() const { return m_environmentMapping; }
  void SetEnvironmentMapping(bool on) { m_environmentMapping = on; }
  const float* GetColorParameters() const { return m_screenAdjustment; }
  void SetColorParameters(const float values[6]) {
    for (int i = 0; i < 6; ++i) m_screenAdjustment[i] = values[i];
  }
  bool GetVerticalSync() const { return m_verticalSync; }
  const PLATFORM::GFX_CAPS* GetDeviceCapabilities() const { return GetCapabilities(); }
  void GetViewport(uint32_t out[4]) const;
  float GetViewportAspect() const { return m_viewportAspect; }

  // Activity: false while the device is lost or the window minimised;
  // otherwise true when the application counts as always active, else the
  // window-activation flag. Every setter keeps SCRIPT_HOLD current.
  bool IsApplicationActive() const;
  void SetDeviceLost(bool lost);
  bool IsDeviceLost() const { return m_deviceLost; }
  void SetMinimized(bool minimized);
  bool IsMinimized() const { return m_minimized; }
  // Process-wide switches.
  static void SetAlwaysActive(bool on);
  static bool IsAlwaysActive();
  static void SetApplicationActiveFlag(bool active);
  static bool GetApplicationActiveFlag();

  // Window and display.
  void* GetWindowHandleField() const { return m_window; }
  void SetWindowHandleField(void* window) { m_window = window; }
  bool IsFullScreen() const { return m_fullScreen; }
  void SetFullScreenFlag(bool on) { m_fullScreen = on; }
  // Client area of the window, in screen coordinates.
  void SetClientRect(int32_t left, int32_t top, int32_t width, int32_t height);
  int32_t GetClientLeft() const { return m_clientLeft; }
  int32_t GetClientTop() const { return m_clientTop; }
  int32_t GetClientWidth() const { return m_clientWidth; }
  int32_t GetClientHeight() const { return m_clientHeight; }
  void SetFullScreenSize(int32_t width, int32_t height);
  int32_t GetFullScreenWidth() const { return m_fullScreenWidth; }
  int32_t GetFullScreenHeight() const { return m_fullScreenHeight; }
  // The full-screen size in full screen, else the window's client size.
  int32_t GetDisplayWidth() const { return m_fullScreen ? m_fullScreenWidth : m_clientWidth; }
  int32_t GetDisplayHeight() const { return m_fullScreen ? m_fullScreenHeight : m_clientHeight; }

  // Blend factors from engine blend modes: 0, 1, 6 and 7 are mapped, any
  // other mode leaves the factor unchanged.
  void SetSourceBlendByMode(int32_t mode);
  void SetDestBlendByMode(int32_t mode);
  int32_t GetSourceBlendMode() const;
  int32_t GetDestBlendMode() const;
  int32_t GetSourceBlendFactor() const { return static_cast<int32_t>(m_stateCache.GetSourceBlend()); }
  int32_t GetDestBlendFactor() const { return static_cast<int32_t>(m_stateCache.GetDestBlend()); }

  // Scene.
  virtual bool BeginScene();
  virtual void EndScene();
  bool IsInScene() const { return m_inScene; }

  // ---- render targets and surfaces (RenderTargets.cpp) ----
  // The current target holder; while it is the context's own, the device's
  // bound target is put into it first. Null before InitDeviceStates.
  RENDER_SURFACE* GetBackBuffer();
  // The same for the depth surface (null while drawing without depth).
  RENDER_SURFACE* GetDepthSurface();
  // Binds the pair (the colour holder's multisampled surface in place of
  // its surface); nothing for the current pair. A refusal is logged
  // ("Can't create texture : %s") and the pair stays current.
  void SetRenderTarget(RENDER_SURFACE* colour, RENDER_SURFACE* depth);
  // A holder with a single-level render-target texture of the engine pixel
  // format (substitutes allowed); multisampled in full screen with an
  // antialiasing level: a multisampled surface of the same size is bound in
  // its place and CopySurfaceToTexture resolves it. Null when the device
  // refuses.
  RENDER_SURFACE* CreateRenderTargetTexture(uint32_t width, uint32_t height, int32_t pixelFormat, bool multisampled);
  // Copies the rectangle between the holders' surfaces (the source's
  // multisampled surface when it has one), unfiltered.
  void StretchSurface(RENDER_SURFACE* source, RENDER_SURFACE* destination, int32_t left, int32_t top, int32_t right,
                      int32_t bottom);
  // Resolves the holder's multisampled surface into its texture; nothing
  // without one.
  void CopySurfaceToTexture(RENDER_SURFACE* holder);
  RENDER_SURFACE* GetCurrentRenderTarget() const { return m_currentTarget; }
  RENDER_SURFACE* GetCurrentDepthSurface() const { return m_currentDepth; }
  // The back buffer as it was when the device was made.
  RENDER_SURFACE* GetBackBufferHolder() const { return m_backBufferHolder; }
  // The two 512 x 512 shadow-map targets the context made (shadow mode 2;
  // null otherwise or when the device refuses them).
  RENDER_SURFACE* GetShadowTarget(int32_t index) const {
    return index >= 0 && index < 2 ? m_shadowTargets[index] : nullptr;
  }
  // Called by a holder that goes: where it is current or remembered, the
  // context's own pair takes its place.
  void ForgetSurfaceHolder(RENDER_SURFACE* holder);

  // ---- the render pipeline (RenderPipelineDx.h) ----
  // Made by InitDeviceStates, deleted with the device objects (null
  // between).
  KCORE::RENDER_PIPELINE_DX* GetRenderPipeline() const { return m_pipeline; }
  // The light whose shadow map is being drawn and the point it aims at, and
  // the view and projection it was drawn with (kept by the shadow maps for
  // the receiver pass).
  void SetShadowLight(const VECTOR& position, const VECTOR& target) {
    m_shadowLightPosition = position;
    m_shadowLightTarget = target;
  }
  const VECTOR& GetShadowLightPosition() const { return m_shadowLightPosition; }
  const VECTOR& GetShadowLightTarget() const { return m_shadowLightTarget; }
  void SetLightViewProjection(const MATRIX& view, const MATRIX& projection) {
    m_lightView = view;
    m_lightProjection = projection;
  }
  const MATRIX& GetLightView() const { return m_lightView; }
  const MATRIX& GetLightProjection() const { return m_lightProjection; }

  // ---- full-screen passes (FullScreenPasses.cpp, FullScreenPasses.h) ----
  // Each saves the states it overrides, draws pre-transformed quads or a
  // grid over the current target and restores what it saved.
  // Blend kinds 0 to 6; the colour's alpha is scaled by the factor.
  int32_t DrawFullScreenQuad(RENDER_SURFACE* holder, COLOR colour, int32_t kind, float alphaFactor);
  void DrawFullScreenInverseAlpha(RENDER_SURFACE* holder);
  // Additive glow (two taps per pass) and streak (one tap); at most 16
  // passes; rect null: the whole target.
  void DrawTexturedPasses(RENDER_SURFACE* holder, int32_t ignored, int32_t passes, uint8_t stepX, uint8_t stepY,
                          float factor, int32_t intensity, const PASS_RECT* rect);
  void DrawTexturedStreaks(RENDER_SURFACE* holder, int32_t ignored, int32_t passes, uint8_t stepX, uint8_t stepY,
                           float factor, int32_t intensity, const PASS_RECT* rect);
  void DrawWaveDistortion(RENDER_SURFACE* holder, int32_t left, int32_t top, int32_t width, int32_t height,
                          WAVE_DISTORTION* wave);
  // The texture bound to stage 0 over the rectangle (pixels) shrunk by the
  // margins on each side, its alpha scaled by the opacity: blend type 1
  // alpha blend, 2 additive, 4 subtractive; any other type draws nothing.
  virtual void DrawTexturedRectangle(int32_t x, int32_t y, int32_t width, int32_t height, int32_t marginX,
                                     int32_t marginY, int32_t blendType, float opacity);
  // Whether the scene being drawn feeds the glow (set by the viewport
  // display for its scene).
  void SetGlowSource(bool on) { m_glowSource = on; }
  bool GetGlowSource() const { return m_glowSource; }
  // Clears the first shadow target to the colour and subtracts the texture.
  void DrawShadowTargetPass(COLOR colour, KCORE::TEXTURE_DX* texture, bool reverse);
  // The first shadow target of the passes from now on (the context's first
  // one after each device creation); not null: drawn into without depth.
  void SetShadowTarget(RENDER_SURFACE* holder);
  RENDER_SURFACE* GetActiveShadowTarget() const { return m_activeShadowTarget; }
  void EnableShadowPass(bool on);

  // ---- immediate drawing (RenderContextImmediate.cpp) ----
  // The text batch: queued glyph quads of screen-space vertices, drawn in
  // one call by FlushText. SetTextFont stores the font and the clip
  // rectangle (not owned, null: none) and makes the shader current; the
  // shader's font texture is drawn.
  static constexpr uint32_t TEXT_BATCH_VERTICES = 3072;
  void SetTextFont(int32_t ignored, KCORE::DISPLAY_FONT_DATA* font, KCORE::SHADER_ABC* shader,
                   const TEXT_CLIP_RECT* clip);
  // Queues up to maxCharacters characters at (x, y) in pixels (glyph sizes
  // given for a 512 x 448 screen). True for a null text; false, queuing
  // nothing, when the batch could not take maxCharacters glyphs, without a
  // font or without a text buffer.
  bool AddText(const char* text, float x, float y, int32_t maxCharacters, const TEXT_STYLE* style);
  // Draws and empties the batch.
  void FlushText();
  uint32_t GetTextVertexCount() const { return m_textVertexCount; }
  PLATFORM::GFX_BUFFER* GetTextBuffer() const { return m_textBuffer; }
  // Debug primitives drawn at once from memory, in world space through the
  // current transforms; VECTORs lie 16 bytes apart.
  void DrawPoint(const VECTOR& point, int32_t ignored, const COLOR_FLOAT& colour);
  void DrawLine(const VECTOR* segment, const COLOR_FLOAT& colour);
  // One immediate debug triangle: three VECTORs on a 16-byte stride, drawn
  // without culling and recorded.
  virtual void DrawTriangle(const VECTOR* vertices, const COLOR_FLOAT& colour);
  // A screen line between two points given in percent of the window.
  void DrawDebugPrimitive(const VECTOR* points, const COLOR_FLOAT& colour);
  // Red, green and blue lines along x, y and z.
  void DrawAxes(const VECTOR& origin, float length);
  // The square of half-side size around the point (or the plane's own
  // point) and the plane's normal.
  void DrawPlane(const PLANE& plane, const VECTOR& point, float size, const COLOR_FLOAT& colour);
  // The text of a device result code (one string shared by every call).
  static const VYN_STRING& GetErrorText(const int32_t* result);
  const std::vector<RECORDED_TRIANGLE>& GetRecordedTriangles() const { return m_triangles; }
  void ClearRecordedTriangles() { m_triangles.clear(); }

  // Current material: nothing happens when the record is the one set last
  // (compared by address); null sets the default device material.
  void SetMaterial(const MATERIAL_COLORS* material);
  const MATERIAL_COLORS* GetMaterial() const { return m_material; }
  const DEVICE_MATERIAL& GetDeviceMaterial() const { return m_deviceMaterial; }
  int32_t GetMaterialChangeCount() const { return m_materialChanges; }

  RENDER_STATS& GetStats() { return m_stats; }

  // ---- render states (engine values through fixed tables) ----
  // Engine cull mode 0 none, 1 clockwise, 2 counter-clockwise; comparisons
  // 0 always, 1 never, 2 equal, 3 not equal, 4 greater, 5 greater or equal,
  // 6 less, 7 less or equal; stencil operations 0 keep, 1 zero, 2 replace,
  // 3 increment, 4 decrement (both wrapping), 5 invert. A setter skips the
  // device when the value is the stored one and stores a value only when
  // the device takes it; values outside the tables are ignored.
  static constexpr int32_t CULL_NONE = 0, CULL_CLOCKWISE = 1, CULL_COUNTER_CLOCKWISE = 2;
  static constexpr int32_t COMPARE_ALWAYS = 0, COMPARE_NEVER = 1, COMPARE_EQUAL = 2, COMPARE_NOT_EQUAL = 3,
                           COMPARE_GREATER = 4, COMPARE_GREATER_EQUAL = 5, COMPARE_LESS = 6, COMPARE_LESS_EQUAL = 7;
  static constexpr int32_t STENCIL_KEEP = 0, STENCIL_ZERO = 1, STENCIL_REPLACE = 2, STENCIL_INCREMENT = 3,
                           STENCIL_DECREMENT = 4, STENCIL_INVERT = 5;
  RENDER_STATE_CACHE& GetStateCache() { return m_stateCache; }
  TEXTURE_STAGE_CACHE& GetStageCache() { return m_stageCache; }
  void SetCullMode(int32_t mode);
  int32_t GetCullMode() const { return m_cullIndex; }
  // Clearing it also sets cull mode 0.
  void SetCullingAllowed(bool allowed);
  bool IsCullingAllowed() const { return m_cullingAllowed; }
  void SetZFunc(int32_t comparison, int32_t ignored = 0);
  int32_t GetZFunc() const { return m_zFunc; }
  void SetAlphaFunc(int32_t comparison, int32_t ignored = 0);
  int32_t GetAlphaFunc() const { return m_alphaFunc; }
  void SetAlphaRef(uint8_t reference, int32_t ignored = 0);
  uint8_t GetAlphaRef() const { return m_alphaRef; }
  // Only when the depth format has stencil.
  void SetStencilEnable(bool on);
  void SetStencilFail(int32_t operation);
  void SetStencilZFail(int32_t operation);
  void SetStencilPass(int32_t operation);
  void SetStencilFunc(int32_t comparison);
  // The device's result, 0 when unchanged.
  int32_t SetStencilRef(int32_t reference);
  void SetStencilMask(uint32_t mask);
  int32_t GetStencilState(int32_t which) const { return which >= 0 && which < 5 ? m_stencilStates[which] : 0; }
  uint32_t GetStencilMask() const { return m_stencilMask; }
  void SetLightingEnable(bool on) { m_stateCache.SetLighting(on); }
  void SetPointSpriteEnable(bool on) { m_stateCache.SetPointSpriteEnable(on); }
  void SetZWriteEnable(bool on) { m_stateCache.SetZWriteEnable(on); }
  bool IsZWriteEnabled() const { return m_stateCache.IsZWriteEnabled(); }
  void SetAlphaBlendEnable(bool on) { m_stateCache.SetAlphaBlendEnable(on); }
  void SetSourceBlend(int32_t factor) { m_stateCache.SetSourceBlend(static_cast<uint32_t>(factor)); }
  void SetDestBlend(int32_t factor) { m_stateCache.SetDestBlend(static_cast<uint32_t>(factor)); }
  void SetColorStage(uint32_t stage, uint32_t operation, uint32_t argument1, uint32_t argument2) {
    m_stageCache.SetColorOperation(stage, operation, argument1, argument2);
  }
  void SetAlphaStage(uint32_t stage, uint32_t operation, uint32_t argument1, uint32_t argument2) {
    m_stageCache.SetAlphaOperation(stage, operation, argument1, argument2);
  }
  // Weights 0 to 3 per vertex (the last weight is implied).
  void SetVertexBlend(uint32_t weights, bool enable);
  bool IsVertexBlendEnabled() const { return m_vertexBlend; }
  uint32_t GetBlendMatrixCount() const { return m_blendMatrixCount; }
  // Stages 0 to 3; a stage holding the texture binds it again only when the
  // texture changed since.
  void SetTexture(int32_t stage, KCORE::TEXTURE_DX* texture);

  // ---- transforms (null: the identity) ----
  void SetWorldMatrix(const MATRIX* matrix);
  void SetWorldMatrix1(const MATRIX* matrix);
  void SetWorldMatrix2(const MATRIX* matrix);
  void SetWorldMatrix3(const MATRIX* matrix);
  void SetProjectionMatrix(const MATRIX* matrix);
  // The device's view is the matrix followed by a z flip.
  void SetViewMatrix(const MATRIX* matrix);
  // Texture transform 0 to 3.
  void SetTransform(int32_t index, const MATRIX& matrix);
  // 0 world, 1 to 3 blend worlds, 4 view (without the flip), 5 projection;
  // null above.
  const MATRIX* GetTransform(int32_t kind) const;
  // Left-handed perspective with depth 0 to 1; aspect 0 keeps the
  // viewport's aspect.
  void SetProjection(float fieldOfView, float nearDistance, float farDistance, float aspect);
  void SaveProjection();
  void RestoreProjection();
  float GetFieldOfView() const { return m_fieldOfView; }
  float GetNearDistance() const { return m_near; }
  float GetFarDistance() const { return m_far; }
  // Moves the projection's near plane onto the plane (transformed by the
  // matrix); the previous projection goes to the out matrix.
  void SetObliqueNearPlane(MATRIX* previous, const PLANE& plane, const MATRIX& matrix);

  // ---- viewport and clearing ----
  int32_t SetViewport(uint32_t left, uint32_t top, uint32_t width, uint32_t height, float minZ, float maxZ);
  uint32_t GetViewportX() const { return m_viewport[0]; }
  uint32_t GetViewportY() const { return m_viewport[1]; }
  uint32_t GetViewportWidth() const { return m_viewport[2]; }
  uint32_t GetViewportHeight() const { return m_viewport[3]; }
  // Flags 1 target, 2 depth, 4 stencil (dropped without stencil); the
  // remaining flags when nothing is left to clear, else the device's result.
  int32_t Clear(uint32_t flags, const COLOR* colour, float depth, uint32_t stencil);
  bool BeginViewport(VIEWPORT_SETUP setup);
  bool EndViewport();
  bool IsViewportActive() const { return m_viewportActive; }

  // ---- lights and materials ----
  // Enables the light at the next device index (the record is kept until
  // DisableAllLights); false for null or at the light limit.
  bool EnableLight(const KCORE::LIGHT_SOURCE* light);
  bool EnableDeviceLight(const PLATFORM::GFX_LIGHT& light, const void* record);
  void DisableAllLights();
  uint32_t GetLightLimit() const;
  void SetMaterialColors(const COLOR_FLOAT& ambient, const COLOR_FLOAT& diffuse, const COLOR_FLOAT& specular,
                         const COLOR_FLOAT& emissive, float power);

 protected:
  // Hands the material to the device (kept only without one).
  virtual void ApplyDeviceMaterial(const DEVICE_MATERIAL& material);
  // The device's capabilities for the caches (null: none).
  virtual const PLATFORM::GFX_CAPS* GetCapabilities() const { return nullptr; }
  // Sends the current transforms and the default states of a new device.
  void ApplyDeviceDefaults();
  void SetAdapterTables(std::vector<ADAPTER_MODES> tables) { m_adapterTables = std::move(tables); }
  void SetViewportRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void SetInSceneFlag(bool on) { m_inScene = on; }
  void ReleaseLiveBufferDevices();
  // The shared preparation of the draw entry points; false (nothing drawn)
  // without a vertex buffer.
  bool PrepareDraw(DRAW_RECORD* record);
  // Draws a prepared record with the renderer of the shader kind.
  bool RenderWithKind(int32_t kind, DRAW_RECORD* record, KCORE::SHADER_ABC* shader);
  void QueueVertexBuffer(VERTEX_BUFFER* buffer);
  void QueueIndexBuffer(VERTEX_BUFFER* buffer);
  // The declarations and the small buffer of the immediate drawing; made on
  // first use, released with the device objects.
  void ReleaseImmediateObjects();
  void SetPointSprites(bool on);
  // The context's holders (after each device creation, before its end).
  void CreateSurfaceHolders();
  void DeleteSurfaceHolders();
  void CreateShadowTargets();
  // The passes' declarations and vertex buffer.
  void ReleasePassObjects();
  void CreatePipeline();
  void DeletePipeline();
  // Draws vertices of a pass from memory (kind: 0 28-byte, 1 32-byte,
  // 2 36-byte, 3 24-byte vertices).
  void DrawPassVertices(int32_t kind, uint32_t primitive, uint32_t primitives, const void* vertices, uint32_t bytes);
  // A holder made around a new render-target texture (null on refusal).
  RENDER_SURFACE* MakeTargetHolder(uint32_t width, uint32_t height, int32_t pixelFormat);

  // Device state the display layer fills (the graphics system is the
  // device context's; the base never creates one).
  PLATFORM::GFX_SYSTEM* m_system = nullptr;
  PLATFORM::GFX_DEVICE* m_device = nullptr;
  std::vector<VERTEX_BUFFER*> m_vertexBuffers;
  std::vector<PLATFORM::GFX_BUFFER*> m_deferredVertexBuffers;
  std::vector<PLATFORM::GFX_BUFFER*> m_deferredIndexBuffers;
  PLATFORM::GFX_BUFFER* m_textBuffer = nullptr;  // the text batch's vertices
  bool m_deviceCreated = false;
  bool m_fullScreenSwitchRequest = false;
  bool m_reinitRequest = false;
  bool m_textureReloadRequest = false;
  bool m_stencilAvailable = false;
  bool m_verticalSync = false;
  bool m_nvidiaAdapter = false;
  bool m_windowOnTop = false;
  bool m_softwareVertexProcessingAvailable = false;
  bool m_softwareVertexProcessing = false;
  int32_t m_antialiasingLevel = 0;
  uint32_t m_deviceLightLimit = 0;
  uint32_t m_lightLimit = 0;
  uint32_t m_enabledLights = 0;
  uint32_t m_blendMatrixCount = 0;
  uint32_t m_deviceBlendMatrixLimit = 0;
  uint32_t m_textureStages = 1;
  uint32_t m_textVertexCount = 0;
  KCORE::DISPLAY_FONT_DATA* m_textFont = nullptr;
  const TEXT_CLIP_RECT* m_textClip = nullptr;
  PLATFORM::GFX_DECLARATION* m_immediateDeclarations[3] = {};
  PLATFORM::GFX_BUFFER* m_immediateBuffer = nullptr;
  KCORE::SHADER_RENDERERS* m_renderers = nullptr;  // owned
  KCORE::RENDER_PIPELINE_DX* m_pipeline = nullptr;  // owned
  VECTOR m_shadowLightPosition{0.0f, 0.0f, 0.0f};
  VECTOR m_shadowLightTarget{0.0f, 0.0f, 0.0f};
  MATRIX m_lightView = MATRIX::IDENTITY;
  MATRIX m_lightProjection = MATRIX::IDENTITY;
  // The context's own holders and the current pair.
  RENDER_SURFACE* m_ownTarget = nullptr;
  RENDER_SURFACE* m_ownDepth = nullptr;
  RENDER_SURFACE* m_backBufferHolder = nullptr;
  RENDER_SURFACE* m_shadowTargets[2] = {};  // owned
  RENDER_SURFACE* m_activeShadowTarget = nullptr;  // the first shadow target of the passes
  RENDER_SURFACE* m_currentTarget = nullptr;
  RENDER_SURFACE* m_currentDepth = nullptr;
  // The pair the shadow target and the shadow pass replaced.
  RENDER_SURFACE* m_savedTarget = nullptr;
  RENDER_SURFACE* m_savedDepth = nullptr;
  bool m_savedZWrite = false;
  PLATFORM::GFX_DECLARATION* m_passDeclarations[4] = {};
  PLATFORM::GFX_BUFFER* m_passBuffer = nullptr;
  uint32_t m_passBufferBytes = 0;
  bool m_blendOperations = true;
  bool m_glowSource = true;
  void* m_boundStream = nullptr;
  void* m_boundIndices = nullptr;
  void* m_boundDeclaration = nullptr;

 private:
  void* m_window = nullptr;
  bool m_fullScreen = false;
  bool m_deviceLost = false;
  bool m_minimized = false;
  bool m_inScene = false;
  int32_t m_clientLeft = 0;
  int32_t m_clientTop = 0;
  int32_t m_clientWidth = 0;
  int32_t m_clientHeight = 0;
  int32_t m_fullScreenWidth = 0;
  int32_t m_fullScreenHeight = 0;
  const MATERIAL_COLORS* m_material = nullptr;
  bool m_materialSet = false;
  int32_t m_materialChanges = 0;
  DEVICE_MATERIAL m_deviceMaterial{};
  RENDER_STATS m_stats;
  std::vector<RECORDED_TRIANGLE> m_triangles;

  std::vector<ADAPTER_MODES> m_adapterTables;
  const void* m_lights[8] = {};
  KCORE::SHADER_ABC* m_shader = nullptr;
  MATRIX m_world = MATRIX::IDENTITY;
  MATRIX m_view = MATRIX::IDENTITY;
  MATRIX m_projection = MATRIX::IDENTITY;
  MATRIX m_blendWorld[3] = {MATRIX::IDENTITY, MATRIX::IDENTITY, MATRIX::IDENTITY};
  float m_displayAspect = 4.0f / 3.0f;
  uint32_t m_displayOptions = 0x48;
  uint8_t m_vertexAlpha = 255;
  bool m_cullingAllowed = true;
  int32_t m_cullIndex = 0;
  int32_t m_forceSoftwareVertexProcessing = 0;
  int32_t m_stencilStates[5] = {};
  uint32_t m_stencilMask = 0xFFFFFFFFu;
  bool m_vertexBlend = false;
  bool m_viewportActive = false;
  uint32_t m_viewport[4] = {0, 0, 640, 480};
  float m_viewportAspect = 640.0f / 480.0f;
  uint32_t m_viewportCentre[2] = {320, 240};
  float m_fieldOfView = 1.5707964f;
  float m_near = 1.0f;
  float m_far = 1000.0f;
  int32_t m_shadowMode = 2;
  KCORE::TEXTURE_DX* m_boundTextures[4] = {};
  uint32_t m_drawCalls = 0;
  uint32_t m_shaderChanges = 0;
  COLOR_FLOAT m_ambient{0.0f, 0.0f, 0.0f, 0.0f};
  bool m_environmentMapping = true;
  uint8_t m_perDeviceBytes[2] = {};
  int32_t m_perDeviceState = 0;
  float m_screenAdjustment[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  int32_t m_processorCount = 1;
  int32_t m_zFunc = 7;
  int32_t m_alphaFunc = 4;
  uint8_t m_alphaRef = 0;
  float m_savedProjection[4] = {1.5707964f, 1.0f, 1000.0f, 640.0f / 480.0f};
  RENDER_STATE_CACHE m_stateCache;
  TEXTURE_STAGE_CACHE m_stageCache;
};

// The process-wide render manager: the owner of the render context and
// of the video player. Main thread only.
class RENDER_MANAGER {
 public:
  using CONTEXT_FACTORY = RENDER_CONTEXT* (*)();
  using VIDEO_FACTORY = KCORE::VIDEO_MANAGER_ABC* (*)();
  // The contexts CreateContext makes (installed by the display layer at
  // start-up; without one CreateContext fails) and the video players (the
  // PC player, VideoManagerPc.h, without one).
  static void SetContextFactory(CONTEXT_FACTORY factory);
  static void SetVideoManagerFactory(VIDEO_FACTORY factory);

  // The manager, created on first use (null when it cannot be allocated).
  static RENDER_MANAGER* GetInstance();
  // Deletes any context and video manager, creates new ones and opens the
  // context with setting 0; false (and no context) when it cannot open.
  bool CreateContext(int32_t ignored);
  // Closes the video, deletes the video manager and the context; both
  // settings go back to 0.
  void ReleaseContext();
  bool IsActive() const;
  bool HasFocus() const;
  // Stores the mode; with a context, reopens it in the new mode, and on
  // failure reopens it in the old mode and answers false.
  bool SetFullScreen(int32_t displayMode, bool fullScreen);
  bool SetDeviceSetting(int32_t setting);
  int32_t GetDeviceSetting() const { return m_deviceSetting; }
  int32_t GetDisplayModeIndex() const { return m_displayMode; }
  KCORE::VIDEO_MANAGER_ABC* GetVideoManager() const { return m_videoManager; }
  static void SetOpenSetting(int32_t setting);
  static int32_t GetOpenSetting();

  // True while the manager exists; no side effect.
  static bool IsCreated();
  // The manager, or null when none exists (never creates one).
  static RENDER_MANAGER* Instance();
  // Creates the manager around a context (a plain RENDER_CONTEXT when null);
  // the manager owns the context. Answers the existing manager when one exists
  // (the given context is then deleted).
  static RENDER_MANAGER* Create(RENDER_CONTEXT* context = nullptr);
  // Destroys the manager and its context.
  static void Release();

  RENDER_CONTEXT* GetRenderContext() const { return m_context; }
  // The context of the manager; null without a manager or a context.
  static RENDER_CONTEXT* CurrentContext();
  // The display window of the context, null without a context.
  void* GetWindowHandle() const;
  // The list of live device geometry (created with the manager, deleted last).
  KCORE::GEOMETRY_MANAGER* GetGeometryManager() const { return m_geometryManager; }

 private:
  explicit RENDER_MANAGER(RENDER_CONTEXT* context);
  virtual ~RENDER_MANAGER();
  RENDER_CONTEXT* m_context;
  KCORE::GEOMETRY_MANAGER* m_geometryManager = nullptr;
  KCORE::VIDEO_MANAGER_ABC* m_videoManager = nullptr;
  int32_t m_deviceSetting = 0;
  int32_t m_displayMode = 0;
};

}  // namespace VYN
