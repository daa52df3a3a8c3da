#pragma once
// SINT::JOYPAD_TRACK (class id 4065, a communicator container): one input
// track of an interactive sequence. Its keys lie end to end in time, each
// naming what the player must do (a button 0 and up, or a stick slot: -1
// the left stick, -2 the right stick, with a stick direction 1 to 4 or a
// gesture segment 1 to 16 as its value) and the prompt display whose
// duration is the key's length in milliseconds (a key without display
// lasts 0 ms). With them a list of extra displays (background pictures,
// arrows) and one entity animation that anim actions play with the track
// (for the tracks of multi anim actions their track data object). Gesture
// tracks and choice tracks derive from it. No script methods.
//
// Key invariant: a key with a button code (0 and up) has value 0. AddKey
// and InsertKey refuse any other key, and a track that holds one is not
// ready.
//
// Chunk "JP_TRCK" (little-endian; reading first empties the keys and the
// extra displays; an embedded object is an int32 class id, 0 for none,
// then the new object's chunks):
//   1  int32 key count n; n keys: int32 code, int32 value, embedded display
//      (a joypad display), embedded data (a choice's answer window; in a
//      gesture track a segment's weight)
//   2  as 1, then the embedded entity animation
//   3  as 2, then int32 extra display count m and m embedded extra displays
// In version 3 a gesture track (class 4107) clears quad flag 0x4 of each
// background picture display among its extra displays, and quad flag 0x8 of
// every such picture but the last. Counts are bounded by the bytes left; an
// embedded object of another family than its field's (checked on its class
// id before it is made) stops the chunk with a warning, keeping what was
// read before it.
//
// Indexes: GetKeyCode, GetKeyValue, GetKeyData, GetKeyDisplay, the key
// times, SetKeyCode, SetKeyDisplay, SetKeyData, RemoveKey and
// GetExtraDisplay check theirs: outside [0, count) they warn and answer -1,
// a null reference or 0 ms, or change nothing.
//
// Stored image (32-bit layout): the container (52 bytes), extra displays
// vector 52 (packed ids), keys vector 64 (16-byte elements: code, value,
// display and data packed ids), entity animation 76; 80 bytes. Main thread
// only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}

namespace SINT {

class EXTRA_DISPLAY_ABC;
class JOYPAD_DISPLAY_ABC;

// One key; copies count both references.
struct JOYPAD_TRACK_KEY {
  int32_t code = 0;
  int32_t value = 0;
  COM_INSTANCE display;
  COM_INSTANCE data;
};

class JOYPAD_TRACK : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4065;
  // The gesture track, whose version-3 reader sets the pictures' flags.
  static constexpr int32_t GESTURE_TRACK_CLASS_ID = 4107;
  static constexpr int32_t BACKGROUND_PICTURE_CLASS_ID = 4063;
  // What a key's data may be: a choice's answer window, or in a gesture
  // track the segment's weight.
  static constexpr int32_t KEY_DATA_CLASS_ID = 4130;
  static constexpr int32_t GESTURE_KEY_DATA_CLASS_ID = 4104;

  static constexpr uint32_t EXTRA_DISPLAYS_OFFSET = 52;
  static constexpr uint32_t KEYS_OFFSET = 64;
  static constexpr uint32_t ENTITY_ANIMATION_OFFSET = 76;
  static constexpr uint32_t IMAGE_SIZE = 80;
  static constexpr uint32_t KEY_IMAGE_SIZE = 16;

  JOYPAD_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~JOYPAD_TRACK() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // The track a reference names (loaded on demand); null for a null
  // reference or another class.
  static JOYPAD_TRACK* From(const COM_INSTANCE& reference);

  // ---- communicator ----
  // The packed ids an image left (children, keys' displays and data, extra
  // displays, entity animation) become references.
  void InstanciateReferences(int32_t value) override;
  // Every key's display and data, every extra display and the entity
  // animation become null.
  void ReleaseReferences() override;

  // ---- virtual operations added, in slot order ----
  // AttachDisplays(owner) on every key display and extra display that is
  // set: they add their pictures to the owner (the sequence) as children.
  virtual void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner);
  // Move(dx, dy) (screen percent) on every key display and extra display.
  virtual void MoveDisplays(float dx, float dy);
  // False when a key has a button code and a non-zero value.
  virtual bool IsReady();

  // ---- keys ----
  int32_t GetKeyCount() const { return static_cast<int32_t>(m_keys.size()); }
  bool IsKeyIndex(int32_t key) const { return key >= 0 && key < GetKeyCount(); }
  int32_t GetKeyCode(int32_t key) const;
  int32_t GetKeyValue(int32_t key) const;
  // Null outside the keys.
  COM_INSTANCE* GetKeyData(int32_t key);
  // A counted copy of the key's display reference; null outside the keys.
  COM_INSTANCE GetKeyDisplay(int32_t key) const;
  // The display, loaded on demand; null without one or outside the keys.
  JOYPAD_DISPLAY_ABC* GetKeyDisplayObject(int32_t key) const;
  const JOYPAD_TRACK_KEY& GetKey(int32_t key) const { return m_keys[static_cast<size_t>(key)]; }
  // The display's duration; 0 without a display or outside the keys.
  float GetKeyDuration(int32_t key) const;
  float GetKeyStartTime(int32_t key) const;
  float GetKeyEndTime(int32_t key) const;
  float GetTotalDuration() const;
  // The first key with start <= time <= end (both included, so the earlier
  // of two keys wins at their boundary), copied into key; -1 when no key
  // covers the time.
  int32_t FindKeyAtTime(float time, JOYPAD_TRACK_KEY& key) const;
  // Appends {code, value, display, no data}: its index, or -1 (warned) for
  // a button code with a non-zero value.
  int32_t AddKey(int32_t code, int32_t value, const COM_INSTANCE& display);
  // The same check; inserts before index (an index outside the keys leaves
  // them as they were); answers the key count minus 1.
  int32_t InsertKey(int32_t index, int32_t code, int32_t value, const COM_INSTANCE& display);
  void SetKeyCode(int32_t key, int32_t code);
  // As given, unchecked against the code (a choice sets the direction
  // before it turns the answer's place into a stick slot).
  void SetKeyValue(int32_t key, int32_t value);
  void SetKeyDisplay(int32_t key, const COM_INSTANCE& display);
  void SetKeyData(int32_t key, const COM_INSTANCE& data);
  void RemoveKey(int32_t key);
  void RemoveLastKey();
  // Keys and extra displays.
  void ClearKeys();

  // ---- extra displays ----
  int32_t GetExtraDisplayCount() const { return static_cast<int32_t>(m_extraDisplays.size()); }
  const COM_INSTANCE& GetExtraDisplayReference(int32_t index) const {
    return m_extraDisplays[static_cast<size_t>(index)];
  }
  // Null without one or outside the list.
  EXTRA_DISPLAY_ABC* GetExtraDisplay(int32_t index) const;
  // -1 appends; -2 appends to an empty list, else inserts at the front; 0
  // to count - 1 inserts before that index; any other index is refused
  // (warned).
  void InsertExtraDisplay(const COM_INSTANCE& display, int32_t index);
  void ClearExtraDisplays() { m_extraDisplays.clear(); }

  // ---- entity animation ----
  const COM_INSTANCE& GetEntityAnimation() const { return m_entityAnimation; }
  void SetEntityAnimation(const COM_INSTANCE& animation) { m_entityAnimation = animation; }
  bool HasEntityAnimation() const { return !m_entityAnimation.IsNull(); }
  void ReleaseEntityAnimation() { m_entityAnimation.Clear(); }

  // Nothing when other is this track. Otherwise the entity animation
  // reference, the other's keys (code, value, data) each with a clone of
  // its display, and clones of its extra displays.
  void CopyFrom(const JOYPAD_TRACK& other);

  // ---- chunks ----
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KCORE::IMAGE_LAYOUT& KeyImageLayout();

 private:
  bool CheckKey(const char* operation, int32_t code, int32_t value) const;
  // A gesture track's background pictures: quad flag 0x4 cleared on each,
  // 0x8 on all but the last.
  void MarkGesturePictures();
  bool CheckIndex(const char* operation, int32_t key) const;

  std::vector<COM_INSTANCE> m_extraDisplays;
  std::vector<JOYPAD_TRACK_KEY> m_keys;
  COM_INSTANCE m_entityAnimation;
};

}  // namespace SINT
}  // namespace VYN
