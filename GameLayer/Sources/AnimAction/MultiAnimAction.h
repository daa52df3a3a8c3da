#pragma once
// SINT::MULTI_ANIM_ACTION (class id 4056, an ANIM_ACTION_ABC): several anim
// actions offered at once. Each offered ANIM_ACTION contributes a copy of
// its gesture track, whose entity-animation reference holds a
// MULTI_ANIM_ACTION_TRACK_DATA naming the action. The player's first stick
// move chooses a track (Update: FindTrackForInput); from then on this action
// plays a copy of the chosen action's unroller as its own, with the chosen
// action's limits and dead-zone radius, like a single anim action. Until the
// choice every offered action's script thread runs; the others are killed
// when one is chosen.
//
// Prompts: one combined clock loops over the product of the tracks' total
// durations (tracks of no duration are left out of it and shown at time 0),
// and each track is shown at the clock modulo its own duration. The product
// is kept at most MAX_DISPLAY_PERIOD_MS, so that the clock keeps a
// millisecond's precision. Removed tracks keep fading out (shown at time 0)
// until their prompts report that they no longer show.
//
// Script methods 45 to 50 after the base's 34 to 44 (see METHOD). Chunk
// "MAAC_CHK": version 1 is refused with a warning and nothing of it is
// read; version 2 holds no field. Stored image (32-bit layout): the base's
// 160 bytes, fading tracks 160 (a vector), selected index 172, display clock
// 176; 180 bytes.
//
// SINT::MULTI_ANIM_ACTION_TRACK_DATA (class id 4109, a communicator): the
// offered action (null at construction). No chunk, no script method. Stored
// image: the communicator's 20 bytes, the action 20 (packed id); 24 bytes.
// Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/AnimAction/AnimActionAbc.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace SINT {

class ANIM_ACTION;

class MULTI_ANIM_ACTION_TRACK_DATA : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4109;
  static constexpr uint32_t ACTION_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 24;

  MULTI_ANIM_ACTION_TRACK_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MULTI_ANIM_ACTION_TRACK_DATA() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static MULTI_ANIM_ACTION_TRACK_DATA* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  const COM_INSTANCE& GetAction() const { return m_action; }
  void SetAction(const COM_INSTANCE& action) { m_action = action; }
  // The offered action; null without one.
  ANIM_ACTION* GetAnimAction() const;

 private:
  COM_INSTANCE m_action;
};

class MULTI_ANIM_ACTION : public ANIM_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4056;
  static constexpr uint32_t FADING_TRACKS_OFFSET = 160;
  static constexpr uint32_t SELECTED_INDEX_OFFSET = 172;
  static constexpr uint32_t DISPLAY_CLOCK_OFFSET = 176;
  static constexpr uint32_t IMAGE_SIZE = 180;
  // The longest combined prompt loop: 2^23 ms (about 2.3 hours), below
  // which a float clock still counts single milliseconds.
  static constexpr float MAX_DISPLAY_PERIOD_MS = 8388608.0f;

  enum METHOD : int32_t {
    METHOD_NOTHING_45 = 45,
    METHOD_ADD_ANIM_ACTION,     // action -> int
    METHOD_REMOVE_ANIM_ACTION,  // int index
    METHOD_GET_SELECTED_INDEX,  // -> int
    METHOD_GET_TRACK_COUNT,     // -> int
    METHOD_RESET_ALL,           // the ResetAll operation
  };
  static_assert(METHOD_RESET_ALL == 50);

  // Reset: idle, nothing selected.
  MULTI_ANIM_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MULTI_ANIM_ACTION() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static MULTI_ANIM_ACTION* From(const COM_INSTANCE& reference);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  void InstanciateReferences(int32_t value) override;
  // The fading tracks emptied, then the base's.
  void ReleaseReferences() override;
  // Running: the frame's samples; before a choice the stick's first move
  // chooses a track (true while none is chosen), afterwards they are fed to
  // the chosen track. A released mouse button after the choice ends the
  // input.
  bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  bool UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  // Reset; with tracks the base's start, every track matching and every
  // offered action's script thread started (a track a first run takes out
  // before its turn is not started, and costs no other track its turn).
  void Start() override;
  int32_t GetKind() override { return KIND_MULTI_ANIM; }
  void Reset() override;
  void ResetAll() override;

  // -1 (warned) for anything but an ANIM_ACTION with one track and at
  // least one entity animation, an action offered already, or one whose
  // gesture starts with the segment of a track offered already; otherwise
  // the new track's index. While running, the track is offered before its
  // action's script thread starts; -1 too when the script's first run took
  // it out again.
  int32_t AddAnimAction(const COM_INSTANCE& action);
  // Ignored out of range; the track's prompts fade out.
  void RemoveAnimAction(int32_t index);
  // The choice: the other tracks stop, their actions' threads are killed;
  // this unroller copies the chosen action's, and its limits are taken.
  // The killed threads' exit methods may change the offered actions: one
  // that undid the choice (a track taken out, a reset) ends the selection
  // there.
  void SelectAnimAction(int32_t index);
  // Every track stopped, every offered action's thread killed, failed.
  void FailAll();
  // The first track holding data of the action; -1 when none.
  int32_t FindAnimAction(const COM_INSTANCE& action) const;
  ANIM_ACTION_INPUT_TRACK* GetSelectedTrack() const;
  MULTI_ANIM_ACTION_TRACK_DATA* GetTrackData(int32_t index) const;
  ANIM_ACTION* GetOfferedAction(int32_t index) const;
  // Every track but the one at `except` stops; then the script threads of
  // the actions those tracks offered end.
  void KillOfferedScriptThreads(int32_t except);
  // While running, the track's matching and its action's script thread
  // start; nothing for a track no longer offered.
  void StartOffered(const COM_INSTANCE& track);

  int32_t GetSelectedIndex() const { return m_selectedIndex; }
  float GetDisplayClock() const { return m_displayClock; }
  int32_t GetFadingTrackCount() const { return static_cast<int32_t>(m_fadingTracks.size()); }
  const COM_INSTANCE& GetFadingTrack(int32_t index) const { return m_fadingTracks[static_cast<size_t>(index)]; }

  // Methods 45 to 50 (lower numbers go to the bases).
  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadActionChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  std::vector<COM_INSTANCE> m_fadingTracks;
  int32_t m_selectedIndex = -1;
  float m_displayClock = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
