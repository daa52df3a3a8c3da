#pragma once
// SINT::FACIAL_EXPRESSION_FX (class id 4175, a SCRIPT_FX_ABC): blends one
// blend-shape channel of a character's face to a weight, holds it, and
// blends it back to 0. Start asks the character for the weight over the
// fade-in time; once the time since Start passes fade-in + hold (when hold
// and fade-out are both 0 or more) it asks for 0 over the fade-out time;
// the effect stops at the first update whose time is strictly past its
// duration. Stopping (early or not) leaves the channel at the weight it has
// reached. Without a character nothing is asked; the effect still runs its
// time. Releasing its references stops it.
//
// Blend times go to the character in thirtieths of a second (ms x 30 /
// 1000). SetTimes (fade-in, hold, fade-out) sets the duration to fade-in,
// plus hold + fade-out when both are 0 or more (a sum past the int32 range
// is held at its largest value).
//
// No script methods of its own. Chunk "FACEX_FX": version 1 is the
// character's class id and object id, the channel (int32) and the weight
// (float), the fade-in taken from the duration, hold and fade-out -1;
// version 2 adds fade-in, hold and fade-out (int32) and sets the times as
// SetTimes does. The character is referenced when both its ids are non-zero
// and its class is a character's (otherwise warned, none); a chunk cut
// short changes nothing.
//
// Stored image (32-bit layout): the effect's 32 bytes, character 32 (packed
// id), channel 36, weight 40, fade-in 44, hold 48, fade-out 52, time 56,
// fading out 60 (byte); 64 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"

namespace VYN {
namespace SINT {

class CHARACTER;

class FACIAL_EXPRESSION_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4175;
  static constexpr uint32_t CHARACTER_OFFSET = 32;
  static constexpr uint32_t CHANNEL_OFFSET = 36;
  static constexpr uint32_t WEIGHT_OFFSET = 40;
  static constexpr uint32_t FADE_IN_OFFSET = 44;
  static constexpr uint32_t HOLD_OFFSET = 48;
  static constexpr uint32_t FADE_OUT_OFFSET = 52;
  static constexpr uint32_t TIME_OFFSET = 56;
  static constexpr uint32_t FADING_OUT_OFFSET = 60;
  static constexpr uint32_t IMAGE_SIZE = 64;

  // No character, channel 0, weight 0, the three times -1.
  FACIAL_EXPRESSION_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  // Releases the character, then stops.
  void ReleaseReferences() override;

  void Start() override;
  void Update() override;

  void SetCharacter(const COM_INSTANCE& character) { m_character = character; }
  const COM_INSTANCE& GetCharacter() const { return m_character; }
  void SetChannel(int32_t channel) { m_channel = channel; }
  int32_t GetChannel() const { return m_channel; }
  void SetWeight(float weight) { m_weight = weight; }
  float GetWeight() const { return m_weight; }
  void SetTimes(int32_t fadeIn, int32_t hold, int32_t fadeOut);
  int32_t GetFadeIn() const { return m_fadeIn; }
  int32_t GetHold() const { return m_hold; }
  int32_t GetFadeOut() const { return m_fadeOut; }
  float GetTime() const { return m_time; }
  bool IsFadingOut() const { return m_fadingOut; }

  static FACIAL_EXPRESSION_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "FACEX_FX" versions 1 and 2.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);

 private:
  CHARACTER* Character() const;
  // The four fields both versions start with; false (nothing changed) when
  // the chunk is too short for them and the extra bytes.
  bool ReadCommon(KCORE::IO_STREAM* stream, int32_t version, int32_t extraBytes);

  COM_INSTANCE m_character;
  int32_t m_channel = 0;
  float m_weight = 0.0f;
  int32_t m_fadeIn = -1;
  int32_t m_hold = -1;
  int32_t m_fadeOut = -1;
  float m_time = 0.0f;
  bool m_fadingOut = false;
};

}  // namespace SINT
}  // namespace VYN
