#pragma once
// SINT::STICK_POS_DISPLAY (class id 4174, an EXTRA_DISPLAY_ABC): the marker
// that follows the player's stick (or mouse) inside a box during a gesture.
// The box (the area: left, right, top, bottom, screen percent) starts empty;
// its owner sets it. The cursor is a 2D bitmap element made by the first
// Show with the game configuration's gesture-marker picture; a stick
// position in the disc of radius 100 (y up) places the cursor's centre in
// the area, after the disc clamp and the dead zone of 10.
//
// In mouse input mode the cursor is shown only while the left button is
// held and the mouse does not steer; otherwise it stays listed from Show to
// Hide. No script method, no chunk. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"

namespace VYN {
namespace M3D {
class IHM_ELEMENT_BITMAP;
}
namespace SINT {

class STICK_POS_DISPLAY : public EXTRA_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4174;
  static constexpr float DEAD_ZONE = 10.0f;

  STICK_POS_DISPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Unlists the cursor and releases it.
  ~STICK_POS_DISPLAY() override;

  void Show() override;
  // Answers whether the marker is shown.
  bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  void Hide() override;
  // The area moves.
  void Move(float dx, float dy) override;
  // A new marker with the same area and cursor size.
  COM_INSTANCE Clone() override;

  void SetArea(float left, float right, float top, float bottom);
  float GetAreaLeft() const { return m_left; }
  float GetAreaRight() const { return m_right; }
  float GetAreaTop() const { return m_top; }
  float GetAreaBottom() const { return m_bottom; }
  // No check.
  void SetCursorSize(float width, float height) {
    m_cursorWidth = width;
    m_cursorHeight = height;
  }
  float GetCursorWidth() const { return m_cursorWidth; }
  float GetCursorHeight() const { return m_cursorHeight; }
  // Stick units; nothing without a cursor or with an area of no width or
  // height.
  void SetStickPosition(float x, float y);
  M3D::IHM_ELEMENT_BITMAP* GetCursor() const;
  const COM_INSTANCE& GetCursorReference() const { return m_cursor; }
  bool IsShown() const { return m_shown; }
  bool IsHeld() const { return m_held; }

  static STICK_POS_DISPLAY* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  float m_left = 0.0f;
  float m_right = 0.0f;
  float m_top = 0.0f;
  float m_bottom = 0.0f;
  float m_cursorWidth = 3.0f;
  float m_cursorHeight = 4.0f;
  COM_INSTANCE m_cursor;
  bool m_shown = false;
  bool m_held = false;
};

}  // namespace SINT
}  // namespace VYN
