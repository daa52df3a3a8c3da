#pragma once
// SINT::ANIM_ACTION (class id 4054, an ANIM_ACTION_ABC): the anim action of
// exactly one gesture track. Each frame of the running phase it samples the
// stick (or the held mouse) and feeds the samples to its track; the track's
// progress drives the unroller. Its prompts loop over the longest total key
// duration of the tracks that are matching.
//
// Loaded from data written at version 83 or less, the sequence's dead-zone
// radius becomes 45 (later versions keep the stored radius).
//
// Script methods 45 to 49 after the base's 34 to 44 (see METHOD). Chunk
// "AAC_CHK": version 1 is refused with a warning and nothing of it is read;
// version 2 holds no field: with exactly one track, that track's gesture
// prompts are laid out. Stored image (32-bit layout): the base's 160 bytes,
// display clock 160; 164 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/AnimAction/AnimActionAbc.h"

namespace VYN {
namespace SINT {

class ANIM_ACTION : public ANIM_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4054;
  static constexpr int32_t LAST_VERSION_WITH_FIXED_DEAD_ZONE = 83;
  static constexpr uint32_t DISPLAY_CLOCK_OFFSET = 160;
  static constexpr uint32_t IMAGE_SIZE = 164;

  enum METHOD : int32_t {
    METHOD_ADD_ENGINE_ANIMATION = 45,  // entity, engine animation, bool a, bool b -> int
    METHOD_STOP,                       // the Stop operation
    METHOD_SET_NO_MOVEMENT_LIMIT,      // float limit, float tolerance
    METHOD_SET_ENTITY_ANIM_ADDRESS,    // address, int index
    METHOD_SET_ALL_ENTITY_ANIM_ADDRESSES,  // address
  };
  static_assert(METHOD_SET_ALL_ENTITY_ANIM_ADDRESSES == 49);

  // Reset: idle.
  ANIM_ACTION(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_ACTION() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static ANIM_ACTION* From(const COM_INSTANCE& reference);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // The base's; at version 83 or less the dead-zone radius becomes 45.
  void InstanciateReferences(int32_t version) override;
  // Running (and not idle): the frame's samples fed to track 0; a released
  // mouse button ends the input. False once the gesture is over.
  bool Update(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  // The prompts at the looping display clock; true while any is busy.
  bool UpdateDisplays(float dtMs, JOYPAD_STATE* joypad, MOUSE_STATE* mouse, KEYBOARD_STATE* keyboard) override;
  // Without a track nothing; otherwise the base's start and every track
  // matching.
  void Start() override;
  // The base's stop, then every entity of the unroller's entity animations
  // released from its motion request.
  void Stop() override;
  int32_t GetKind() override { return KIND_ANIM; }
  // The base's test and exactly one track.
  bool IsValid(VYN_STRING& error) override;
  void Reset() override;

  float GetDisplayClock() const { return m_displayClock; }

  // Methods 45 to 49 (lower numbers go to the bases).
  void CallMethod(int32_t number, const void* arguments, void* result);
  void ReadActionChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  float m_displayClock = 0.0f;
};

}  // namespace SINT
}  // namespace VYN
