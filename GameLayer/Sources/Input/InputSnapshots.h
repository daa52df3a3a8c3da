#pragma once
// The keyboard and mouse snapshots: script input devices that record
// instead of reacting. Each binds at construction like its base and appends
// every event its device delivers to a per-frame event list, which the
// game layer's per-frame walkers read by index and then clear. The recording
// operations post no script events and ignore the keyboard-event switch.
// Every snapshot has its own observer: two snapshots of one kind receive
// the same events, and clearing one leaves the other as it is.
//
// SINT::KEYBOARD_STATE (class id 4172, base KEYBOARD): {key, pressed}
// records.
// SINT::MOUSE_STATE (class id 4173, base MOUSE): {kind, dx, dy} records,
// kind 0 left down, 1 left up, 2 right down, 3 right up, 4 middle down,
// 5 middle up, 6 movement; a movement is one record per axis ({6, dx, 0},
// {6, 0, dy} with dy positive upwards); other buttons leave no trace.
//
// Neither registers script methods of its own (they keep their base's).
// Event accessors take i in [0, GetEventCount()). Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Input/Mouse.h"

namespace VYN::SINT {

struct KEY_EVENT {
  int32_t key;
  bool pressed;
};

struct MOUSE_EVENT {
  enum KIND : int32_t {
    LEFT_DOWN = 0,
    LEFT_UP,
    RIGHT_DOWN,
    RIGHT_UP,
    MIDDLE_DOWN,
    MIDDLE_UP,
    MOVEMENT,
  };
  int32_t kind;
  int32_t dx;
  int32_t dy;
};

class KEYBOARD_STATE : public KEYBOARD {
 public:
  static constexpr int32_t CLASS_ID = 4172;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static KEYBOARD_STATE* From(const COM_INSTANCE& reference);

  KEYBOARD_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~KEYBOARD_STATE() override = default;

  void OnPress(int32_t key) override { m_events.push_back({key, true}); }
  void OnRelease(int32_t key) override { m_events.push_back({key, false}); }

  int32_t GetEventCount() const { return static_cast<int32_t>(m_events.size()); }
  int32_t GetEventKey(int32_t i) const { return m_events[static_cast<size_t>(i)].key; }
  bool IsEventPress(int32_t i) const { return m_events[static_cast<size_t>(i)].pressed; }
  void ClearEvents() { m_events.clear(); }

 private:
  std::vector<KEY_EVENT> m_events;
};

class MOUSE_STATE : public MOUSE {
 public:
  static constexpr int32_t CLASS_ID = 4173;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static MOUSE_STATE* From(const COM_INSTANCE& reference);

  MOUSE_STATE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MOUSE_STATE() override = default;

  void OnPress(int32_t button) override;
  void OnRelease(int32_t button) override;
  void OnMoveX(int32_t delta) override { m_events.push_back({MOUSE_EVENT::MOVEMENT, delta, 0}); }
  void OnMoveY(int32_t delta) override { m_events.push_back({MOUSE_EVENT::MOVEMENT, 0, -delta}); }

  int32_t GetEventCount() const { return static_cast<int32_t>(m_events.size()); }
  int32_t GetEventKind(int32_t i) const { return m_events[static_cast<size_t>(i)].kind; }
  int32_t GetEventDeltaX(int32_t i) const { return m_events[static_cast<size_t>(i)].dx; }
  int32_t GetEventDeltaY(int32_t i) const { return m_events[static_cast<size_t>(i)].dy; }
  void ClearEvents() { m_events.clear(); }

 private:
  std::vector<MOUSE_EVENT> m_events;
};

}  // namespace VYN::SINT
