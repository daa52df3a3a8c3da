#pragma once
// SINT::JOYPAD_STATE (class id 4039, base PAD): the joypad snapshot. It
// binds like a pad (the default joypad number, the default remap) and, in
// place of the pad's script events, appends every button and stick event
// of a frame to its event list, whatever the pad-event switch says. Each
// record holds its kind (0 left x, 1 left y, 2 right x, 3 right y changed,
// 4 button pressed, 5 released), the button (after the remap; -1 for the
// axis kinds) and the four stick values as they stand after the event.
// Stick values are in percent of full scale (-100..100), y positive
// upwards (the Y and Ry axes grow downwards: their sign is changed); the
// right stick is Rz (x) and Ry (y). They hold the last reported position:
// clearing the events leaves them. An Rx event is not recorded: it posts
// the pad's script event 20.
//
// A negative button number (from a script's remap) is warned about and
// leaves no record. Event accessors take i in [0, GetEventCount()). No
// script methods of its own. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Pad/Pad.h"

namespace VYN::SINT {

struct JOYPAD_EVENT {
  enum KIND : uint8_t {
    LEFT_X = 0,
    LEFT_Y,
    RIGHT_X,
    RIGHT_Y,
    BUTTON_PRESSED,
    BUTTON_RELEASED,
  };
  uint8_t kind;
  int32_t button;
  float leftX;
  float leftY;
  float rightX;
  float rightY;
};

class JOYPAD_STATE : public PAD {
 public:
  static constexpr int32_t CLASS_ID = 4039;
  static constexpr int32_t EVENT_ROOM = 32;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static JOYPAD_STATE* From(const COM_INSTANCE& reference);
  // An axis value (-1000..1000) in percent of full scale.
  static float Percent(int64_t value);

  JOYPAD_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~JOYPAD_STATE() override = default;

  void OnPress(int32_t button) override;
  void OnRelease(int32_t button) override;
  void OnAxisX(int32_t value) override;
  void OnAxisY(int32_t value) override;
  void OnAxisRz(int32_t value) override;
  void OnAxisRy(int32_t value, int32_t number) override;

  float GetLeftX() const { return m_leftX; }
  float GetLeftY() const { return m_leftY; }
  float GetRightX() const { return m_rightX; }
  float GetRightY() const { return m_rightY; }
  int32_t GetEventCount() const { return static_cast<int32_t>(m_events.size()); }
  uint8_t GetEventKind(int32_t i) const { return Event(i).kind; }
  int32_t GetEventButton(int32_t i) const { return Event(i).button; }
  float GetEventLeftX(int32_t i) const { return Event(i).leftX; }
  float GetEventLeftY(int32_t i) const { return Event(i).leftY; }
  float GetEventRightX(int32_t i) const { return Event(i).rightX; }
  float GetEventRightY(int32_t i) const { return Event(i).rightY; }
  void ClearEvents() { m_events.clear(); }

 private:
  const JOYPAD_EVENT& Event(int32_t i) const { return m_events[static_cast<size_t>(i)]; }
  void Append(uint8_t kind, int32_t button);
  void AppendButton(uint8_t kind, int32_t button);

  std::vector<JOYPAD_EVENT> m_events;
  float m_leftX = 0.0f;
  float m_leftY = 0.0f;
  float m_rightX = 0.0f;
  float m_rightY = 0.0f;
};

}  // namespace VYN::SINT
