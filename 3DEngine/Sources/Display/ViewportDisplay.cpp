// The viewport's display for one frame: the percent rectangle turned into
// pixels and cleared, the camera's zone collected and drawn through the
// camera's sorted portal zone, the screen effects (blur, glow with its
// persistence, wave distortion, overlay), then the filter and the 2D
// elements. Everything is drawn through the render context; the work
// surfaces are the display manager's render targets.

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/FullScreenPasses.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Math/Frustrum.h"

namespace VYN::M3D {

namespace {

// Rectangles, insets, overlay and blur areas are stored as 0 to 100 and scaled by this only when
// pixels are computed. The tests against 1.0f in Display and GetScreenCover therefore mean one
// percent, not the full size.
constexpr float kPercent = 0.01f;
// The render context's display switches set here, and the one that says
// full-screen effects are available.
constexpr uint32_t kSwitchFlag24 = 0x1;
// Inverted switch: Display sets it when bit 5 of the viewport's flags is clear. With the default
// flags 0x56DD bit 5 is clear, so it is on.
constexpr uint32_t kSwitchNotFlag5 = 0x10;
// Read but never changed here. Display samples it once per frame and uses that answer for blur,
// glow, distortion and overlay alike.
constexpr uint32_t kSwitchEffects = 0x40;
constexpr COLOR kWhite{0xFFFFFFFFu};
constexpr COLOR kBlack{0xFF000000u};
constexpr COLOR kGrey{0x80808080u};

// Drops the fraction toward zero. Sizes are taken as differences of truncated edges, so two
// viewports that meet at the same percentage share the same pixel edge, with no gap or overlap.
int32_t TruncPixel(float v) { return static_cast<int32_t>(v); }

// Stage 0 is filtered with mode 1 while 2D drawing runs when the display
// manager's mode is above 1; RestoreStageFilter puts the mode back.
void LowerStageFilter(RENDER_CONTEXT* context, DISPLAY_MANAGER* display) {
  if (context != nullptr && display->GetTextureFilter() > 1) context->GetStageCache().SetFilter(0, 1);
}
// Writes the manager's mode without asking whether it had been lowered, so the pairs do not nest:
// an inner restore also ends an outer lowering. Code that still needs mode 1 afterwards must lower
// it again, as Display does before the overlay.
void RestoreStageFilter(RENDER_CONTEXT* context, DISPLAY_MANAGER* display) {
  if (context != nullptr) context->GetStageCache().SetFilter(0, static_cast<uint32_t>(display->GetTextureFilter()));
}

// Opens a viewport on the current render target; the caller closes it with EndViewport. Negative
// values become 0 because the setup fields are unsigned and a plain cast would turn -1 into a huge
// number. The colour may be null when clearColour is false.
bool BeginRect(RENDER_CONTEXT* context, int32_t x, int32_t y, int32_t w, int32_t h, float aspect, bool clearColour,
               bool clearDepth, const COLOR* colour) {
  VIEWPORT_SETUP setup{static_cast<uint32_t>(std::max(x, 0)), static_cast<uint32_t>(std::max(y, 0)),
                       static_cast<uint32_t>(std::max(w, 0)), static_cast<uint32_t>(std::max(h, 0)), aspect,
                       clearColour, clearDepth, colour, 1.0f};
  return context->BeginViewport(setup);
}

// Makes the surface the colour target (with the depth surface given) and
// clears it to black over its whole size when asked.
void RenderTo(RENDER_CONTEXT* context, RENDER_SURFACE* surface, RENDER_SURFACE* depth, bool clear) {
  // The target has to be set before the viewport is opened, since the clear below acts on whatever
  // target is current. The surface stays bound on return; the blur and glow code relies on that to
  // find its last result.
  context->SetRenderTarget(surface, depth);
  if (!clear || surface == nullptr) return;
  // The clear is an empty viewport over the whole surface: opening it clears the colour, and it is
  // closed at once. Depth is left alone.
  BeginRect(context, 0, 0, static_cast<int32_t>(surface->GetWidth()), static_cast<int32_t>(surface->GetHeight()),
            1.0f, true, false, &kBlack);
  context->EndViewport();
}

// A full-screen quad of the source inside a viewport on the rectangle.
void DrawQuadIn(RENDER_CONTEXT* context, int32_t x, int32_t y, int32_t w, int32_t h, RENDER_SURFACE* source,
                COLOR colour, int32_t blend, float factor) {
  BeginRect(context, x, y, w, h, 1.0f, false, false, nullptr);
  context->DrawFullScreenQuad(source, colour, blend, factor);
  context->EndViewport();
}

// Both counts are narrowed to bytes. The callers pass values that began as uint8_t members, or 0,
// so nothing is lost. A null area is what the glow passes; the blur gives a rectangle in work
// surface pixels.
void DrawPassesIn(RENDER_CONTEXT* context, int32_t x, int32_t y, int32_t w, int32_t h, RENDER_SURFACE* source,
                  int32_t direction, int32_t step, int32_t horizontal, int32_t vertical, float factor, int32_t alpha,
                  const PASS_RECT* area) {
  BeginRect(context, x, y, w, h, 1.0f, false, false, nullptr);
  context->DrawTexturedPasses(source, direction, step, static_cast<uint8_t>(horizontal),
                              static_cast<uint8_t>(vertical), factor, alpha, area);
  context->EndViewport();
}

// The effects draw into the back buffer while reading the frame as a texture, and one surface
// cannot serve as both, so they read this copy instead.
void CopyFrame(RENDER_CONTEXT* context, RENDER_SURFACE* target, RENDER_SURFACE* copy) {
  context->StretchSurface(target, copy, 0, 0, static_cast<int32_t>(copy->GetWidth()),
                          static_cast<int32_t>(copy->GetHeight()));
}

}  // namespace

void VIEWPORT::PrepareDisplay() {
  for (const COM_INSTANCE& element : m_elements) IHM_ELEMENTS::Get().SetDirty(element, true);
}

// Earlier filters in the list stay there undrawn; when the last one is removed, the one before it
// takes over. An empty list, a null reference, an unloaded handle or an object that is not a
// FILTER draws nothing and leaves the stage filter untouched.
void VIEWPORT::DisplayFilter() {
  if (m_filters.empty()) return;
  const COM_INSTANCE& last = m_filters.back();
  COM_HANDLE* handle = last.IsNull() ? nullptr : last.GetHandle();
  if (handle == nullptr || !handle->IsLoaded()) return;
  auto* filter = dynamic_cast<FILTER*>(last.GetCommunicator(0));
  if (filter == nullptr) return;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  LowerStageFilter(context, display);
  filter->Display(*this);
  RestoreStageFilter(context, display);
}

void VIEWPORT::DisplayInterfaceElements() {
  if (m_elements.empty()) return;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  LowerStageFilter(context, display);
  // Fog and lighting are switched off for the 2D elements and are not switched back on here, so 3D
  // drawing that follows must set the states it needs.
  if (context != nullptr) {
    context->GetStateCache().SetFogEnable(false);
    context->SetLightingEnable(false);
  }
  // By index (a reference held for each call): an element may change the
  // list while it displays.
  for (size_t i = 0; i < m_elements.size(); ++i) {
    const COM_INSTANCE element = m_elements[i];
    IHM_ELEMENTS::Get().Display(element, 0);
  }
  RestoreStageFilter(context, display);
}

// Expects the view matrix of the viewport's camera to be set already, which Display does just
// before the call. References that do not resolve to a node are passed over.
void VIEWPORT::DisplayCameraHandles(::VYN::DISPLAY_PARAMETERS& parameters) {
  for (size_t i = 0; i < m_cameraNodes.size(); ++i)
    if (NODE* node = NODE::From(m_cameraNodes[i])) node->DisplayEntity(parameters);
}

// The fallback when there is no view. Unlike the full path, it draws the filter and the 2D
// elements inside the open viewport, runs no screen effects and does not advance the count of
// displayed frames, so it never starts a new run of skipped frames.
void VIEWPORT::DisplayPlain(int32_t x, int32_t y, int32_t w, int32_t h, float aspect, bool clearColour,
                            bool clearDepth) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  BeginRect(context, x, y, w, h, aspect, clearColour, clearDepth, &m_clearColor);
  DisplayFilter();
  DisplayInterfaceElements();
  context->EndViewport();
}

// Repeats the edge arithmetic of Display without the insets; a change to one belongs in the other
// too. On a screen 1280 wide, left 25 and width 50 give left 320 and right 960, so the last
// covered column is 959. The outputs are not written when it returns false.
bool VIEWPORT::GetScreenCover(int32_t screenWidth, int32_t screenHeight, int32_t* left, int32_t* top, int32_t* right,
                              int32_t* bottom) const {
  if (m_width <= 1.0f || m_height <= 1.0f) return false;
  const float W = static_cast<float>(screenWidth);
  const float H = static_cast<float>(screenHeight);
  const float lf = W * m_left * kPercent, tf = H * m_top * kPercent;
  *left = TruncPixel(lf);
  *top = TruncPixel(tf);
  *right = TruncPixel(lf + W * m_width * kPercent);
  *bottom = TruncPixel(tf + H * m_height * kPercent);
  return true;
}

void VIEWPORT::Display() {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  // 1-2. Rectangles of 1 % or less, and the frames a divider skips.
  if (m_width <= 1.0f || m_height <= 1.0f) return;
  // A skipped frame returns before anything is cleared or drawn, so the viewport's pixels keep
  // whatever the target already holds.
  if (m_skipCountdown != 0) {
    --m_skipCountdown;
    return;
  }
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  // 3-5. The pixel rectangle.
  const bool clearColour = (m_flags & FLAG_CLEAR_COLOR) != 0;
  const bool clearDepth = (m_flags & FLAG_CLEAR_DEPTH) != 0;
  ::VYN::DISPLAY_PARAMETERS parameters;
  const bool effects = (context->GetDisplayOptionBits() & kSwitchEffects) != 0;
  const float aspect = GetAspectRatio();
  const float W = static_cast<float>(context->GetDisplayWidth());
  const float H = static_cast<float>(context->GetDisplayHeight());
  // Edges stay in floating point until the insets have been taken off, so that rounding happens
  // once, on the final edges.
  const float lf = W * m_left * kPercent, tf = H * m_top * kPercent;
  const float rf = lf + W * m_width * kPercent, bf = tf + H * m_height * kPercent;

  // 6. With insets the whole rectangle is cleared in the border colour.
  if (m_insets[0] != 0.0f || m_insets[1] != 0.0f || m_insets[2] != 0.0f || m_insets[3] != 0.0f) {
    const int32_t l = TruncPixel(lf), t = TruncPixel(tf);
    // The inner rectangle is cleared later in the clear colour, which leaves this colour showing
    // as a frame around it. Both clears obey the same flags, so without FLAG_CLEAR_COLOR no border
    // is painted. It comes before the test for an empty inner rectangle, so the border appears
    // even when the insets leave no pixels.
    BeginRect(context, l, t, TruncPixel(rf) - l, TruncPixel(bf) - t, aspect, clearColour, clearDepth,
              &m_borderColor);
    context->EndViewport();
  }
  // 7-8. The inner rectangle; an edge whose fraction is above one half
  // grows it by a pixel.
  const int32_t x = TruncPixel(lf + W * m_insets[0] * kPercent);
  const int32_t y = TruncPixel(tf + H * m_insets[2] * kPercent);
  // Insets are percentages of the screen, not of the viewport: on a screen 1280 wide, an inset of
  // 10 takes 128 pixels even from a viewport that is only 640 wide.
  const float r = rf - W * m_insets[1] * kPercent, b = bf - H * m_insets[3] * kPercent;
  int32_t w = TruncPixel(r) - x, h = TruncPixel(b) - y;
  // With x = 10 and a right edge of 640.75, w is 630 and grows to 631. A fraction of exactly one
  // half adds nothing.
  if (r - std::trunc(r) > 0.5f) ++w;
  if (b - std::trunc(b) > 0.5f) ++h;
  if (w == 0 || h == 0) return;

  // 9-11. The view: the camera node's camera, or a camera made for a
  // projector; without one, or outside every zone, the plain path.
  NODE* node = nullptr;
  CAMERA* camera = nullptr;
  COM_INSTANCE madeCamera;
  // The projector is tried only when the camera reference gives no node. A camera node whose
  // entity is not a CAMERA leaves camera null and ends in the plain path, even if a projector is
  // set.
  if (NODE* cameraNode = NODE::From(m_camera)) {
    node = cameraNode;
    camera = KCOM::OfClass<CAMERA>(cameraNode->GetEntity());
  } else if (NODE* projector = NODE::From(m_projector)) {
    ENTITY_ABC* entity = projector->GetEntity();
    auto* source = dynamic_cast<CAMERA_ENTITY*>(entity);
    if (source != nullptr && source->GetFocalAngle() != 0.0f) {
      // The reference is held by madeCamera, declared outside this block, because the raw camera
      // pointer is used through the rest of the function.
      madeCamera = COM_INSTANCE(CAMERA::GetClassDescriptor()->CreateInstance());
      camera = dynamic_cast<CAMERA*>(madeCamera.GetCommunicator(0));
      if (camera != nullptr) {
        auto* sourceCamera = dynamic_cast<CAMERA*>(entity);
        camera->SetFocalAngle(source->GetFocalAngle());
        camera->SetNearClippingDistance(source->GetNearDistance());
        // The far distance is read through CAMERA, not CAMERA_ENTITY, so a projector that is not a
        // CAMERA leaves the new camera with its own far distance.
        if (sourceCamera != nullptr) camera->SetFarClippingDistance(sourceCamera->GetFarDistance());
        camera->SetAspectRatio(source->GetAspectRatio());
        node = projector;
      }
    }
  }
  NODE* zone = node != nullptr && camera != nullptr ? node->FindZoneFatherNode() : nullptr;
  SORTED_PORTAL_ZONE* spz = camera != nullptr ? camera->GetSortedPortalZone() : nullptr;
  if (zone == nullptr || spz == nullptr) {
    DisplayPlain(x, y, w, h, aspect, clearColour, clearDepth);
    return;
  }

  // 12-13. Fill mode and the context's switches.
  context->GetStateCache().SetWireframe(display->IsWireframe());
  // FLAG_GLOW_SOURCE counts only while effects are available and FLAG_GLOW is set; in the other
  // cases the context gets true.
  context->SetGlowSource(effects && (m_flags & FLAG_GLOW) != 0 ? (m_flags & FLAG_GLOW_SOURCE) != 0 : true);
  // Both switches are cleared first so that nothing carries over from the viewport drawn before;
  // the other bits are kept. With the default flags, 0x41 becomes 0x40 and then 0x50.
  uint32_t switches = context->GetDisplayOptionBits() & ~(kSwitchFlag24 | kSwitchNotFlag5);
  if ((m_flags & (1u << 24)) != 0) switches |= kSwitchFlag24;
  if ((m_flags & (1u << 5)) == 0) switches |= kSwitchNotFlag5;
  context->SetDisplayOptionBits(switches);

  // 14-15. Projection and frustum.
  camera->SetAspectRatio(aspect);
  // Takes the percent size of the whole rectangle, as the aspect ratio does, so insets do not
  // change the field of view.
  const float fov = CAMERA::FieldOfViewInViewport(camera->GetFocalAngle(), m_width, m_height);
  const MATRIX global = node->GetGlobalMatrix();
  FRUSTRUM& frustum = parameters.GetFrustum();
  frustum.Set(fov, camera->GetNearDistance(), camera->GetFarDistance(), aspect);
  // Set builds the frustum from the camera's own values, and Transform then places it with the
  // node's global matrix, so the order matters.
  frustum.Transform(global, 0);

  // 16-17. The display manager's view and the camera record.
  display->SetCurrentCamera(camera);
  // Reset before the scene because DisplayGlowEffect reads it afterwards to decide whether there
  // is any glow to process; a value left by an earlier viewport would start the passes needlessly.
  display->SetGlowDrawn(false);
  // Points to a local of this function, so it has to be set back to null before returning. The
  // early returns all come before this point.
  display->SetCurrentDisplayParameters(&parameters);
  display->SetCurrentRecord(spz);
  spz->GetFrustum() = frustum;
  spz->GetDisplayParameters().GetFrustum() = frustum;
  spz->SetCullMode(context->GetCullMode());
  spz->SetCameraMatrix(global);
  spz->SetZoneNode(zone);
  spz->SetKind(SORTED_PORTAL_ZONE::KIND_CAMERA);

  // 18-22. What is visible is collected, then drawn.
  zone->DisplayFromViewpoint(global, spz->GetDisplayParameters(), spz->GetCullMode(), spz, spz, false, 0);
  BeginRect(context, x, y, w, h, aspect, clearColour, clearDepth, &m_clearColor);
  // Compares with the node of the previous projection, so it must run before SetCurrentCameraNode;
  // after it, the argument would always be false.
  camera->ApplyProjection(node != display->GetCurrentCameraNode());
  display->SetCurrentCameraNode(node);
  spz->DisplayForViewport(this);
  // Set again after the scene so that the camera-attached nodes are drawn with this camera's view,
  // whatever matrix the scene drawing left behind.
  context->SetViewMatrix(&spz->GetViewMatrix());
  DisplayCameraHandles(parameters);
  context->EndViewport();
  LowerStageFilter(context, display);

  // 23-25. Screen effects.
  if (effects) {
    // The blur writes its result to the back buffer before the glow copies it, so the glow works
    // on the blurred frame. They share work surfaces 1 and 2 and the full-size copy, so neither
    // can count on their contents surviving the other.
    if ((m_flags & FLAG_BLUR) != 0) DisplayBlur(x, y, w, h);
    if ((m_flags & FLAG_GLOW) != 0) DisplayGlowEffect(x, y, w, h);
  }
  spz->EndFrame();
  if (effects && (m_flags & FLAG_DISTORTION) != 0) {
    RENDER_SURFACE* copy = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW_FULL);
    RENDER_SURFACE* target = context->GetBackBuffer();
    if (copy != nullptr && target != nullptr) {
      CopyFrame(context, target, copy);
      WAVE_DISTORTION wave{m_distortion.cellWidth, m_distortion.cellHeight, m_distortion.amplitude,
                           m_distortion.period,    m_distortion.horizontal, m_distortion.vertical,
                           m_distortion.directionMode, m_distortion.waveLengthX, m_distortion.waveLengthY,
                           m_distortion.jitter,    m_distortion.jitterAmplitude};
      context->DrawWaveDistortion(copy, x, y, w, h, &wave);
      // The two records name their fields differently and are matched by position: amplitude
      // travels as frequency, waveLengthX as amplitudeX. A reordered field must be moved in both
      // copies. The values written back are the ones used next frame.
      m_distortion = DISTORTION{wave.columns,   wave.rows,       wave.frequency,  wave.period,
                                wave.horizontal, wave.vertical,   wave.direction,  wave.amplitudeX,
                                wave.amplitudeY, wave.jitter,     wave.jitterRange};
    }
  }

  // 26-27. Filter, 2D elements and the overlay.
  RestoreStageFilter(context, display);
  // Drawn after blur, glow and distortion so that the filter and the 2D elements are not altered
  // by them. The overlay comes later still and covers them.
  DisplayFilter();
  DisplayInterfaceElements();
  if (effects) {
    LowerStageFilter(context, display);
    if ((m_flags & FLAG_OVERLAY) != 0) DisplayOverlay(x, y, w, h);
    RestoreStageFilter(context, display);
  }
  display->SetCurrentDisplayParameters(nullptr);

  // 28. Two frames drawn, then the divider's frames skipped.
  if (++m_displayedCount == 2) {
    // With SetSkip(1, 2), two frames are skipped first, then two are drawn and four skipped, over
    // and over. Only frames that reach this point count as drawn.
    m_skipCountdown = 2 * m_skipPeriod;
    m_displayedCount = 0;
  }
}

// Copies the frame, shrinks it into work surface 1, runs the passes between surfaces 1 and 2, then
// draws the outcome back over the inner rectangle. The clamped strength is stored, so later reads
// of the setting see the limited value.
void VIEWPORT::DisplayBlur(int32_t x, int32_t y, int32_t w, int32_t h) {
  m_blurStrength = std::clamp(m_blurStrength, 0.0f, 1.0f);
  if (m_blurStrength == 0.0f) return;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  RENDER_SURFACE* target = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  RENDER_SURFACE* s1 = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW1);
  RENDER_SURFACE* s2 = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW2);
  RENDER_SURFACE* copy = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW_FULL);
  if (target == nullptr || s1 == nullptr || s2 == nullptr || copy == nullptr) return;
  const int32_t sw = static_cast<int32_t>(s1->GetWidth()), sh = static_cast<int32_t>(s1->GetHeight());
  const float fw = static_cast<float>(sw), fh = static_cast<float>(sh);
  // The pass rectangle is ordered left, right, top, bottom, while m_blurRect holds left, top,
  // right, bottom, hence the indices 0, 2, 1, 3. On a surface 256 wide, left 25 and right 75 give
  // 64 and 192.
  const PASS_RECT area{TruncPixel(m_blurRect[0] * fw * kPercent),
                       TruncPixel(std::min(m_blurRect[2] * fw * kPercent, fw)),
                       TruncPixel(m_blurRect[1] * fh * kPercent),
                       TruncPixel(std::min(m_blurRect[3] * fh * kPercent, fh))};
  CopyFrame(context, target, copy);
  // Every early return lies above this, so the depth test and depth writes switched off here are
  // switched on again at the end. A new return below would have to restore them.
  context->GetStateCache().SetZEnable(false);
  context->GetStateCache().SetZWriteEnable(false);
  RenderTo(context, s1, nullptr, false);
  DrawQuadIn(context, 0, 0, sw, sh, copy, kWhite, 0, 1.0f);

  const int32_t hc = m_blurPassesX, vc = m_blurPassesY;
  auto pass = [&](RENDER_SURFACE* from, RENDER_SURFACE* to, int32_t direction, int32_t horizontal, int32_t vertical) {
    RenderTo(context, to, nullptr, true);
    DrawPassesIn(context, 0, 0, sw, sh, from, direction, m_blurStep, horizontal, vertical, m_blurStrength, 255,
                 &area);
  };
  // Combined mode does both directions in one step into surface 2. Otherwise the horizontal passes
  // go into surface 2 and the vertical ones come back into surface 1. With both counts 0 nothing
  // runs, and surface 1 still holds the unblurred copy.
  if (m_blurCombined) {
    pass(s1, s2, 3, hc, vc);
  } else if (hc > 0 && vc > 0) {
    pass(s1, s2, 1, hc, 0);
    pass(s2, s1, 2, 0, vc);
  } else if (hc > 0) {
    pass(s1, s2, 1, hc, 0);
  } else if (vc > 0) {
    pass(s1, s2, 2, 0, vc);
  }
  // Picks up whichever surface the branches above ended on, so it must be read before the next
  // call makes the back buffer the target again.
  RENDER_SURFACE* result = context->GetCurrentRenderTarget();
  RenderTo(context, target, depth, false);
  DrawQuadIn(context, x, y, w, h, result, kWhite, 2, 1.0f);
  context->GetStateCache().SetZEnable(true);
  context->GetStateCache().SetZWriteEnable(true);
}

void VIEWPORT::DisplayGlowEffect(int32_t x, int32_t y, int32_t w, int32_t h) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  const bool drawn = display->IsGlowDrawn() || SORTED_PORTAL_ZONE::IsPipelineGlowDrawn();
  // Written as a negated comparison so that a NaN intensity is turned away along with zero and
  // negative ones.
  if (!drawn || !(m_glowIntensity > 0.0f)) return;
  RENDER_SURFACE* target = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  RENDER_SURFACE* copy = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW_FULL);
  RENDER_SURFACE* persistence = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW3);
  if (target == nullptr || copy == nullptr || display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW1) == nullptr ||
      display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW2) == nullptr)
    return;
  // Same conditions as the use of the surface in DisplayGlow, plus the validity mark: it is
  // cleared once, then keeps its content from frame to frame until the mark is dropped.
  if (m_glowPersistence && persistence != nullptr && !display->IsPersistenceSurfaceValid() &&
      m_glowPersistenceWeight > 0.0f) {
    display->SetPersistenceSurfaceValid(true);
    RenderTo(context, persistence, nullptr, true);
  }
  CopyFrame(context, target, copy);
  DisplayGlow();
  RENDER_SURFACE* result = context->GetCurrentRenderTarget();
  RenderTo(context, target, depth, false);
  DrawQuadIn(context, x, y, w, h, result, kWhite, m_glowBlendMode, 1.0f);
}

// Needs the frame already copied into the full-size surface. Its result is not returned: it is
// whatever render target is current at the end, which DisplayGlowEffect then reads.
void VIEWPORT::DisplayGlow() {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  RENDER_SURFACE* s1 = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW1);
  RENDER_SURFACE* s2 = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW2);
  RENDER_SURFACE* copy = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW_FULL);
  RENDER_SURFACE* persistence = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW3);
  if (s1 == nullptr || s2 == nullptr || copy == nullptr) return;
  const float s = m_glowIntensity * 0.99f;
  int32_t rx = 0, ry = 0, rw = 0, rh = 0;
  GetSurfaceRect(static_cast<int32_t>(s1->GetWidth()), static_cast<int32_t>(s1->GetHeight()), &rx, &ry, &rw, &rh);

  // The glowing parts: the frame masked by its alpha.
  RenderTo(context, s1, nullptr, false);
  DrawQuadIn(context, rx, ry, rw, rh, copy, kWhite, 5, 1.0f);
  int32_t hc = m_glowPassesX, vc = m_glowPassesY;
  if (m_glowPersistence) {
    // Halving stops at 1, so a direction that is on never drops out: 4 becomes 2, 3 becomes 1, and
    // 1 stays 1. A count of 0 stays 0 and keeps that direction off.
    if (hc > 1) hc >>= 1;
    if (vc > 1) vc >>= 1;
  }
  const COLOR scaled = COLOR::Scale(kGrey, s);
  auto pass = [&](RENDER_SURFACE* from, RENDER_SURFACE* to, COLOR grey, int32_t direction, int32_t horizontal,
                  int32_t vertical) {
    RenderTo(context, to, nullptr, true);
    // Unlike the blur, each step first lays down the source itself, tinted grey, and the passes
    // are drawn on top of it.
    DrawQuadIn(context, rx, ry, rw, rh, from, grey, 0, s);
    DrawPassesIn(context, rx, ry, rw, rh, from, direction, m_glowPassOffset, horizontal, vertical, s, 128, nullptr);
  };
  if (hc > 0 && vc > 0) {
    pass(s1, s2, scaled, 1, hc, 0);
    pass(s2, s1, scaled, 2, 0, vc);
  } else if (hc > 0) {
    pass(s1, s2, kGrey, 1, hc, 0);
  } else if (vc > 0) {
    // The vertical passes start from the glowing parts in work surface 1
    // and go into work surface 2, which the composite then reads.
    pass(s1, s2, kGrey, 2, 0, vc);
  }
  if (m_glowPersistence && m_glowPersistenceWeight > 0.0f && persistence != nullptr) {
    // Taken before the target changes. The stored glow is drawn onto this frame's result, and the
    // sum is then saved for the next frame. The persistence surface stays the current target, so
    // it is the one the caller composites.
    RENDER_SURFACE* last = context->GetCurrentRenderTarget();
    DrawQuadIn(context, rx, ry, rw, rh, persistence, kWhite, 1, m_glowPersistenceWeight);
    RenderTo(context, persistence, nullptr, false);
    DrawQuadIn(context, rx, ry, rw, rh, last, kWhite, 0, 1.0f);
  }
}

void VIEWPORT::DisplayOverlay(int32_t x, int32_t y, int32_t w, int32_t h) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const int32_t ox = TruncPixel(static_cast<float>(x) + fw * m_overlayRect[0] * kPercent);
  const int32_t oy = TruncPixel(static_cast<float>(y) + fh * m_overlayRect[1] * kPercent);
  // Sizes are rounded to the nearest pixel, while the position is truncated: 25 percent of 303 is
  // 75.75, which gives 76. The cap at 1.0f limits the size to the inner rectangle's, whatever the
  // offset.
  const int32_t ow = TruncPixel(fw * std::min(m_overlayRect[2] * kPercent, 1.0f) + 0.5f);
  const int32_t oh = TruncPixel(fh * std::min(m_overlayRect[3] * kPercent, 1.0f) + 0.5f);
  context->SetTexture(0, DISPLAY_MANAGER::GetInstance()->GetOverlayTexture());
  context->DrawTexturedRectangle(ox, oy, ow, oh, m_overlayMargins[0], m_overlayMargins[1], m_overlayBlendType,
                                 m_overlayOpacity * 0.99f);
}

}  // namespace VYN::M3D
