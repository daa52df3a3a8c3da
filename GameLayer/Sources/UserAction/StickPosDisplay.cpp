/*
 * Places a marker inside a box to mirror a stick position, and registers its class with the
 * component system. Show makes the cursor bitmap once and lists it, SetStickPosition turns stick
 * units into the bitmap's edges, and Update only decides, in mouse mode, whether the cursor stays
 * listed. The area and cursor size are plain values that take effect at the next SetStickPosition.
 */
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"

#include <new>

#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor needs this function's address, while the constructor
// function it registers needs the descriptor.
void InitStickPosDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_stickPosDisplayDescriptor(VYN_STRING(""), STICK_POS_DISPLAY::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(STICK_POS_DISPLAY)),
                                                          &InitStickPosDisplayClass, VYN_STRING(""),
                                                          EXTRA_DISPLAY_ABC::GetClassDescriptor());

int32_t ConstructStickPosDisplay(void* self, void*, void* arguments) {
  new (self) STICK_POS_DISPLAY(&s_stickPosDisplayDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructStickPosDisplay(void* self, void*, void*) {
  // The untyped pointer is taken as a COMMUNICATOR before the downcast. Only the destructor runs
  // here; no memory is freed, matching the placement new above.
  static_cast<STICK_POS_DISPLAY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~STICK_POS_DISPLAY();
  return 0;
}

void InitStickPosDisplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructStickPosDisplay, &DestructStickPosDisplay);
}

}  // namespace

STICK_POS_DISPLAY::STICK_POS_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : EXTRA_DISPLAY_ABC(descriptor, handle) {}

// Unlisting comes first because it needs the reference that Clear drops.
STICK_POS_DISPLAY::~STICK_POS_DISPLAY() {
  UnlistElement(m_cursor);
  m_cursor.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* STICK_POS_DISPLAY::GetClassDescriptor() { return &s_stickPosDisplayDescriptor; }

STICK_POS_DISPLAY* STICK_POS_DISPLAY::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<STICK_POS_DISPLAY>(handle->GetCommunicator(0));
}

M3D::IHM_ELEMENT_BITMAP* STICK_POS_DISPLAY::GetCursor() const {
  COM_HANDLE* handle = m_cursor.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<M3D::IHM_ELEMENT_BITMAP>(handle->GetCommunicator(0));
}

// A later Show reuses the cursor, so the configuration's picture is read only at creation. The
// edges are reset each time, and the marker has no extent until SetStickPosition is called.
void STICK_POS_DISPLAY::Show() {
  if (m_cursor.IsNull() &&
      m_cursor.CreateNewFromDescriptor(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), VYN_STRING(""))) {
    if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer())
      if (M3D::IHM_ELEMENT_BITMAP* cursor = GetCursor()) cursor->SetMaterial(config->GetGestureMarkerPicture());
  }
  if (M3D::IHM_ELEMENT_BITMAP* cursor = GetCursor()) {
    cursor->SetEdges(-1.0f, -1.0f, -1.0f, -1.0f);
    cursor->SetPriority(0.0f);
  }
  ListElement(m_cursor);
  m_shown = true;
}

// Button events are applied in order, so a press and release within one update end as released.
// Without a mouse state the earlier held value carries on.
bool STICK_POS_DISPLAY::Update(float, JOYPAD_STATE*, MOUSE_STATE* mouse, KEYBOARD_STATE*) {
  if (!m_shown || m_cursor.IsNull() || !IsMouseInputMode()) return m_shown;
  bool held = m_held;
  if (mouse != nullptr) {
    for (int32_t i = 0; i < mouse->GetEventCount(); ++i) {
      if (mouse->GetEventKind(i) == MOUSE_EVENT::LEFT_DOWN) held = true;
      else if (mouse->GetEventKind(i) == MOUSE_EVENT::LEFT_UP) held = false;
    }
  }
  if (!held || IsMouseSteering()) UnlistElement(m_cursor);
  else ListElement(m_cursor);
  m_held = held;
  return m_shown;
}

// The bitmap is kept for the next Show. Clearing the held mark means a new press is needed in
// mouse mode after showing again.
void STICK_POS_DISPLAY::Hide() {
  UnlistElement(m_cursor);
  m_shown = false;
  m_held = false;
}

void STICK_POS_DISPLAY::Move(float dx, float dy) {
  m_left += dx;
  m_right += dx;
  m_top += dy;
  m_bottom += dy;
}

// The cursor, shown and held states are not copied: the clone makes its own bitmap at its first
// Show. A failed creation gives a null instance.
COM_INSTANCE STICK_POS_DISPLAY::Clone() {
  COM_INSTANCE clone;
  if (!clone.CreateNewFromDescriptor(&s_stickPosDisplayDescriptor, VYN_STRING(""))) return COM_INSTANCE();
  if (STICK_POS_DISPLAY* copy = From(clone)) {
    copy->SetArea(m_left, m_right, m_top, m_bottom);
    copy->SetCursorSize(m_cursorWidth, m_cursorHeight);
  }
  return clone;
}

void STICK_POS_DISPLAY::SetArea(float left, float right, float top, float bottom) {
  m_left = left;
  m_right = right;
  m_top = top;
  m_bottom = bottom;
}

void STICK_POS_DISPLAY::SetStickPosition(float x, float y) {
  const float d = (m_right - m_left) / 2.0f;
  const float g = (m_bottom - m_top) / 2.0f;
  M3D::IHM_ELEMENT_BITMAP* cursor = GetCursor();
  // Written as negated comparisons so that a NaN extent is refused too.
  if (!(d > 0.0f) || !(g > 0.0f) || cursor == nullptr) return;
  ClampToStickDisc(x, y);
  ApplyStickDeadZone(x, y, DEAD_ZONE);
  // With an area of left 10, right 30, top 40, bottom 80, d is 10 and g is 20. An adjusted
  // position (50, 50) gives cx = 10 + 10 + 5 = 25 and cy = 40 + 20 - 10 = 50; y is subtracted
  // because stick y points up and screen y down.
  const float cx = m_left + d + d * x * 0.01f;
  const float cy = m_top + g - g * y * 0.01f;
  cursor->SetEdges(cx - m_cursorWidth / 2.0f, cx + m_cursorWidth / 2.0f, cy - m_cursorHeight / 2.0f,
                   cy + m_cursorHeight / 2.0f);
}

}  // namespace VYN::SINT
