/*
 * Keeps a viewport's rectangle as percentages of the screen, together with its camera, 2D
 * elements, pick planes and effect settings. Pixel positions are worked out on each query from the
 * current screen area, so a resize needs no update here. Picking runs from ScreenToViewport, which
 * turns a screen point into offsets from the viewport's centre, through ComputePickRay, which
 * turns them into a ray from the camera, to PickPlanes, which intersects it with the planes. A
 * viewport loaded from a databank image is laid out by BuildImageLayout and has its references
 * resolved by InstanciateReferences.
 */
#include "3DEngine/Sources/Display/Viewport.h"

#include <cmath>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderMath.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

constexpr float VIEWPORT_PERCENT = 0.01f;

// The cast drops the fraction towards zero: 99.9 gives 99 and -0.5 gives 0.
int32_t ViewportTrunc(float value) { return static_cast<int32_t>(value); }

// The screen the viewport rectangles are laid on: the back buffer with a zero
// origin in full screen, else the window's client area at its position.
struct VIEWPORT_SCREEN_AREA {
  int32_t width = 0, height = 0, x = 0, y = 0;
};

// The display manager's answer wins; the context is asked only when no manager exists.
bool IsViewportFullScreen(const RENDER_CONTEXT* context) {
  if (DISPLAY_MANAGER* dm = DISPLAY_MANAGER::GetInstancePointer()) return dm->IsFullScreen();
  return context != nullptr && context->IsFullScreen();
}

VIEWPORT_SCREEN_AREA GetViewportScreenArea() {
  VIEWPORT_SCREEN_AREA area;
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  // Without a context the area stays 0 by 0, so ScreenToViewport finds no point inside and
  // ComputePickRay stops at its pixel test.
  if (context == nullptr) return area;
  if (IsViewportFullScreen(context)) {
    area.width = context->GetFullScreenWidth();
    area.height = context->GetFullScreenHeight();
  } else {
    area.width = context->GetClientWidth();
    area.height = context->GetClientHeight();
    area.x = context->GetClientLeft();
    area.y = context->GetClientTop();
  }
  return area;
}

// Erases at most one match and keeps the order of the rest. Returning at once matters, since erase
// invalidates the iterator.
bool RemoveFirstViewportItem(std::vector<COM_INSTANCE>& list, const COM_INSTANCE& item) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == item) {
      list.erase(it);
      return true;
    }
  }
  return false;
}

// This static object ties the class id and image size to BuildImageLayout during static
// initialisation, before any viewport is needed.
const KCORE::REGISTERED_IMAGE_LAYOUT s_viewportImage(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT::CLASS_ID, VIEWPORT::IMAGE_SIZE,
                                                    "VIEWPORT", &VIEWPORT::BuildImageLayout);

}  // namespace

VIEWPORT::VIEWPORT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {
  // The text element is created here but joins the drawn elements only through ShowText.
  IHM_ELEMENTS::Get().CreateTextElement(&m_text);
  ResetEffects();
}

// Takes the text element from the other viewport through Assign instead of creating one, and skips
// ResetEffects because the effect settings are copied too.
VIEWPORT::VIEWPORT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, const VIEWPORT& other)
    : COMMUNICATOR(descriptor, handle) {
  m_flags = 0;
  Assign(other);
}

VIEWPORT::~VIEWPORT() = default;

// The projector, game tag, distortion, pick planes and camera nodes are not copied: an existing
// viewport keeps its own. A new member has to be added here by hand if copies should carry it.
VIEWPORT& VIEWPORT::Assign(const VIEWPORT& other) {
  if (&other == this) return *this;
  m_left = other.m_left;
  m_top = other.m_top;
  m_width = other.m_width;
  m_height = other.m_height;
  for (int i = 0; i < 4; ++i) m_insets[i] = other.m_insets[i];
  m_camera = other.m_camera;
  m_clearColor = other.m_clearColor;
  m_borderColor = other.m_borderColor;
  m_flags = other.m_flags;
  m_elements = other.m_elements;
  m_text = other.m_text;
  m_textReady = other.m_textReady;
  m_overlayOpacity = other.m_overlayOpacity;
  m_overlayBlendType = other.m_overlayBlendType;
  m_overlayMargins[0] = other.m_overlayMargins[0];
  m_overlayMargins[1] = other.m_overlayMargins[1];
  for (int i = 0; i < 4; ++i) m_overlayRect[i] = other.m_overlayRect[i];
  m_glowBlendMode = other.m_glowBlendMode;
  m_glowPersistence = other.m_glowPersistence;
  m_glowPassOffset = other.m_glowPassOffset;
  m_glowIntensity = other.m_glowIntensity;
  m_glowPersistenceWeight = other.m_glowPersistenceWeight;
  m_glowPassesX = other.m_glowPassesX;
  m_glowPassesY = other.m_glowPassesY;
  m_blurStep = other.m_blurStep;
  m_blurCombined = other.m_blurCombined;
  m_blurStrength = other.m_blurStrength;
  m_blurPassesX = other.m_blurPassesX;
  m_blurPassesY = other.m_blurPassesY;
  for (int i = 0; i < 4; ++i) m_blurRect[i] = other.m_blurRect[i];
  m_filters = other.m_filters;
  for (const COM_INSTANCE& element : m_elements) (void)element.GetCommunicator(0);
  return *this;
}

// Resolves the packed ids of the same five members that BuildImageLayout declares as references:
// camera, projector, text, elements and filters. A reference added to the layout must be resolved
// here as well.
void VIEWPORT::InstanciateReferences(int32_t) {
  m_camera.InstanciateFromPackedID();
  m_projector.InstanciateFromPackedID();
  m_text.InstanciateFromPackedID();
  for (COM_INSTANCE& element : m_elements) element.InstanciateFromPackedID();
  for (COM_INSTANCE& filter : m_filters) filter.InstanciateFromPackedID();
}

void VIEWPORT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<VIEWPORT>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The numbers are byte offsets in the stored image, not in this class, so members may be
  // reordered but changing an offset misreads existing images. For example, the four insets at 44
  // take 16 bytes, which puts the camera at 60; the element vector at 76 takes 12, which puts the
  // text at 88. Members without a field here, such as the pick planes, do not come from the image.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_textReady>(20));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_flags>(24));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_left>(28));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_top>(32));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_width>(36));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_height>(40));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_insets>(44));
  layout.AddField(ReferenceField<VIEWPORT, &VIEWPORT::m_camera>(60));
  layout.AddField(ReferenceField<VIEWPORT, &VIEWPORT::m_projector>(64));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_clearColor>(68));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_borderColor>(72));
  layout.AddField(FIELDS::Vector<&VIEWPORT::m_elements, &ReferenceElementLayout>(76));
  layout.AddField(ReferenceField<VIEWPORT, &VIEWPORT::m_text>(88));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_gameTag>(104));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_glowBlendMode>(108));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_glowPersistence>(112));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_glowPassOffset>(116));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_glowIntensity>(120));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_glowPersistenceWeight>(124));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_glowPassesX>(128));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_glowPassesY>(129));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_overlayOpacity>(132));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_overlayBlendType>(136));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_overlayMargins>(140));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_overlayRect>(148));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_blurStep>(164));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_blurCombined>(168));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_blurStrength>(172));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_blurPassesX>(176));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_blurPassesY>(177));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_blurRect>(180));
  layout.AddField(FIELDS::Value<&VIEWPORT::m_distortion>(196));
  layout.AddField(FIELDS::Vector<&VIEWPORT::m_filters, &ReferenceElementLayout>(236));
}

// ---------------------------------------------------------------- rectangle

void VIEWPORT::SetRect(float left, float top, float width, float height) {
  m_left = left;
  m_top = top;
  m_width = width;
  m_height = height;
}

// The order is left, right, top, bottom, unlike the rectangle's left, top, width, height.
// GetSurfaceRect relies on it, taking entries 0 and 2 for the origin and 1 and 3 for the far
// edges.
void VIEWPORT::SetInsets(float left, float right, float top, float bottom) {
  m_insets[0] = left;
  m_insets[1] = right;
  m_insets[2] = top;
  m_insets[3] = bottom;
}

void VIEWPORT::SetOverlayRect(float left, float top, float width, float height) {
  m_overlayRect[0] = left;
  m_overlayRect[1] = top;
  m_overlayRect[2] = width;
  m_overlayRect[3] = height;
}

// The percentages give only the viewport's share, so the display's own ratio is multiplied in: 50
// by 100 percent of a 1600 by 800 display gives 0.5 * 2 = 1. Without a context the display counts
// as square.
float VIEWPORT::GetAspectRatio() const {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  const float w = context != nullptr ? static_cast<float>(context->GetDisplayWidth()) : 1.0f;
  const float h = context != nullptr ? static_cast<float>(context->GetDisplayHeight()) : 1.0f;
  return (m_width / m_height) * (w / h);
}

void VIEWPORT::GetSurfaceRect(int32_t surfaceWidth, int32_t surfaceHeight, int32_t* x, int32_t* y, int32_t* w,
                              int32_t* h) const {
  // Both edges are truncated first and the size is their difference, so viewports without insets
  // that share an edge meet with no gap or overlap. With a surface 800 wide, left 25, width 50 and
  // side insets of 5, x is 200 + 40 = 240, the right edge is 600 - 40 = 560 and w is 320. Insets
  // are percentages of the whole surface, not of the viewport.
  const float W = static_cast<float>(surfaceWidth);
  const float H = static_cast<float>(surfaceHeight);
  *x = ViewportTrunc(W * m_left * VIEWPORT_PERCENT + W * m_insets[0] * VIEWPORT_PERCENT);
  *y = ViewportTrunc(H * m_top * VIEWPORT_PERCENT + H * m_insets[2] * VIEWPORT_PERCENT);
  *w = ViewportTrunc(W * (m_left + m_width) * VIEWPORT_PERCENT - W * m_insets[1] * VIEWPORT_PERCENT) - *x;
  *h = ViewportTrunc(H * (m_top + m_height) * VIEWPORT_PERCENT - H * m_insets[3] * VIEWPORT_PERCENT) - *y;
}

// Gives the offsets from the viewport's centre, x to the right and y upwards, as ComputePickRay
// expects them. On an 800 by 600 area at the origin, a full viewport turns (500, 200) into dx =
// 500 - 400 = 100 and dy = 300 - 200 = 100. The offsets are written even when the point lies
// outside, and either pointer may be null. Insets are ignored.
bool VIEWPORT::ScreenToViewport(int32_t x, int32_t y, int32_t* dx, int32_t* dy) const {
  const VIEWPORT_SCREEN_AREA area = GetViewportScreenArea();
  const float W = static_cast<float>(area.width);
  const float H = static_cast<float>(area.height);
  const int32_t left = ViewportTrunc(W * m_left / 100.0f) + area.x;
  const int32_t top = ViewportTrunc(H * m_top / 100.0f) + area.y;
  const int32_t w = ViewportTrunc(W * m_width / 100.0f);
  const int32_t h = ViewportTrunc(H * m_height / 100.0f);
  // A script's point may be any int: the offsets stop at the int range.
  if (dx != nullptr) *dx = ClampToInt(int64_t{x} - w / 2 - left);
  if (dy != nullptr) *dy = ClampToInt(int64_t{h / 2} + top - y);
  // The borders are excluded: a point exactly on an edge is not inside, unlike in
  // ContainsScreenPoint.
  return left < x && x < left + w && top < y && y < top + h;
}

// Borders are included, so two adjoining viewports both contain their common edge: on an area 800
// wide, halves split at 50 percent both accept x = 400. Insets play no part.
bool VIEWPORT::ContainsScreenPoint(int32_t x, int32_t y) const {
  const VIEWPORT_SCREEN_AREA area = GetViewportScreenArea();
  const float W = static_cast<float>(area.width);
  const float H = static_cast<float>(area.height);
  const int32_t left = area.x + ViewportTrunc(W * m_left / 100.0f);
  const int32_t right = area.x + ViewportTrunc(W * (m_left + m_width) / 100.0f);
  const int32_t top = area.y + ViewportTrunc(H * m_top / 100.0f);
  const int32_t bottom = area.y + ViewportTrunc(H * (m_top + m_height) / 100.0f);
  return left <= x && x <= right && top <= y && y <= bottom;
}

RAY VIEWPORT::ComputePickRay(int32_t dx, int32_t dy) const {
  // Every early return hands back this ray with a zero direction, so callers can recognise that
  // there is no ray.
  RAY ray(VECTOR::ZERO, VECTOR::ZERO);
  NODE* node = NODE::From(m_camera);
  if (node == nullptr || node->GetEntityType() != KIND_CAMERA) return ray;
  auto* camera = dynamic_cast<CAMERA_ENTITY*>(node->GetEntity());
  if (camera == nullptr) return ray;
  // The same area as in ScreenToViewport, so the offsets and the pixel sizes share one scale.
  const VIEWPORT_SCREEN_AREA area = GetViewportScreenArea();
  const int32_t pixelWidth = ViewportTrunc(m_width / 100.0f * static_cast<float>(area.width));
  const float pixelHeight = m_height / 100.0f * static_cast<float>(area.height);
  // A rectangle of no pixels has no ray through it.
  if (pixelWidth == 0 || ViewportTrunc(pixelHeight) == 0) return ray;
  const float nearDistance = camera->GetNearDistance();
  // This is the width of the near plane: a focal angle of 90 degrees and a near distance of 1 give
  // 2 * tan(45 degrees) * 1 = 2.
  const float c = 2.0f * std::tan(camera->GetFocalAngle() * 0.5f) * nearDistance;
  const float aspect = camera->GetAspectRatio();
  // Scales the pixel offsets onto the near plane in camera space, where the view runs along
  // negative z. With c = 2 and 800 pixels, dx = 400 gives x = 1, the right edge. The height is c /
  // aspect, so with aspect 2 and 400 pixels, dy = 200 gives y = 0.5, the top edge.
  VECTOR local(c * static_cast<float>(dx) / static_cast<float>(pixelWidth),
               static_cast<float>(dy) * (c / aspect) / static_cast<float>(ViewportTrunc(pixelHeight)), -nearDistance);
  const MATRIX& global = node->GetGlobalMatrix();
  VECTOR direction;
  global.TransformVector(local, direction);
  // With a unit direction, the distance t found in PickPlanes is in world units.
  direction.Normalize(1.0f);
  ray.origin = node->GetGlobalPosition();
  ray.direction = direction;
  return ray;
}

// Returns null when the point is outside, the camera is missing or no plane is met. Otherwise the
// pointer leads to m_pick inside this viewport, so the next successful pick overwrites what it
// shows.
const VIEWPORT::PICK_RESULT* VIEWPORT::PickPlanes(int32_t x, int32_t y) {
  int32_t dx = 0, dy = 0;
  if (!ScreenToViewport(x, y, &dx, &dy)) return nullptr;
  if (NODE::From(m_camera) == nullptr) return nullptr;
  const RAY ray = ComputePickRay(dx, dy);
  bool met = false;
  for (const PLANE& plane : m_pickPlanes) {
    float t = 0.0f;
    // The negated comparison rejects NaN as well as infinity and the largest float, which are not
    // usable distances.
    if (!IntersectRayPlaneDistance(plane, ray, t) || !(t < 3.4028235e38f)) continue;
    // Each hit replaces the one before, so the result is the last plane met in list order,
    // whatever its distance.
    m_pick.plane = plane;
    m_pick.point = ray.origin + ray.direction * t;
    met = true;
  }
  return met ? &m_pick : nullptr;
}

// Limits coordinates measured from the screen's centre to one pixel inside each edge, and tells
// whether either was changed. A full-screen width of 800 allows -399 to 399. The full-screen size
// is used in a window too.
bool VIEWPORT::ClampToScreen(int32_t* x, int32_t* y) {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  const int32_t halfW = context != nullptr ? context->GetFullScreenWidth() / 2 : 0;
  const int32_t halfH = context != nullptr ? context->GetFullScreenHeight() / 2 : 0;
  bool clamped = false;
  auto clamp = [&clamped](int32_t* v, int32_t half) {
    if (*v < -half + 1) {
      *v = -half + 1;
      clamped = true;
    } else if (*v > half - 1) {
      *v = half - 1;
      clamped = true;
    }
  };
  clamp(x, halfW);
  clamp(y, halfH);
  return clamped;
}

void VIEWPORT::SetFlag(int32_t bit, bool on) {
  // The bit must be 0 to 31; the unsigned 1 keeps the shift valid for bit 31, which ShowText uses.
  const uint32_t mask = 1u << bit;
  m_flags = on ? (m_flags | mask) : (m_flags & ~mask);
}

// ---------------------------------------------------------------- 2D elements

void VIEWPORT::AddInterfaceElement(const COM_INSTANCE& element) {
  if (element.IsNull()) return;
  // Removing the element first makes a second add a move instead of a duplicate, and lets a
  // changed priority take effect. It must come before the search, since erasing invalidates
  // iterators.
  RemoveFirstViewportItem(m_elements, element);
  IHM_ELEMENTS& elements = IHM_ELEMENTS::Get();
  const float priority = elements.GetPriority(element);
  // Keeps the list in descending priority, with equals in order of arrival: adding 3 to 5, 3, 3, 1
  // places it just before the 1.
  auto it = m_elements.begin();
  while (it != m_elements.end() && !(elements.GetPriority(*it) < priority)) ++it;
  m_elements.insert(it, element);
}

bool VIEWPORT::RemoveInterfaceElement(const COM_INSTANCE& element) { return RemoveFirstViewportItem(m_elements, element); }

COM_INSTANCE VIEWPORT::GetInterfaceElement(int32_t index) const {
  // A negative or too large index gives a default instance instead of reading past the list.
  if (index < 0 || index >= static_cast<int32_t>(m_elements.size())) return COM_INSTANCE();
  return m_elements[static_cast<size_t>(index)];
}

void VIEWPORT::ShowText(bool show) {
  SetFlag(31, show);
  // The text is prepared once, on the first call, even if that call hides it. The ready mark is
  // copied by Assign and stored in the image, so preparation is not repeated there.
  if (!m_textReady) {
    IHM_ELEMENTS::Get().PrepareViewportText(m_text);
    m_textReady = true;
  }
  if (show)
    AddInterfaceElement(m_text);
  else
    RemoveInterfaceElement(m_text);
}

// ---------------------------------------------------------------- other lists

void VIEWPORT::RemovePickPlane(const PLANE& plane) {
  // Drops every matching plane, not just the first. The distances may differ by less than 0.01:
  // 5.005 matches 5.0, while 5.02 does not.
  const VECTOR normal(plane.a, plane.b, plane.c);
  std::vector<PLANE> kept;
  for (const PLANE& p : m_pickPlanes) {
    const bool equal = VECTOR(p.a, p.b, p.c).IsEqual(normal) && std::fabs(p.d - plane.d) < 0.01f;
    if (!equal) kept.push_back(p);
  }
  m_pickPlanes.swap(kept);
}

void VIEWPORT::RemoveCameraHandle(const COM_INSTANCE& node) { RemoveFirstViewportItem(m_cameraNodes, node); }
// Works on the filter list and removes one occurrence; an absent filter changes nothing.
void VIEWPORT::RemoveHandle(const COM_INSTANCE& filter) { RemoveFirstViewportItem(m_filters, filter); }

// ---------------------------------------------------------------- effects

void VIEWPORT::ResetEffects() {
  m_flags &= ~(FLAG_OVERLAY | FLAG_BLUR | FLAG_DISTORTION);
  m_overlayOpacity = 0.8f;
  m_overlayBlendType = 1;
  m_overlayMargins[0] = m_overlayMargins[1] = 0;
  // The full 0 to 100 range makes the overlay cover everything by default, as does the blur
  // rectangle below.
  SetOverlayRect(0.0f, 0.0f, 100.0f, 100.0f);
  SetGlowDefaults();
  m_blurStep = 1;
  m_blurCombined = false;
  m_blurStrength = 1.0f;
  m_blurPassesX = m_blurPassesY = 2;
  m_blurRect[0] = m_blurRect[1] = 0.0f;
  m_blurRect[2] = m_blurRect[3] = 100.0f;
  m_distortion = DISTORTION();
}

void VIEWPORT::SetGlowDefaults() {
  m_flags |= FLAG_GLOW | FLAG_GLOW_SOURCE;
  // Goes through the setter rather than writing the member, so a real change also invalidates the
  // persistence surface.
  SetGlowPersistence(false);
  m_glowIntensity = 0.8f;
  m_glowBlendMode = 2;
  m_glowPassOffset = 2;
  m_glowPersistenceWeight = 0.0f;
  m_glowPassesX = m_glowPassesY = 1;
}

void VIEWPORT::SetGlowPersistence(bool on) {
  DISPLAY_MANAGER* dm = DISPLAY_MANAGER::GetInstancePointer();
  // Without a display manager or available screen effects the request is dropped and the old
  // setting stays. An unchanged value also returns here, so the surface is not invalidated
  // needlessly.
  if (dm == nullptr || !dm->AreScreenEffectsAvailable() || on == m_glowPersistence) return;
  m_glowPersistence = on;
  // The surface is kept by the display manager, not by this viewport, so switching persistence in
  // one viewport marks it invalid there.
  dm->SetPersistenceSurfaceValid(false);
}

}  // namespace VYN::M3D
