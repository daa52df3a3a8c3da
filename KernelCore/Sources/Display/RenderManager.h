#pragma once
// The render manager singleton and its render context: the part of the display
// that the kernel, the mathematics and the object model rely on (activity of
// the application, window and display sizes for the mouse, debug triangles,
// blend modes and the current material). The display layer derives its device
// contexts from RENDER_CONTEXT and fills these fields.

#include <cstdint>
#include <vector>

namespace VYN {

struct VECTOR;
struct COLOR_FLOAT;
struct MATERIAL_COLORS;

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

// One immediate debug triangle, as recorded by the base context.
struct RECORDED_TRIANGLE {
  float vertices[3][3];  // x, y, z of each corner
  float colour[4];       // r, g, b, a
  int32_t sourceBlend;   // blend factor indexes in force when drawn
  int32_t destBlend;
};

class RENDER_CONTEXT {
 public:
  RENDER_CONTEXT();
  virtual ~RENDER_CONTEXT();
  RENDER_CONTEXT(const RENDER_CONTEXT&) = delete;
  RENDER_CONTEXT& operator=(const RENDER_CONTEXT&) = delete;

  // Activity: false while the device is lost or the window minimised;
  // otherwise true when the application counts as always active, else the
  // window-activation flag.
  bool IsApplicationActive() const;
  void SetDeviceLost(bool lost) { m_deviceLost = lost; }
  bool IsDeviceLost() const { return m_deviceLost; }
  void SetMinimized(bool minimized) { m_minimized = minimized; }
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
  int32_t GetSourceBlendFactor() const { return m_sourceBlend; }
  int32_t GetDestBlendFactor() const { return m_destBlend; }

  // Scene.
  virtual bool BeginScene();
  virtual void EndScene();
  bool IsInScene() const { return m_inScene; }

  // One immediate debug triangle: three VECTORs on a 16-byte stride.
  virtual void DrawTriangle(const VECTOR* vertices, const COLOR_FLOAT& colour);
  const std::vector<RECORDED_TRIANGLE>& GetRecordedTriangles() const { return m_triangles; }
  void ClearRecordedTriangles() { m_triangles.clear(); }

  // Current material: nothing happens when the record is the one set last
  // (compared by address); null sets the default device material.
  void SetMaterial(const MATERIAL_COLORS* material);
  const MATERIAL_COLORS* GetMaterial() const { return m_material; }
  const DEVICE_MATERIAL& GetDeviceMaterial() const { return m_deviceMaterial; }
  int32_t GetMaterialChangeCount() const { return m_materialChanges; }

  RENDER_STATS& GetStats() { return m_stats; }

 protected:
  // Hands the material to the device; the base keeps it only.
  virtual void ApplyDeviceMaterial(const DEVICE_MATERIAL& material) {}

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
  int32_t m_sourceBlend = 1;  // one
  int32_t m_destBlend = 0;    // zero
  const MATERIAL_COLORS* m_material = nullptr;
  bool m_materialSet = false;
  int32_t m_materialChanges = 0;
  DEVICE_MATERIAL m_deviceMaterial{};
  RENDER_STATS m_stats;
  std::vector<RECORDED_TRIANGLE> m_triangles;
};

// The process-wide render manager: exists while a display is set up.
class RENDER_MANAGER {
 public:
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
  // The display window of the context, null without a context.
  void* GetWindowHandle() const;

 private:
  explicit RENDER_MANAGER(RENDER_CONTEXT* context) : m_context(context) {}
  ~RENDER_MANAGER();
  RENDER_CONTEXT* m_context;
};

}  // namespace VYN
