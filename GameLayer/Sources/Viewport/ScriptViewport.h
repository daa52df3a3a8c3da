#pragma once
// SINT::SCRIPT_VIEWPORT (class id 4014): the game layer's front of one engine
// viewport (M3D::VIEWPORT, class 2032), a rectangle of the screen in which a
// script camera's picture is drawn. Every setting lives in the engine
// viewport, made at construction in the database of the script viewport's
// own handle (the dynamic database when it has none) and never null after.
// The engine viewport is drawn while a viewport list the display manager
// draws holds it; script viewport lists put it there.
//
// What this class adds: the rectangle fitted into the screen (SetRect) and
// the bound camera's aspect ratio taken from the render context's back
// buffer, the camera binding (a null camera keeps the engine viewport's
// viewpoint node), the overlay quad that is put back after every display item
// added while it is shown (so it is drawn over items of its own or higher
// priority), the effect item that the screen effects share, and the script
// interface: properties _rLeft ... _bFog and methods 16 to 173.
//
// Copies: copy construction and Assign share the source's engine viewport,
// camera, overlay texture, overlay quad, effect item and flags; CopyFrom
// copies the settings by value into this object's own engine viewport.
//
// Setters clamp out-of-range values and never refuse them; low-8-bit
// settings keep the argument's low 8 bits; wave columns and rows below 1 are
// stored as 1 (the wave divides the surface by them).
//
// Stored image (32-bit layout): the communicator's 20 bytes, engine viewport
// 20, camera 24, overlay texture 28, overlay quad 32, effect item 36 (packed
// ids), overlay shown 40, background viewport 41, effect item shown 42
// (bytes); 44 bytes. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
namespace KCOM {
class CLASS_DESCRIPTOR;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class VIEWPORT;
}
namespace SINT {

class SCRIPT_CAMERA;

class SCRIPT_VIEWPORT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4014;
  static constexpr int32_t ENGINE_VIEWPORT_CLASS_ID = 2032;
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 173;
  static constexpr float FULL_PERCENT = 100.0f;
  static constexpr float MIN_EXTENT = 1.0f;

  // Stored image offsets.
  static constexpr uint32_t ENGINE_VIEWPORT_OFFSET = 20;
  static constexpr uint32_t CAMERA_OFFSET = 24;
  static constexpr uint32_t OVERLAY_TEXTURE_OFFSET = 28;
  static constexpr uint32_t OVERLAY_QUAD_OFFSET = 32;
  static constexpr uint32_t EFFECT_ITEM_OFFSET = 36;
  static constexpr uint32_t OVERLAY_SHOWN_OFFSET = 40;
  static constexpr uint32_t BACKGROUND_OFFSET = 41;
  static constexpr uint32_t EFFECT_ITEM_SHOWN_OFFSET = 42;
  static constexpr uint32_t IMAGE_SIZE = 44;

  // Switches: bits of the engine viewport's flag word.
  enum SWITCH : int32_t {
    SWITCH_VISIBLE = 0,
    SWITCH_WIREFRAME = 1,
    SWITCH_CLEAR_Z_BUFFER = 2,
    SWITCH_CLEAR_VIEW = 3,
    SWITCH_DYNAMIC_SHADOWS = 4,
    SWITCH_SELF_SHADOWING = 5,
    SWITCH_DYNAMIC_LIGHTING = 6,
    SWITCH_LOD = 7,
    SWITCH_SHADOWS_LOD = 8,
    SWITCH_FOG = 9,
    SWITCH_PORTAL = 10,
    SWITCH_GLOW = 12,
    SWITCH_MOTION_BLUR = 13,
    SWITCH_GLOW_OPTION = 14,
    SWITCH_BLUR = 15,
    SWITCH_WAVE = 16,
    SWITCH_17 = 17,
    SWITCH_18 = 18,
    SWITCH_21 = 21,
    SWITCH_24 = 24,
    SWITCH_QUADTREE = 25,
    SWITCH_28 = 28,
    SWITCH_TEXT = 31,
  };

  enum METHOD : int32_t {
    METHOD_SET_LEFT = 16,
    METHOD_GET_LEFT,
    METHOD_SET_WIDTH,
    METHOD_GET_WIDTH,
    METHOD_SET_TOP,
    METHOD_GET_TOP,
    METHOD_SET_HEIGHT,
    METHOD_GET_HEIGHT,
    METHOD_SET_RECT,
    METHOD_SET_CAMERA,
    METHOD_GET_CAMERA,
    METHOD_SET_BACKGROUND_COLOR,
    METHOD_SET_BACKGROUND_COLOR_COMPONENTS,
    METHOD_GET_BACKGROUND_COLOR,
    METHOD_SET_VISIBLE,  // 30
    METHOD_IS_VISIBLE,
    METHOD_SET_CLEAR_Z_BUFFER,
    METHOD_IS_CLEAR_Z_BUFFER,
    METHOD_SET_CLEAR_VIEW,
    METHOD_IS_CLEAR_VIEW,
    METHOD_SET_WIREFRAME,
    METHOD_IS_WIREFRAME,
    METHOD_SET_DYNAMIC_SHADOWS,
    METHOD_IS_DYNAMIC_SHADOWS,
    METHOD_SET_SELF_SHADOWING,  // 40
    METHOD_IS_SELF_SHADOWING,
    METHOD_SET_DYNAMIC_LIGHTING,
    METHOD_IS_DYNAMIC_LIGHTING,
    METHOD_SET_LOD,
    METHOD_IS_LOD,
    METHOD_SET_SHADOWS_LOD,
    METHOD_IS_SHADOWS_LOD,
    METHOD_SET_FOG,
    METHOD_IS_FOG,
    METHOD_GET_VIEWPORT,  // 50
    METHOD_ADD_DISPLAY_ITEM,
    METHOD_REMOVE_DISPLAY_ITEM,
    METHOD_SHOW_TEXT,
    METHOD_IS_TEXT_SWITCH,
    METHOD_SET_TEXT_SWITCH,
    METHOD_SET_QUADTREE_DISPLAY,
    METHOD_IS_TEXT_SWITCH2,
    METHOD_SET_TEXT_SWITCH2,
    METHOD_IS_SWITCH17,
    METHOD_SET_SWITCH17,  // 60
    METHOD_IS_SWITCH18,
    METHOD_SET_SWITCH18,
    METHOD_IS_SWITCH28,
    METHOD_SET_SWITCH28,
    METHOD_IS_SWITCH21,
    METHOD_SET_SWITCH21,
    METHOD_IS_SWITCH24,
    METHOD_SET_SWITCH24,
    METHOD_SET_PORTAL_SWITCH,
    METHOD_IS_PORTAL_SWITCH,  // 70
    METHOD_SET_REFRESH_DIVIDER,
    METHOD_SET_OVERLAY_TEXTURE,
    METHOD_SHOW_OVERLAY,
    METHOD_SET_VIEWPORT_VALUE,
    METHOD_GET_VIEWPORT_VALUE,
    METHOD_SET_GLOW,  // 76
    METHOD_IS_GLOW,
    METHOD_SET_GLOW_OPTION,
    METHOD_IS_GLOW_OPTION,
    METHOD_SET_GLOW_REDUCED,  // 80
    METHOD_IS_GLOW_REDUCED,
    METHOD_SET_GLOW_STEP,
    METHOD_GET_GLOW_STEP,
    METHOD_SET_GLOW_BLEND_MODE,
    METHOD_GET_GLOW_BLEND_MODE,
    METHOD_SET_GLOW_INTENSITY,
    METHOD_GET_GLOW_INTENSITY,
    METHOD_SET_GLOW_CLEAR_FACTOR,
    METHOD_GET_GLOW_CLEAR_FACTOR,
    METHOD_SET_GLOW_HORIZONTAL_PASSES,  // 90
    METHOD_GET_GLOW_HORIZONTAL_PASSES,
    METHOD_SET_GLOW_VERTICAL_PASSES,
    METHOD_GET_GLOW_VERTICAL_PASSES,
    METHOD_SET_MOTION_BLUR,  // 94
    METHOD_IS_MOTION_BLUR,
    METHOD_SET_MOTION_BLUR_MODE,
    METHOD_GET_MOTION_BLUR_MODE,
    METHOD_SET_MOTION_BLUR_AMOUNT,
    METHOD_GET_MOTION_BLUR_AMOUNT,
    METHOD_SET_MOTION_BLUR_INSET_X,  // 100
    METHOD_GET_MOTION_BLUR_INSET_X,
    METHOD_SET_MOTION_BLUR_INSET_Y,
    METHOD_GET_MOTION_BLUR_INSET_Y,
    METHOD_SET_MOTION_BLUR_LEFT,
    METHOD_GET_MOTION_BLUR_LEFT,
    METHOD_SET_MOTION_BLUR_RIGHT,
    METHOD_GET_MOTION_BLUR_RIGHT,
    METHOD_SET_MOTION_BLUR_TOP,
    METHOD_GET_MOTION_BLUR_TOP,
    METHOD_SET_MOTION_BLUR_BOTTOM,  // 110
    METHOD_GET_MOTION_BLUR_BOTTOM,
    METHOD_SET_MOTION_BLUR_REGION,
    METHOD_SET_LEFT_MARGIN,  // 113
    METHOD_GET_LEFT_MARGIN,
    METHOD_SET_RIGHT_MARGIN,
    METHOD_GET_RIGHT_MARGIN,
    METHOD_SET_TOP_MARGIN,
    METHOD_GET_TOP_MARGIN,
    METHOD_SET_BOTTOM_MARGIN,
    METHOD_GET_BOTTOM_MARGIN,  // 120
    METHOD_SET_MARGINS,
    METHOD_SET_BORDER_COLOR,
    METHOD_SET_BORDER_COLOR_RGB,
    METHOD_SET_FILTER,
    METHOD_HIDE_EFFECT_ITEM,
    METHOD_CLEAR_DISPLAY_ITEMS,
    METHOD_SET_BLUR,  // 127
    METHOD_IS_BLUR,
    METHOD_GET_BLUR_STEP,
    METHOD_SET_BLUR_STEP,  // 130
    METHOD_SET_BLUR_SINGLE_PASS,
    METHOD_GET_BLUR_SINGLE_PASS,
    METHOD_SET_BLUR_ALPHA,
    METHOD_GET_BLUR_ALPHA,
    METHOD_SET_BLUR_HORIZONTAL_PASSES,
    METHOD_GET_BLUR_HORIZONTAL_PASSES,
    METHOD_SET_BLUR_VERTICAL_PASSES,
    METHOD_GET_BLUR_VERTICAL_PASSES,
    METHOD_SET_BLUR_LEFT,
    METHOD_GET_BLUR_LEFT,  // 140
    METHOD_SET_BLUR_TOP,
    METHOD_GET_BLUR_TOP,
    METHOD_SET_BLUR_RIGHT,
    METHOD_GET_BLUR_RIGHT,
    METHOD_SET_BLUR_BOTTOM,
    METHOD_GET_BLUR_BOTTOM,
    METHOD_SET_BLUR_REGION,
    METHOD_CLEAR_FILTERS,
    METHOD_RESET_EFFECTS,
    METHOD_SET_WAVE,  // 150
    METHOD_IS_WAVE,
    METHOD_SET_WAVE_COLUMNS,
    METHOD_GET_WAVE_COLUMNS,
    METHOD_SET_WAVE_ROWS,
    METHOD_GET_WAVE_ROWS,
    METHOD_SET_WAVE_FACTOR,
    METHOD_GET_WAVE_FACTOR,
    METHOD_SET_WAVE_PERIOD,
    METHOD_GET_WAVE_PERIOD,
    METHOD_SET_WAVE_HORIZONTAL,  // 160
    METHOD_IS_WAVE_HORIZONTAL,
    METHOD_SET_WAVE_VERTICAL,
    METHOD_IS_WAVE_VERTICAL,
    METHOD_SET_WAVE_PHASE_MODE,
    METHOD_GET_WAVE_PHASE_MODE,
    METHOD_SET_WAVE_AMPLITUDE_X,
    METHOD_GET_WAVE_AMPLITUDE_X,
    METHOD_SET_WAVE_AMPLITUDE_Y,
    METHOD_GET_WAVE_AMPLITUDE_Y,
    METHOD_SET_WAVE_JITTER,  // 170
    METHOD_IS_WAVE_JITTER,
    METHOD_SET_WAVE_JITTER_RANGE,
    METHOD_GET_WAVE_JITTER_RANGE,
  };
  static_assert(METHOD_GET_WAVE_JITTER_RANGE == LAST_METHOD);

  // A new script viewport: a new engine viewport in the handle's database;
  // no camera, texture, quad or effect item; the three flags clear.
  SCRIPT_VIEWPORT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // As above, then Assign(source): the fresh engine viewport goes at once
  // and the copy shares the source's.
  SCRIPT_VIEWPORT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, const SCRIPT_VIEWPORT& source);
  // Releases the effect item, overlay quad, overlay texture, camera and
  // engine viewport, in that order.
  ~SCRIPT_VIEWPORT() override;
  SCRIPT_VIEWPORT(const SCRIPT_VIEWPORT&) = delete;
  SCRIPT_VIEWPORT& operator=(const SCRIPT_VIEWPORT&) = delete;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The script viewport a reference names (loaded when needed), or null.
  static SCRIPT_VIEWPORT* From(const COM_INSTANCE& reference);
  // A new dynamic script viewport (no database given).
  static COM_INSTANCE Create();
  // A new dynamic script viewport sharing the source's engine viewport and
  // references (copy construction); null when the source is not one.
  static COM_INSTANCE CreateSharingCopy(const COM_INSTANCE& source);

  // Packed ids an image left become references.
  void InstanciateReferences(int32_t value) override;

  // ---- copies ----
  // The five references and three flags taken from the source (shared).
  SCRIPT_VIEWPORT& Assign(const SCRIPT_VIEWPORT& source);
  // The settings copied by value into this engine viewport.
  void CopyFrom(SCRIPT_VIEWPORT& source);

  // ---- engine viewport ----
  const COM_INSTANCE& GetViewportReference() const { return m_viewport; }
  // The engine viewport (loaded when needed); null only for an image whose
  // engine viewport could not be resolved.
  M3D::VIEWPORT* GetViewport() const;

  // ---- rectangle (percent of the screen) ----
  // Fits the rectangle into the screen, then gives a bound camera the
  // viewport's aspect ratio.
  void SetRect(float left, float top, float width, float height);
  void SetLeft(float value);
  void SetTop(float value);
  void SetWidth(float value);
  void SetHeight(float value);
  float GetLeft() const;
  float GetTop() const;
  float GetWidth() const;
  float GetHeight() const;
  // Each clamped to [0, 100].
  void SetMargins(float left, float right, float top, float bottom);
  void SetLeftMargin(float value);
  void SetRightMargin(float value);
  void SetTopMargin(float value);
  void SetBottomMargin(float value);
  float GetLeftMargin() const;
  float GetRightMargin() const;
  float GetTopMargin() const;
  float GetBottomMargin() const;

  // ---- colours ----
  void SetBackgroundColor(COLOR color);
  COLOR GetBackgroundColor() const;
  // Each component clamped to [0, 255]; a is the alpha byte.
  void SetBackgroundColorComponents(int32_t a, int32_t r, int32_t g, int32_t b);
  void SetBorderColor(COLOR color);
  COLOR GetBorderColor() const;
  // Opaque, the low 8 bits of each component.
  void SetBorderColorRGB(int32_t r, int32_t g, int32_t b);

  // ---- camera ----
  // The camera reference takes the argument; a non-null camera's node
  // becomes the viewpoint node, a null one leaves the viewpoint node.
  void SetCamera(const COM_INSTANCE& camera);
  const COM_INSTANCE& GetCamera() const { return m_camera; }
  SCRIPT_CAMERA* GetCameraObject() const;

  // ---- switches ----
  void SetSwitch(int32_t bit, bool on);
  bool GetSwitch(int32_t bit) const;
  bool IsVisible() const { return GetSwitch(SWITCH_VISIBLE); }
  void SetVisible(bool on) { SetSwitch(SWITCH_VISIBLE, on); }

  // ---- display items ----
  // By priority; the overlay quad, when shown, is put back after the item.
  void AddDisplayItem(const COM_INSTANCE& item);
  bool RemoveDisplayItem(const COM_INSTANCE& item);
  // Empties the element list; the overlay and effect flags stay.
  void ClearDisplayItems();
  // The engine viewport's own text element shown or hidden.
  void ShowText(bool show);

  // ---- overlay ----
  void ShowOverlay(bool show);
  bool IsOverlayShown() const { return m_overlayShown; }
  void SetOverlayTexture(const COM_INSTANCE& texture) { m_overlayTexture = texture; }
  const COM_INSTANCE& GetOverlayTexture() const { return m_overlayTexture; }
  const COM_INSTANCE& GetOverlayQuad() const { return m_overlayQuad; }

  // ---- effect item (the element the viewport's screen effects share) ----
  const COM_INSTANCE& GetEffectItem() const { return m_effectItem; }
  void SetEffectItem(const COM_INSTANCE& item) { m_effectItem = item; }
  void ShowEffectItem();
  void HideEffectItem();
  bool IsEffectItemShown() const { return m_effectItemShown; }

  // ---- background flag (from the layout's record) ----
  bool IsBackgroundViewport() const { return m_background; }
  void SetBackgroundViewport(bool on) { m_background = on; }

  // ---- refresh and viewport value ----
  void SetRefreshDivider(int32_t skip, int32_t period);
  void SetViewportValue(int32_t value);
  int32_t GetViewportValue() const;

  // ---- glow ----
  // Stored only while the render context's post-effect option is on.
  void SetGlowReduced(bool on);
  bool IsGlowReduced() const;
  void SetGlowStep(int32_t value);  // low 8 bits
  int32_t GetGlowStep() const;
  void SetGlowBlendMode(int32_t value);
  int32_t GetGlowBlendMode() const;
  void SetGlowIntensity(float value);  // [0, 1]
  float GetGlowIntensity() const;
  void SetGlowClearFactor(float value);  // [0, 1]
  float GetGlowClearFactor() const;
  void SetGlowHorizontalPasses(int32_t value);  // low 8 bits
  int32_t GetGlowHorizontalPasses() const;
  void SetGlowVerticalPasses(int32_t value);  // low 8 bits
  int32_t GetGlowVerticalPasses() const;

  // ---- motion blur ----
  void SetMotionBlurMode(int32_t value);
  int32_t GetMotionBlurMode() const;
  void SetMotionBlurAmount(float value);  // [0, 1]
  float GetMotionBlurAmount() const;
  void SetMotionBlurInsetX(int32_t value);
  int32_t GetMotionBlurInsetX() const;
  void SetMotionBlurInsetY(int32_t value);
  int32_t GetMotionBlurInsetY() const;
  // Region edges, each clamped to [0, 100].
  void SetMotionBlurRegion(float left, float top, float right, float bottom);
  void SetMotionBlurLeft(float value);
  void SetMotionBlurTop(float value);
  void SetMotionBlurRight(float value);
  void SetMotionBlurBottom(float value);
  float GetMotionBlurLeft() const;
  float GetMotionBlurTop() const;
  float GetMotionBlurRight() const;
  float GetMotionBlurBottom() const;

  // ---- blur ----
  void SetBlurStep(int32_t value);        // low 8 bits
  int32_t GetBlurStep() const;
  void SetBlurSinglePass(int32_t value);  // low 8 bits
  int32_t GetBlurSinglePass() const;
  void SetBlurAlpha(float value);  // unclamped
  float GetBlurAlpha() const;
  void SetBlurHorizontalPasses(int32_t value);  // low 8 bits
  int32_t GetBlurHorizontalPasses() const;
  void SetBlurVerticalPasses(int32_t value);  // low 8 bits
  int32_t GetBlurVerticalPasses() const;
  // Region edges, unclamped.
  void SetBlurRegion(float left, float top, float right, float bottom);
  void SetBlurLeft(float value);
  void SetBlurTop(float value);
  void SetBlurRight(float value);
  void SetBlurBottom(float value);
  float GetBlurLeft() const;
  float GetBlurTop() const;
  float GetBlurRight() const;
  float GetBlurBottom() const;

  // ---- wave ----
  void SetWaveColumns(int32_t value);  // below 1 stored as 1
  int32_t GetWaveColumns() const;
  void SetWaveRows(int32_t value);  // below 1 stored as 1
  int32_t GetWaveRows() const;
  void SetWaveFactor(float value);
  float GetWaveFactor() const;
  void SetWavePeriod(float value);
  float GetWavePeriod() const;
  void SetWaveHorizontal(bool on);
  bool IsWaveHorizontal() const;
  void SetWaveVertical(bool on);
  bool IsWaveVertical() const;
  void SetWavePhaseMode(int32_t value);
  int32_t GetWavePhaseMode() const;
  void SetWaveAmplitudeX(int32_t value);
  int32_t GetWaveAmplitudeX() const;
  void SetWaveAmplitudeY(int32_t value);
  int32_t GetWaveAmplitudeY() const;
  void SetWaveJitter(bool on);
  bool IsWaveJitter() const;
  void SetWaveJitterRange(float value);
  float GetWaveJitterRange() const;

  // ---- filters ----
  // The filter list emptied, then the reference appended (a null one too).
  void SetFilter(const COM_INSTANCE& filter);
  void ClearFilters();

  // The engine viewport's effect reset.
  void ResetEffects();

  // ---- script interface ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // The class registration: construct and destruct, the 16 properties, then
  // methods 16 to 173 (ScriptViewportMethods.cpp).
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor);

  // ---- stored data ----
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // Method groups (ScriptViewportMethods.cpp, ScriptViewportEffects.cpp);
  // each answers whether it knew the number.
  bool CallViewMethod(int32_t number, const void* arguments, void* result);
  bool CallEffectMethod(int32_t number, const void* arguments, void* result);
  // The camera's node becomes the viewpoint node.
  void BindCameraNode();
  // The object id for warnings.
  int32_t ObjectId() const;

  COM_INSTANCE m_viewport;
  COM_INSTANCE m_camera;
  COM_INSTANCE m_overlayTexture;
  COM_INSTANCE m_overlayQuad;
  COM_INSTANCE m_effectItem;
  bool m_overlayShown = false;
  bool m_background = false;
  bool m_effectItemShown = false;
};

}  // namespace SINT
}  // namespace VYN
