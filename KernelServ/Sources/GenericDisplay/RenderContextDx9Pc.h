#pragma once
// The render device's context: the display context with a graphics device.
// The constructor builds the adapter and display-mode tables and makes the
// display window; every Open releases every device object, destroys the
// device and creates a new one (never a reset in place). It creates the ten
// vertex declarations and the vertex and index buffers, locks them as rings,
// searches depth and texture formats, and writes screenshots.
//
// The graphics system comes from a factory (the OpenGL one by default; tests
// install the recording one). Open's failures: no system or no window (false,
// silently), a 16-bit desktop and a refused device (a "Hardware error" box,
// false). Buffer creation failures go to the failure report and leave the
// record without its device buffer. Main thread only.

#include <cstdint>
#include <string>

#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::KCORE {

class RENDER_CONTEXT_DX9_PC : public KSERV::DISPLAY_CONTEXT {
 public:
  using SYSTEM_FACTORY = PLATFORM::GFX_SYSTEM* (*)();
  // The graphics system of the contexts made from now on (null: OpenGL).
  static void SetGraphicsSystemFactory(SYSTEM_FACTORY factory);
  // Folder of the screenshots ("" the working folder).
  static void SetScreenshotFolder(const std::string& folder);
  // Forgets the last screenshot number (the next search starts at 0).
  static void ResetScreenshotCounter();
  // The screenshots' file names before their number: "[DX9] ", the build's
  // date (the program's one date stamp, g_buildDateText) and "-".
  static std::string GetScreenshotPrefix();

  RENDER_CONTEXT_DX9_PC();
  ~RENDER_CONTEXT_DX9_PC() override;

  bool Open(int32_t setting) override;
  bool IsActive() const override;
  bool HasFocus() const override;
  bool CreateDeviceVertexBuffer(VERTEX_BUFFER** buffer) override;
  bool CreateIndexBuffer(PLATFORM::GFX_BUFFER** out, uint32_t count, bool dynamic) override;
  VERTEX_BUFFER* CreateVertexBuffer(int32_t format, uint32_t vertexCount, uint32_t indexCount,
                                    uint32_t flags) override;
  int32_t LockVertexBuffer(VERTEX_BUFFER* buffer, uint32_t count, bool discard) override;
  int32_t LockIndexBuffer(VERTEX_BUFFER* buffer, uint32_t count, bool discard) override;
  void CaptureFrontBuffer(const char* name) override;
  void SaveScreenshot() override;
  uint32_t FindDepthStencilFormat(uint32_t adapter, uint32_t displayFormat) override;
  uint32_t FindTextureFormat(uint32_t adapter, uint32_t format, bool exactOnly) override;
  bool CreateTexture(uint32_t width, uint32_t height, uint32_t levels, int32_t deviceFormat,
                     PLATFORM::GFX_TEXTURE** texture, int32_t ignored, bool renderTarget, bool exactOnly) override;
  bool CreateCubeTexture(int32_t ignored, uint32_t edge, uint32_t levels, int32_t deviceFormat,
                         PLATFORM::GFX_TEXTURE** texture, int32_t ignored2, bool renderTarget,
                         bool exactOnly) override;
  void SetSoftwareVertexProcessing(bool on) override;
  void ReleaseVertexDeclarations() override;
  bool IsAntialiasingSupported(int32_t level) override;
  void GetTextureLimits(uint32_t* maxWidth, uint32_t* maxHeight, bool* squareOnly) const override;
  void SetCursorVisible(bool visible) override;

  void EnumerateDisplayModes();
  void CreateVertexDeclarations();
  PLATFORM::GFX_DECLARATION* GetVertexDeclaration(int32_t type) const;
  // Draws into a window made elsewhere (null: false): it becomes the display
  // window, its rectangle the stored one; it is shown and marked active. The
  // context never moves, resizes or destroys it.
  bool AttachWindow(PLATFORM::WINDOW* window);
  // Moves the own window to the stored rectangle (origin 0, 0 in full screen).
  void MoveWindowToStoredRect();
  void SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height);
  // Nothing system-wide changes: the shortcuts are the desktop's business.
  void AllowAccessibilityShortcuts(bool allow) {}
  // Optional multi-processor diagnostic. The graphics vendor's control panel
  // does not exist here: the check says so and the processor count stays 1.
  void DetectSliGpus();
  const char* GetAdapterDescription() const override { return m_adapterDescription.c_str(); }
  uint32_t GetDeviceCaps() const override { return m_caps.devCaps; }
  uint32_t GetPixelShaderVersion() const override { return m_caps.pixelShaderVersion; }
  const PLATFORM::GFX_PRESENT_PARAMETERS& GetPresentParameters() const { return m_present; }
  // The last screenshot's file name ("" before the first).
  const std::string& GetLastScreenshotName() const { return m_lastScreenshot; }

  // ---- window procedure (called by the display window) ----
  void OnActivate(bool active);
  void OnMinimize();
  void OnMaximize() { RequestFullScreenSwitch(); }
  void OnSystemKey(uint64_t key, bool leftAltDown);
  void SetActivationMark(bool on) { m_activationMark = on; }
  bool IsMinimizedByAlt() const { return s_minimizedByAlt; }
  // The display adapter's local video memory and how much of it is free, in
  // bytes (at most 0xFFFFFFFF each), from the driver's memory extensions;
  // false, outputs untouched, without a device or where the driver does not
  // tell (software drivers).
  bool QueryVideoMemory(uint32_t* total, uint32_t* free) const;

 protected:
  KSERV::DISPLAY_WINDOW* CreateWindowObject() override;
  const PLATFORM::GFX_CAPS* GetCapabilities() const override { return &m_caps; }
  uint32_t GetWindowFlags() const override;

 private:
  // The format path of texture creation: false when no usable format exists.
  // The format a texture of the device format gets: 0 when none is usable.
  uint32_t CheckTextureCreation(int32_t deviceFormat, uint32_t resourceType, bool renderTarget, bool exactOnly);
  bool CreateVertexBufferInterface(VERTEX_BUFFER* record, uint32_t usage, uint32_t pool);
  static void ReportBufferFailure(PLATFORM::GFX_RESULT result, const char* otherText);

  bool m_nvPerfHud = false;
  int32_t m_nvPerfHudAdapter = 0;
  PLATFORM::GFX_DECLARATION* m_declarations[10] = {};
  PLATFORM::GFX_CAPS m_caps{};
  PLATFORM::GFX_PRESENT_PARAMETERS m_present{};
  PLATFORM::GFX_FORMAT m_backBufferFormat = PLATFORM::GFX_FMT_X8R8G8B8;
  std::string m_adapterDescription;
  std::string m_lastScreenshot;
  bool m_activationMark = false;

  static bool s_restorePending;
  static int32_t s_restoreRect[4];
  static bool s_minimizedByAlt;
  static int32_t s_screenshotCounter;
};

}  // namespace VYN::KCORE
