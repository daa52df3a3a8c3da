#pragma once
// SINT::CHOOSE_ACTION_TRACK (class id 4118, a JOYPAD_TRACK): the track of a
// choice. Its keys are the answers (for multi choose actions, the gesture
// segments of each answer); each key's display is a FADING_BUTTON_DISPLAY
// laid out on one of the two stick boxes of the screen with the direction
// arrow of the game configuration, and each key's data a
// CHOOSE_ACTION_DATA holding the answer window. When a choice starts,
// AssignButtons decides which stick (code -1 or -2) and which direction
// (value 1 up, 2 right, 3 down, 4 left) each answer uses, from the answer's
// place (code 0 to 3) or at random (the engine's rand).
//
// Chunk "CAT_TRCK" (little-endian; the keys, extra displays and entity
// animation come with the base's "JP_TRCK"):
//   1  int32, not used
//   2  byte random mode; when not 0: int32 class id, int32 object id of a
//      sprite bank, looked up and not kept
//   3  as 2, then int32 allowed misses
//   4  byte random mode; int32, int32 (not used); int32 allowed misses;
//      four floats (not used)
// No script methods.
//
// SINT::CHOOSE_ACTION_DATA (class id 4130, a communicator): a key's answer
// window in milliseconds (750 by default); chunk "CADTDT" version 1 (the
// float). A window that is not finite is refused (warned).
//
// Stored images (32-bit layout): the track's 80 bytes, allowed misses 80,
// shown display 84, random mode 88, active 89, segment 92, last display
// time 96; 100 bytes. The data: the communicator's 20 bytes, window 20; 24
// bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace SINT {

class JOYPAD_STATE;
class KEYBOARD_STATE;
class MOUSE_STATE;

class CHOOSE_ACTION_DATA : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4130;
  static constexpr float DEFAULT_WINDOW = 750.0f;
  static constexpr uint32_t WINDOW_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 24;

  CHOOSE_ACTION_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CHOOSE_ACTION_DATA() override;

  // Does nothing (the data holds no reference).
  void InstanciateReferences(int32_t value) override;

  float GetValue() const { return m_window; }
  void SetValue(float windowMs) { m_window = windowMs; }
  void SetValue(int32_t windowMs) { m_window = static_cast<float>(windowMs); }
  // The window as an integer: truncated, saturated at the int range, 0 for
  // a value that is not a number.
  int32_t GetWindowMs() const;

  static CHOOSE_ACTION_DATA* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // A new data object with the window, or a null reference.
  static COM_INSTANCE Create(float windowMs = DEFAULT_WINDOW);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // "CADTDT" version 1.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  float m_window = DEFAULT_WINDOW;
};

class CHOOSE_ACTION_TRACK : public JOYPAD_TRACK {
 public:
  static constexpr int32_t CLASS_ID = 4118;
  static constexpr uint32_t ALLOWED_MISSES_OFFSET = 80;
  static constexpr uint32_t SHOWN_DISPLAY_OFFSET = 84;
  static constexpr uint32_t RANDOM_MODE_OFFSET = 88;
  static constexpr uint32_t ACTIVE_OFFSET = 89;
  static constexpr uint32_t SEGMENT_OFFSET = 92;
  static constexpr uint32_t LAST_DISPLAY_TIME_OFFSET = 96;
  static constexpr uint32_t IMAGE_SIZE = 100;

  CHOOSE_ACTION_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Releases the shown display, then the track's.
  ~CHOOSE_ACTION_TRACK() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // The track a reference names (loaded on demand); null otherwise.
  static CHOOSE_ACTION_TRACK* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // The track's, then the shown display's stored id.
  void InstanciateReferences(int32_t value) override;
  // Releases the shown display, then the track's; in random mode the extra
  // display list is emptied too.
  void ReleaseReferences() override;

  // Random mode: each key gets code -1 or -2 (rand() % 2: 0 gives -1) and
  // value rand() % 4 + 1. Otherwise a key of code 0, 1, 2 or 3 gets value
  // 3, 4, 2 or 1 (down, left, right, up), then code -1 or -2 at random;
  // other keys are left as they are.
  void AssignButtons();
  // Each key's display (a FADING_BUTTON_DISPLAY; others are passed over)
  // gets the game configuration's direction arrow of the key's value and
  // the stick box rectangle of the key's code.
  void SetupDisplays();
  // segment 0, active, shown display released, every extra display shown.
  void StartDisplays();
  // Every key display and extra display hidden, last display time 0, not
  // active.
  void StopDisplays();
  // While active, the display of the key at the time becomes the shown one
  // (the old one hidden, the new one shown when they differ or the time went
  // back); then every key display and extra display is updated. True when
  // any of them answered true.
  bool UpdateTrackDisplays(float time, float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse,
                           KEYBOARD_STATE* keyboard);
  // segment + 1; true while it differs from the key count.
  bool AdvanceSegment();
  int32_t GetSegment() const { return m_segment; }
  void SetSegment(int32_t segment) { m_segment = segment; }
  uint8_t IsActive() const { return m_active; }
  const COM_INSTANCE& GetShownDisplay() const { return m_shownDisplay; }
  float GetLastDisplayTime() const { return m_lastDisplayTime; }

  // The key data's window as an integer; 0 when the key has no data (or is
  // outside the keys).
  int32_t GetChoiceWindow(int32_t key);
  // Sets the key data's window; a key without data gets a new data object.
  void SetChoiceWindow(int32_t key, int32_t windowMs);
  int32_t GetAllowedMisses() const { return m_allowedMisses; }
  void SetAllowedMisses(int32_t misses) { m_allowedMisses = misses; }
  bool IsRandomMode() const { return m_randomMode != 0; }
  void SetRandomMode(bool on) { m_randomMode = on ? 1 : 0; }

  // "CAT_TRCK" versions 1 to 4 (the base's "JP_TRCK" goes to JOYPAD_TRACK).
  void ReadChoiceChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  int32_t m_allowedMisses = 0;
  COM_INSTANCE m_shownDisplay;
  uint8_t m_randomMode = 0;
  uint8_t m_active = 0;
  int32_t m_segment = 0;
  float m_lastDisplayTime = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
