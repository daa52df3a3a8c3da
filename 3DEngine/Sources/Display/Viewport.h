#pragma once
// M3D::VIEWPORT (class 2032): one rectangle of the screen, in percent, with
// the camera node whose scene is drawn into it, the 2D elements drawn over it
// (highest priority first, never twice), a text element the game can show,
// the screen filters (the last one is drawn), the nodes drawn with its camera
// after the scene, pick planes, and the settings of the full-screen effects
// (glow, overlay, blur, wave distortion). Scripts reach it through methods
// 16 to 93 and 31 properties (ViewportScript.cpp).

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/KeptScriptWords.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Ray.h"

namespace VYN {
class DISPLAY_PARAMETERS;
}
namespace VYN::KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace VYN::KCORE {
class IMAGE_LAYOUT;
}

namespace VYN::M3D {

class VIEWPORT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2032;
  static constexpr uint32_t DEFAULT_FLAGS = 0x56DD;
  static constexpr uint32_t FLAG_VISIBLE = 1u << 0;
  static constexpr uint32_t FLAG_WIREFRAME = 1u << 1;
  static constexpr uint32_t FLAG_CLEAR_DEPTH = 1u << 2;
  static constexpr uint32_t FLAG_CLEAR_COLOR = 1u << 3;
  static constexpr uint32_t FLAG_SHADOWS = 1u << 4;
  static constexpr uint32_t FLAG_ZONE_FOG = 1u << 9;
  static constexpr uint32_t FLAG_PORTAL_VIEWS = 1u << 10;
  static constexpr uint32_t FLAG_GLOW = 1u << 12;
  static constexpr uint32_t FLAG_OVERLAY = 1u << 13;
  static constexpr uint32_t FLAG_GLOW_SOURCE = 1u << 14;
  static constexpr uint32_t FLAG_BLUR = 1u << 15;
  static constexpr uint32_t FLAG_DISTORTION = 1u << 16;
  static constexpr uint32_t FLAG_TEXT = 1u << 31;
  static constexpr int32_t PROPERTY_COUNT = 31;
  static constexpr uint32_t IMAGE_SIZE = 248;

  // Handed to the render context's wave distortion, which writes the
  // clamped values back.
  struct DISTORTION {
    int32_t cellWidth = 32;
    int32_t cellHeight = 28;
    float amplitude = 2.0f;
    float period = 2000.0f;
    bool horizontal = true;
    bool vertical = true;
    int32_t directionMode = 1;
    int32_t waveLengthX = 0xFFFF;
    int32_t waveLengthY = 0xFFFF;
    bool jitter = false;
    float jitterAmplitude = 1.0f;
  };

  struct PICK_RESULT {
    PLANE plane;
    VECTOR point;
  };

  VIEWPORT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Empty containers, flags 0, then Assign.
  VIEWPORT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, const VIEWPORT& other);
  ~VIEWPORT() override;
  VIEWPORT(const VIEWPORT&) = delete;
  VIEWPORT& operator=(const VIEWPORT&) = delete;

  // Rectangle, insets, camera node, colours, flags, 2D elements, text
  // element, overlay, glow and blur settings and filters; not the projector
  // node, the pick planes, the skip counters, the camera-attached nodes, the
  // game tag or the distortion record.
  VIEWPORT& Assign(const VIEWPORT& other);
  // The references read from an image (nodes, 2D elements, text element,
  // filters) become references.
  void InstanciateReferences(int32_t value) override;

  // ---- rectangle and projection ----
  float GetLeft() const { return m_left; }
  float GetTop() const { return m_top; }
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  void SetLeft(float v) { m_left = v; }
  void SetTop(float v) { m_top = v; }
  void SetWidth(float v) { m_width = v; }
  void SetHeight(float v) { m_height = v; }
  void SetRect(float left, float top, float width, float height);
  void SetInsets(float left, float right, float top, float bottom);
  const float* GetInsets() const { return m_insets; }
  // (width / height) x the back buffer's aspect.
  float GetAspectRatio() const;
  // The pixels the display covers on a screen of that size (its rectangle,
  // insets included, as Display rounds it): left and top inclusive, right
  // and bottom exclusive. False for a rectangle Display does not draw (1 %
  // or less across).
  bool GetScreenCover(int32_t screenWidth, int32_t screenHeight, int32_t* left, int32_t* top, int32_t* right,
                      int32_t* bottom) const;
  // The rectangle shrunk by the insets, in pixels of a surface of that size.
  void GetSurfaceRect(int32_t surfaceWidth, int32_t surfaceHeight, int32_t* x, int32_t* y, int32_t* w,
                      int32_t* h) const;
  // Strictly inside the pixel rectangle; dx, dy from its centre (dy upward).
  bool ScreenToViewport(int32_t x, int32_t y, int32_t* dx, int32_t* dy) const;
  // Edges included.
  bool ContainsScreenPoint(int32_t x, int32_t y) const;
  // The zero ray without a camera, or on a rectangle of no pixels.
  RAY ComputePickRay(int32_t dx, int32_t dy) const;
  // The last pick plane the ray meets wins; null when none.
  const PICK_RESULT* PickPlanes(int32_t x, int32_t y);
  // Clamps a point given from the screen centre into the open box of half
  // the display mode's size; true when it had to.
  static bool ClampToScreen(int32_t* x, int32_t* y);

  // ---- nodes and colours ----
  const COM_INSTANCE& GetCameraNode() const { return m_camera; }
  void SetCameraNode(const COM_INSTANCE& node) { m_camera = node; }
  const COM_INSTANCE& GetProjectorNode() const { return m_projector; }
  void SetProjectorNode(const COM_INSTANCE& node) { m_projector = node; }
  COLOR GetClearColor() const { return m_clearColor; }
  void SetClearColor(COLOR c) { m_clearColor = c; }
  COLOR GetBorderColor() const { return m_borderColor; }
  void SetBorderColor(COLOR c) { m_borderColor = c; }

  // ---- flags ----
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool GetFlag(int32_t bit) const { return (m_flags >> bit) & 1u; }
  void SetFlag(int32_t bit, bool on);
  bool IsVisible() const { return (m_flags & FLAG_VISIBLE) != 0; }

  // ---- 2D elements ----
  void AddInterfaceElement(const COM_INSTANCE& element);
  bool RemoveInterfaceElement(const COM_INSTANCE& element);
  COM_INSTANCE GetInterfaceElement(int32_t index) const;
  int32_t GetInterfaceElementCount() const { return static_cast<int32_t>(m_elements.size()); }
  void ClearInterfaceElements() { m_elements.clear(); }
  const COM_INSTANCE& GetTextElement() const { return m_text; }
  bool IsTextReady() const { return m_textReady; }
  void ShowText(bool show);

  // ---- other lists ----
  void AddPickPlane(const PLANE& plane) { m_pickPlanes.push_back(plane); }
  void ClearPickPlanes() { m_pickPlanes.clear(); }
  // Removes every plane equal to this one.
  void RemovePickPlane(const PLANE& plane);
  const std::vector<PLANE>& GetPickPlanes() const { return m_pickPlanes; }
  void AddCameraHandle(const COM_INSTANCE& node) { m_cameraNodes.push_back(node); }
  void RemoveCameraHandle(const COM_INSTANCE& node);
  void ClearCameraHandles() { m_cameraNodes.clear(); }
  const std::vector<COM_INSTANCE>& GetCameraHandles() const { return m_cameraNodes; }
  void AppendHandle(const COM_INSTANCE& filter) { m_filters.push_back(filter); }
  void RemoveHandle(const COM_INSTANCE& filter);
  void ClearHandles() { m_filters.clear(); }
  const std::vector<COM_INSTANCE>& GetFilters() const { return m_filters; }

  // ---- skipping and the game tag ----
  // Both counts are doubled (here and when the frames are drawn): values a
  // script gives beyond half the int range are taken as that bound.
  static constexpr int32_t MAX_SKIP = 0x3FFFFFFF;
  void SetSkip(int32_t n, int32_t m) {
    auto bounded = [](int32_t v) { return v > MAX_SKIP ? MAX_SKIP : (v < -MAX_SKIP ? -MAX_SKIP : v); };
    m_skipCountdown = 2 * bounded(n);
    m_skipPeriod = bounded(m);
  }
  int32_t GetSkipCountdown() const { return m_skipCountdown; }
  void SetSkipCountdown(int32_t v) { m_skipCountdown = v; }
  int32_t GetSkipPeriod() const { return m_skipPeriod; }
  int32_t GetDisplayedCount() const { return m_displayedCount; }
  void SetDisplayedCount(int32_t v) { m_displayedCount = v; }
  int32_t GetGameTag() const { return m_gameTag; }
  void SetGameTag(int32_t tag) { m_gameTag = tag; }

  // ---- effects ----
  void ResetEffects();
  void SetGlowDefaults();
  // Stored only where full-screen effects are available; a change makes the
  // persistence surface be cleared before its next use.
  void SetGlowPersistence(bool on);
  bool GetGlowPersistence() const { return m_glowPersistence; }
  int32_t GetGlowBlendMode() const { return m_glowBlendMode; }
  void SetGlowBlendMode(int32_t v) { m_glowBlendMode = v; }
  int32_t GetGlowPassOffset() const { return m_glowPassOffset; }
  void SetGlowPassOffset(int32_t v) { m_glowPassOffset = v; }
  float GetGlowIntensity() const { return m_glowIntensity; }
  void SetGlowIntensity(float v) { m_glowIntensity = v; }
  float GetGlowPersistenceWeight() const { return m_glowPersistenceWeight; }
  void SetGlowPersistenceWeight(float v) { m_glowPersistenceWeight = v; }
  uint8_t GetGlowPassesX() const { return m_glowPassesX; }
  uint8_t GetGlowPassesY() const { return m_glowPassesY; }
  void SetGlowPasses(uint8_t x, uint8_t y) {
    m_glowPassesX = x;
    m_glowPassesY = y;
  }
  float GetOverlayOpacity() const { return m_overlayOpacity; }
  void SetOverlayOpacity(float v) { m_overlayOpacity = v; }
  int32_t GetOverlayBlendType() const { return m_overlayBlendType; }
  void SetOverlayBlendType(int32_t v) { m_overlayBlendType = v; }
  const int32_t* GetOverlayMargins() const { return m_overlayMargins; }
  void SetOverlayMargins(int32_t x, int32_t y) {
    m_overlayMargins[0] = x;
    m_overlayMargins[1] = y;
  }
  const float* GetOverlayRect() const { return m_overlayRect; }
  void SetOverlayRect(float left, float top, float width, float height);
  int32_t GetBlurStep() const { return m_blurStep; }
  void SetBlurStep(int32_t v) { m_blurStep = v; }
  bool GetBlurCombined() const { return m_blurCombined; }
  void SetBlurCombined(bool v) { m_blurCombined = v; }
  float GetBlurStrength() const { return m_blurStrength; }
  void SetBlurStrength(float v) { m_blurStrength = v; }
  uint8_t GetBlurPassesX() const { return m_blurPassesX; }
  uint8_t GetBlurPassesY() const { return m_blurPassesY; }
  void SetBlurPasses(uint8_t x, uint8_t y) {
    m_blurPassesX = x;
    m_blurPassesY = y;
  }
  const float* GetBlurRect() const { return m_blurRect; }
  // Left, top, right, bottom in percent of the work surface.
  void SetBlurRect(float left, float top, float right, float bottom) {
    m_blurRect[0] = left;
    m_blurRect[1] = top;
    m_blurRect[2] = right;
    m_blurRect[3] = bottom;
  }
  DISTORTION& GetDistortion() { return m_distortion; }
  const DISTORTION& GetDistortion() const { return m_distortion; }

  // ---- display (ViewportDisplay.cpp) ----
  // Draws the viewport for the current frame: its rectangle cleared, the
  // scene of its camera's zone through the camera's sorted portal zone, the
  // screen effects its flags switch on, then its filter and 2D elements. A
  // rectangle of 1 % or less, a skipped frame or an inner rectangle without
  // pixels draws nothing; without a view (no camera, a projector of focal
  // angle 0, a node in no zone) only the cleared rectangle, the filter and
  // the 2D elements are drawn. Runs inside the frame's scene.
  void Display();
  // Marks every 2D element as needing layout.
  void PrepareDisplay();
  // The last filter of the vector, when its handle is loaded.
  void DisplayFilter();
  void DisplayInterfaceElements();
  // Displays the camera-attached nodes after the scene.
  void DisplayCameraHandles(::VYN::DISPLAY_PARAMETERS& parameters);

  // ---- script interface ----
  // Property 1 to 31 read into / written from a value of its type (float,
  // object reference word, packed colour, bool byte); 18 to 31 do nothing.
  void GetProperty(int32_t number, void* value) const;
  void SetProperty(int32_t number, const void* value);
  // Method 16 to 93 with its argument block.
  void CallMethod(int32_t number, const void* arguments, void* result);

  // The image keeps the view, its elements, text element and filters, the
  // effect settings and the game tag; pick planes, skip counters and the
  // camera-attached nodes start empty.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  bool m_textReady = false;
  uint32_t m_flags = DEFAULT_FLAGS;
  float m_left = 0.0f;
  float m_top = 0.0f;
  float m_width = 100.0f;
  float m_height = 100.0f;
  float m_insets[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, right, top, bottom
  COM_INSTANCE m_camera;
  COM_INSTANCE m_projector;
  COLOR m_clearColor{0xFF000000u};
  COLOR m_borderColor{0xFF000000u};
  std::vector<COM_INSTANCE> m_elements;
  COM_INSTANCE m_text;
  std::vector<PLANE> m_pickPlanes;
  PICK_RESULT m_pick{};
  int32_t m_skipCountdown = 0;
  int32_t m_skipPeriod = 0;
  int32_t m_displayedCount = 0;
  std::vector<COM_INSTANCE> m_cameraNodes;
  int32_t m_gameTag = 0;
  KEPT_SCRIPT_WORDS m_gameTagKept{&m_gameTag};
  int32_t m_glowBlendMode = 2;
  bool m_glowPersistence = false;
  int32_t m_glowPassOffset = 2;
  float m_glowIntensity = 0.8f;
  float m_glowPersistenceWeight = 0.0f;
  uint8_t m_glowPassesX = 1;
  uint8_t m_glowPassesY = 1;
  float m_overlayOpacity = 0.8f;
  int32_t m_overlayBlendType = 1;
  int32_t m_overlayMargins[2] = {0, 0};
  float m_overlayRect[4] = {0.0f, 0.0f, 100.0f, 100.0f};
  int32_t m_blurStep = 1;
  bool m_blurCombined = false;
  float m_blurStrength = 1.0f;
  uint8_t m_blurPassesX = 2;
  uint8_t m_blurPassesY = 2;
  float m_blurRect[4] = {0.0f, 0.0f, 100.0f, 100.0f};
  DISTORTION m_distortion;
  static_assert(sizeof(DISTORTION) == 40, "the image keeps the record as it stands");
  std::vector<COM_INSTANCE> m_filters;

  // The screen effects of Display over the inner rectangle.
  void DisplayBlur(int32_t x, int32_t y, int32_t w, int32_t h);
  void DisplayGlowEffect(int32_t x, int32_t y, int32_t w, int32_t h);
  void DisplayGlow();
  void DisplayOverlay(int32_t x, int32_t y, int32_t w, int32_t h);
  // The cleared rectangle with the filter and the 2D elements.
  void DisplayPlain(int32_t x, int32_t y, int32_t w, int32_t h, float aspect, bool clearColour, bool clearDepth);
};

}  // namespace VYN::M3D
