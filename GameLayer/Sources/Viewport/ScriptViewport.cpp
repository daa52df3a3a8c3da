/*
 * Gives scripts a viewport by wrapping an engine viewport, M3D::VIEWPORT, held in m_viewport.
 * Position, colours, margins, switches and filters live in the engine object: setters fit the
 * value where needed and forward it, getters read it back, and without an engine viewport they do
 * nothing or answer a default. The wrapper itself keeps the camera, the overlay, the effect item
 * and their flags, which must match what is in the engine's element list. Items therefore go in
 * through AddDisplayItem, which keeps a shown overlay last. Assign shares the source's engine
 * viewport, while CopyFrom keeps the two apart and copies settings.
 */
#include "GameLayer/Sources/Viewport/ScriptViewport.h"

#include <algorithm>
#include <cstring>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Create and CreateSharingCopy make their objects through this descriptor. The size is that of the
// object in memory, not the IMAGE_SIZE of the stored layout registered below.
KCOM::COMMUNICATOR_DESCRIPTOR s_scriptViewportDescriptor(VYN_STRING(""), SCRIPT_VIEWPORT::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(SCRIPT_VIEWPORT)),
                                                         &SCRIPT_VIEWPORT::InitClass, VYN_STRING(""),
                                                         KCOM::COMMUNICATOR::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptViewportImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_VIEWPORT::CLASS_ID,
                                                           SCRIPT_VIEWPORT::IMAGE_SIZE, "SCRIPT_VIEWPORT",
                                                           &SCRIPT_VIEWPORT::BuildImageLayout);

// A percent edge or extent of the screen.
float ClampPercent(float value) { return std::clamp(value, 0.0f, SCRIPT_VIEWPORT::FULL_PERCENT); }

}  // namespace

// ---------------------------------------------------------------- life

SCRIPT_VIEWPORT::SCRIPT_VIEWPORT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {
  // The engine viewport is made at once, so the setters work on a fresh object. It goes into the
  // database of this object's handle, or is created with a null database when there is no handle.
  KCOM::COMMUNICATOR_DESCRIPTOR* engineClass = M3D::VIEWPORT::GetClassDescriptor();
  m_viewport = COM_INSTANCE(engineClass->CreateInstance(handle != nullptr ? handle->GetDatabase() : nullptr));
}

// The delegated constructor first makes an engine viewport of its own; Assign then replaces it
// with the source's, so both wrappers end up driving the same one.
SCRIPT_VIEWPORT::SCRIPT_VIEWPORT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle,
                                 const SCRIPT_VIEWPORT& source)
    : SCRIPT_VIEWPORT(descriptor, handle) {
  Assign(source);
}

// Gives up the references only. Nothing is taken out of the engine viewport's element list, which
// another wrapper may still be using after Assign.
SCRIPT_VIEWPORT::~SCRIPT_VIEWPORT() {
  m_effectItem.Clear();
  m_overlayQuad.Clear();
  m_overlayTexture.Clear();
  m_camera.Clear();
  m_viewport.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_VIEWPORT::GetClassDescriptor() { return &s_scriptViewportDescriptor; }

SCRIPT_VIEWPORT* SCRIPT_VIEWPORT::From(const COM_INSTANCE& reference) {
  // The value is tested as a handle address before it is used, since a slot read from a stored
  // image can still hold a packed id.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SCRIPT_VIEWPORT>(reference.GetCommunicator(0));
}

COM_INSTANCE SCRIPT_VIEWPORT::Create() { return COM_INSTANCE(GetClassDescriptor()->CreateInstance()); }

// Original and copy share one engine viewport: a rectangle or colour set through either is seen
// through both. Use CopyFrom for an independent viewport. A source of another class gives an empty
// reference.
COM_INSTANCE SCRIPT_VIEWPORT::CreateSharingCopy(const COM_INSTANCE& source) {
  SCRIPT_VIEWPORT* from = From(source);
  if (from == nullptr) return COM_INSTANCE();
  COM_INSTANCE copy = Create();
  if (SCRIPT_VIEWPORT* made = From(copy)) made->Assign(*from);
  return copy;
}

int32_t SCRIPT_VIEWPORT::ObjectId() const {
  const COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? handle->GetObjectId() : 0;
}

// Covers the same five references that BuildImageLayout stores as packed ids; a reference added
// there must be added here too.
void SCRIPT_VIEWPORT::InstanciateReferences(int32_t) {
  m_viewport.InstanciateFromPackedID();
  m_camera.InstanciateFromPackedID();
  m_overlayTexture.InstanciateFromPackedID();
  m_overlayQuad.InstanciateFromPackedID();
  m_effectItem.InstanciateFromPackedID();
}

// Looked up again on each call, and null when the reference is empty or names an object of another
// class. Callers must test the result.
M3D::VIEWPORT* SCRIPT_VIEWPORT::GetViewport() const {
  if (m_viewport.IsNull()) return nullptr;
  return KCOM::OfClass<M3D::VIEWPORT>(m_viewport.GetCommunicator(0));
}

// ---------------------------------------------------------------- copies

SCRIPT_VIEWPORT& SCRIPT_VIEWPORT::Assign(const SCRIPT_VIEWPORT& source) {
  // The flags are copied along with the references because they describe the element list of the
  // engine viewport that is now shared: an overlay shown there is shown for both wrappers.
  if (&source == this) return *this;
  m_viewport = source.m_viewport;
  m_camera = source.m_camera;
  m_overlayTexture = source.m_overlayTexture;
  m_overlayQuad = source.m_overlayQuad;
  m_effectItem = source.m_effectItem;
  m_overlayShown = source.m_overlayShown;
  m_background = source.m_background;
  m_effectItemShown = source.m_effectItemShown;
  return *this;
}

// The source is not const because its overlay is taken down and put back on the way. The order of
// the numbered steps matters.
void SCRIPT_VIEWPORT::CopyFrom(SCRIPT_VIEWPORT& source) {
  if (&source == this) return;
  // 1. The source's overlay quad is not copied into this list.
  const bool sourceOverlay = source.m_overlayShown;
  // If the quad were still listed, copying the engine settings could bring it here as an element
  // that this wrapper's m_overlayQuad does not name and so could not remove. The flag must be
  // cleared as well, or the source's ShowOverlay(true) in step 5 would return at once.
  if (sourceOverlay) {
    if (M3D::VIEWPORT* from = source.GetViewport()) from->RemoveInterfaceElement(source.m_overlayQuad);
    source.m_overlayShown = false;
  }
  // 2. The engine settings by value; the two engine viewports stay apart.
  M3D::VIEWPORT* own = GetViewport();
  M3D::VIEWPORT* from = source.GetViewport();
  // After Assign both wrappers may hold the same engine viewport; there is then nothing to copy.
  if (own != nullptr && from != nullptr && own != from) own->Assign(*from);
  // 3. The camera, whose node becomes the viewpoint again.
  m_camera = source.m_camera;
  // The engine settings were just overwritten, so the camera node is set again from the wrapper's
  // own reference. Without a camera nothing is rebound.
  if (!m_camera.IsNull()) BindCameraNode();
  // 4. The overlay texture.
  m_overlayTexture = source.m_overlayTexture;
  // 5. The overlay shown here, then given back to the source.
  if (sourceOverlay) {
    // Runs after the texture has been taken over, so this viewport's own quad gets the source's
    // texture rather than the display's default.
    ShowOverlay(true);
    source.ShowOverlay(true);
  }
  // 6. The flags and the effect item.
  m_background = source.m_background;
  m_effectItemShown = source.m_effectItemShown;
  m_effectItem = source.m_effectItem;
}

// ---------------------------------------------------------------- rectangle

void SCRIPT_VIEWPORT::SetRect(float left, float top, float width, float height) {
  M3D::VIEWPORT* viewport = GetViewport();
  if (viewport == nullptr) return;
  // The extents are settled first because the edges are then moved to make them fit. With full at
  // 100, left 80 and width 30 reach 110, so left becomes 70 and the width is kept. A zero or
  // negative extent is raised to MIN_EXTENT, so the rectangle never collapses.
  float w = width <= MIN_EXTENT ? MIN_EXTENT : width;
  float h = height <= MIN_EXTENT ? MIN_EXTENT : height;
  if (left + w >= FULL_PERCENT) left = FULL_PERCENT - w;
  if (top + h >= FULL_PERCENT) top = FULL_PERCENT - h;
  if (left >= FULL_PERCENT) left = FULL_PERCENT;
  if (top >= FULL_PERCENT) top = FULL_PERCENT;
  if (w >= FULL_PERCENT) w = FULL_PERCENT;
  if (h >= FULL_PERCENT) h = FULL_PERCENT;
  viewport->SetRect(left, top, w, h);
  // Read back after the rectangle is set, as the ratio follows from it. SetWidth and SetHeight
  // below leave the camera's ratio alone.
  if (SCRIPT_CAMERA* camera = GetCameraObject()) camera->SetAspectRatio(viewport->GetAspectRatio());
}

namespace {
// Milder than SetRect: 130 becomes 100 and 40 stays 40, but only an exact 0 is raised to
// MIN_EXTENT, where SetRect raises everything up to that limit.
float FitExtent(float value) {
  if (value >= SCRIPT_VIEWPORT::FULL_PERCENT) return SCRIPT_VIEWPORT::FULL_PERCENT;
  if (value == 0.0f) return SCRIPT_VIEWPORT::MIN_EXTENT;
  return value;
}
}  // namespace

void SCRIPT_VIEWPORT::SetLeft(float value) {
  // Caps the edge alone, without regard to the width: left 90 with width 30 stays at 90, where
  // SetRect would move it to 70. SetTop does the same with the height.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetLeft(std::min(value, FULL_PERCENT));
}
void SCRIPT_VIEWPORT::SetTop(float value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetTop(std::min(value, FULL_PERCENT));
}
void SCRIPT_VIEWPORT::SetWidth(float value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetWidth(FitExtent(value));
}
void SCRIPT_VIEWPORT::SetHeight(float value) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetHeight(FitExtent(value));
}
float SCRIPT_VIEWPORT::GetLeft() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetLeft() : 0.0f;
}
float SCRIPT_VIEWPORT::GetTop() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetTop() : 0.0f;
}
float SCRIPT_VIEWPORT::GetWidth() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetWidth() : 0.0f;
}
float SCRIPT_VIEWPORT::GetHeight() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetHeight() : 0.0f;
}

void SCRIPT_VIEWPORT::SetMargins(float left, float right, float top, float bottom) {
  // Mind the order, left, right, top, bottom; SetRect takes left, top, width, height. Each margin
  // is limited to the range from 0 to full by itself, and their sum is not checked.
  if (M3D::VIEWPORT* v = GetViewport())
    v->SetInsets(ClampPercent(left), ClampPercent(right), ClampPercent(top), ClampPercent(bottom));
}

namespace {
// Margin index: left, right, top, bottom (the engine's inset order).
void SetOneMargin(M3D::VIEWPORT* v, int index, float value) {
  if (v == nullptr) return;
  float m[4];
  // The engine takes all four insets in one call, so the present ones are copied, one is replaced
  // and the whole set is written back.
  std::memcpy(m, v->GetInsets(), sizeof(m));
  m[index] = ClampPercent(value);
  v->SetInsets(m[0], m[1], m[2], m[3]);
}
// Uses the same index order as SetOneMargin; each getter below must pass the index its setter
// uses.
float OneMargin(const M3D::VIEWPORT* v, int index) { return v != nullptr ? v->GetInsets()[index] : 0.0f; }
}  // namespace

void SCRIPT_VIEWPORT::SetLeftMargin(float value) { SetOneMargin(GetViewport(), 0, value); }
void SCRIPT_VIEWPORT::SetRightMargin(float value) { SetOneMargin(GetViewport(), 1, value); }
void SCRIPT_VIEWPORT::SetTopMargin(float value) { SetOneMargin(GetViewport(), 2, value); }
void SCRIPT_VIEWPORT::SetBottomMargin(float value) { SetOneMargin(GetViewport(), 3, value); }
float SCRIPT_VIEWPORT::GetLeftMargin() const { return OneMargin(GetViewport(), 0); }
float SCRIPT_VIEWPORT::GetRightMargin() const { return OneMargin(GetViewport(), 1); }
float SCRIPT_VIEWPORT::GetTopMargin() const { return OneMargin(GetViewport(), 2); }
float SCRIPT_VIEWPORT::GetBottomMargin() const { return OneMargin(GetViewport(), 3); }

// ---------------------------------------------------------------- colours

void SCRIPT_VIEWPORT::SetBackgroundColor(COLOR color) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetClearColor(color);
}
COLOR SCRIPT_VIEWPORT::GetBackgroundColor() const {
  const M3D::VIEWPORT* v = GetViewport();
  // Opaque black stands in when there is no engine viewport; the border colour getter does the
  // same.
  return v != nullptr ? v->GetClearColor() : COLOR{0xFF000000u};
}
void SCRIPT_VIEWPORT::SetBackgroundColorComponents(int32_t a, int32_t r, int32_t g, int32_t b) {
  // Out-of-range components are clamped so they cannot spill into a neighbouring byte: a 300, r
  // -5, g 16, b 32 become 255, 0, 16, 32 and pack to 0xFF001020.
  auto byte = [](int32_t value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); };
  SetBackgroundColor(COLOR{(byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b)});
}
void SCRIPT_VIEWPORT::SetBorderColor(COLOR color) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetBorderColor(color);
}
COLOR SCRIPT_VIEWPORT::GetBorderColor() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetBorderColor() : COLOR{0xFF000000u};
}
void SCRIPT_VIEWPORT::SetBorderColorRGB(int32_t r, int32_t g, int32_t b) {
  const uint32_t low = 0xFFu;
  // Here the components are masked, not clamped: 256 wraps to 0 and -1 becomes 255, so r 256, g
  // 16, b 32 give 0xFF001020. The alpha byte is fixed at 0xFF.
  SetBorderColor(COLOR{0xFF000000u | ((static_cast<uint32_t>(r) & low) << 16) |
                       ((static_cast<uint32_t>(g) & low) << 8) | (static_cast<uint32_t>(b) & low)});
}

// ---------------------------------------------------------------- camera

void SCRIPT_VIEWPORT::SetCamera(const COM_INSTANCE& camera) {
  // The camera is kept even if it cannot be bound yet. A null one only empties the reference: the
  // engine viewport is not told and keeps the node it had.
  m_camera = camera;
  if (!m_camera.IsNull()) BindCameraNode();
}

void SCRIPT_VIEWPORT::BindCameraNode() {
  SCRIPT_CAMERA* camera = GetCameraObject();
  M3D::VIEWPORT* viewport = GetViewport();
  // Binding needs both sides; if either is absent the engine viewport is left unchanged. The
  // engine gets the camera's node, not the script camera.
  if (camera == nullptr || viewport == nullptr) return;
  viewport->SetCameraNode(camera->GetNodeHandle());
}

SCRIPT_CAMERA* SCRIPT_VIEWPORT::GetCameraObject() const { return SCRIPT_CAMERA::From(m_camera); }

// ---------------------------------------------------------------- switches

void SCRIPT_VIEWPORT::SetSwitch(int32_t bit, bool on) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetFlag(bit, on);
}
bool SCRIPT_VIEWPORT::GetSwitch(int32_t bit) const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr && v->GetFlag(bit);
}

// ---------------------------------------------------------------- display items

void SCRIPT_VIEWPORT::AddDisplayItem(const COM_INSTANCE& item) {
  M3D::VIEWPORT* viewport = GetViewport();
  if (viewport == nullptr) return;
  // A shown overlay must stay the last element added, so it is taken out and added again behind
  // the new item: with A and the quad listed, adding B leads to A, B, quad. When the item is the
  // quad itself, this detour is skipped.
  const bool putOverlayBack = m_overlayShown && item != m_overlayQuad;
  if (putOverlayBack) viewport->RemoveInterfaceElement(m_overlayQuad);
  viewport->AddInterfaceElement(item);
  if (putOverlayBack) viewport->AddInterfaceElement(m_overlayQuad);
}

bool SCRIPT_VIEWPORT::RemoveDisplayItem(const COM_INSTANCE& item) {
  M3D::VIEWPORT* viewport = GetViewport();
  // False also when there is no engine viewport, so the answer alone does not tell why nothing was
  // removed.
  return viewport != nullptr && viewport->RemoveInterfaceElement(item);
}

void SCRIPT_VIEWPORT::ClearDisplayItems() {
  if (M3D::VIEWPORT* v = GetViewport()) v->ClearInterfaceElements();
}

void SCRIPT_VIEWPORT::ShowText(bool show) {
  if (M3D::VIEWPORT* v = GetViewport()) v->ShowText(show);
}

// ---------------------------------------------------------------- overlay

void SCRIPT_VIEWPORT::ShowOverlay(bool show) {
  // Hiding ignores the flag and removes the quad whenever there is one. Quad and texture are kept,
  // so showing again builds nothing new.
  if (!show) {
    if (M3D::VIEWPORT* v = GetViewport(); v != nullptr && !m_overlayQuad.IsNull())
      v->RemoveInterfaceElement(m_overlayQuad);
    m_overlayShown = false;
    return;
  }
  // A repeated call changes nothing, not even the texture; a new texture reaches the quad only
  // after the overlay has been hidden and shown again.
  if (m_overlayShown) return;
  // A texture already held comes first, then the display's. The one taken from the display is
  // stored, so later calls use it without asking the display again.
  if (m_overlayTexture.IsNull()) {
    if (DISPLAY* display = DISPLAY::GetInstancePointer()) m_overlayTexture = display->GetViewportTexture();
  }
  if (m_overlayTexture.IsNull()) {
    LogWarning("SCRIPT_VIEWPORT %d : the overlay has no texture (none given and none on the display); it is not "
               "shown",
               ObjectId());
    return;
  }
  // Quad and material are made once, at the first showing. The local reference to the material
  // ends with this block; from then on it is reached through the quad's slot.
  if (m_overlayQuad.IsNull()) {
    COM_INSTANCE material(M3D::MATERIAL::GetClassDescriptor()->CreateInstance());
    m_overlayQuad = COM_INSTANCE(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance());
    if (auto* quad = M3D::IHM_ELEMENT_QUAD::From(m_overlayQuad)) quad->SetMaterial(material);
  }
  auto* quad = M3D::IHM_ELEMENT_QUAD::From(m_overlayQuad);
  if (quad == nullptr) return;
  // Done at each showing, also for a quad made earlier, so that the current texture is used.
  // Refresh comes after both changes so that it sees them.
  if (auto* material = KCOM::OfClass<M3D::MATERIAL>(quad->GetMaterialSlot().GetCommunicator(0))) {
    material->SetReference(M3D::MATERIAL::REF_TEXTURE, m_overlayTexture);
    material->SetAlphaBlending(true);
    material->Refresh();
  }
  AddDisplayItem(m_overlayQuad);
  // Set only after the quad is in the list; the early returns above leave the flag false, so a
  // later call can try again.
  m_overlayShown = true;
}

// ---------------------------------------------------------------- effect item

void SCRIPT_VIEWPORT::ShowEffectItem() {
  // The flag keeps the item from being listed twice. Going through AddDisplayItem keeps a shown
  // overlay behind it.
  if (m_effectItemShown) return;
  AddDisplayItem(m_effectItem);
  m_effectItemShown = true;
}

void SCRIPT_VIEWPORT::HideEffectItem() {
  if (!m_effectItemShown) return;
  if (M3D::VIEWPORT* v = GetViewport()) v->RemoveInterfaceElement(m_effectItem);
  // Cleared even when there is no engine viewport to remove the item from, so ShowEffectItem can
  // add it again later.
  m_effectItemShown = false;
}

// ---------------------------------------------------------------- refresh, value, filters, reset

void SCRIPT_VIEWPORT::SetRefreshDivider(int32_t skip, int32_t period) {
  if (M3D::VIEWPORT* v = GetViewport()) v->SetSkip(skip, period);
}
void SCRIPT_VIEWPORT::SetViewportValue(int32_t value) {
  // The number is kept in the engine viewport as its game tag, so wrappers that share one engine
  // viewport also share this value.
  if (M3D::VIEWPORT* v = GetViewport()) v->SetGameTag(value);
}
int32_t SCRIPT_VIEWPORT::GetViewportValue() const {
  const M3D::VIEWPORT* v = GetViewport();
  return v != nullptr ? v->GetGameTag() : 0;
}

void SCRIPT_VIEWPORT::SetFilter(const COM_INSTANCE& filter) {
  // The result is dropped on purpose: the call is made only so that the filter's object is fetched
  // before its reference is handed over.
  if (!filter.IsNull()) (void)filter.GetCommunicator(0);
  M3D::VIEWPORT* v = GetViewport();
  if (v == nullptr) return;
  // Emptying the list first makes this a replacement: earlier filters do not add up with the new
  // one.
  v->ClearHandles();
  v->AppendHandle(filter);
}
void SCRIPT_VIEWPORT::ClearFilters() {
  if (M3D::VIEWPORT* v = GetViewport()) v->ClearHandles();
}

void SCRIPT_VIEWPORT::ResetEffects() {
  if (M3D::VIEWPORT* v = GetViewport()) v->ResetEffects();
}

// ---------------------------------------------------------------- stored data

void SCRIPT_VIEWPORT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_VIEWPORT>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // A reference's packed id replaces (and releases) what construction made.
  layout.AddField(FIELDS::VTable(0));
  // Each reference is stored as a packed id and is not usable until InstanciateReferences has run.
  // The three flags below are plain values and need no such step.
  layout.AddField(ReferenceField<SCRIPT_VIEWPORT, &SCRIPT_VIEWPORT::m_viewport>(ENGINE_VIEWPORT_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_VIEWPORT, &SCRIPT_VIEWPORT::m_camera>(CAMERA_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_VIEWPORT, &SCRIPT_VIEWPORT::m_overlayTexture>(OVERLAY_TEXTURE_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_VIEWPORT, &SCRIPT_VIEWPORT::m_overlayQuad>(OVERLAY_QUAD_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_VIEWPORT, &SCRIPT_VIEWPORT::m_effectItem>(EFFECT_ITEM_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_VIEWPORT::m_overlayShown>(OVERLAY_SHOWN_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_VIEWPORT::m_background>(BACKGROUND_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_VIEWPORT::m_effectItemShown>(EFFECT_ITEM_SHOWN_OFFSET));
}

}  // namespace VYN::SINT
