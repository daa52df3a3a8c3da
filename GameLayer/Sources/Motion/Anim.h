#pragma once
// SINT::ANIM (class id 4002): the animation handle of one animation, a
// loaded M3D::ANIM_PC (class 2033) or a streamed M3D::STREAM_ANIMATION
// (class 2098); references of any other class are taken as null. Starting
// it takes a fresh player from the behaviour manager's pool, binds the
// animation to it, then hands it the settings in this order: play flags A,
// B, C, D, the hold flag, repeat count, speed, start frame, weight, factor
// triple, play flag F, play flag G, and the end frame when it is above 0 or
// the speed is negative (binding resets the player, so it comes first).
// Each start takes a new player and keeps it.
//
// Its frame count is its animation's, asked of the animation's own class;
// its play time follows ComputeAnimPlayTimeMs (0 without an animation or at
// speed 0).
//
// Script methods 41 SetAnimation (a loaded animation), 42 GetAnimation, 43
// SetStreamAnimation, after ANIM_ABC's 16 to 40.
//
// Chunk "ANIM_CHK" (every value little-endian, a bool one byte that counts
// when it is 1): the animation's class id and object id (int32 each: a null
// reference unless both are 0 or more and the class is one of the two), play
// flags A to D and the hold flag (bool each), repeat count (int32), speed,
// start frame, end frame (float each), the factor triple (three floats);
// version 2 adds play flag G, version 3 then play flag F. Fields a version
// lacks keep their values. A chunk is decoded whole before anything is set:
// one cut short changes nothing and is warned once, naming tag and version.
//
// Stored image (32-bit layout): the animation handle (96 bytes), the
// animation's packed id at 96; 112 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Motion/AnimAbc.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE

namespace SINT {

class ANIM : public ANIM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4002;
  static constexpr int32_t METHOD_SET_ANIMATION = 41;
  static constexpr int32_t METHOD_GET_ANIMATION = 42;
  static constexpr int32_t METHOD_SET_STREAM_ANIMATION = 43;
  static constexpr uint32_t ANIMATION_OFFSET = 96;
  static constexpr uint32_t IMAGE_SIZE = 112;
  // Bytes of the settings part (ReadSettings) and of each chunk version.
  static constexpr int32_t SETTINGS_SIZE = 33;
  static constexpr int32_t CHUNK_V1_SIZE = 8 + SETTINGS_SIZE;
  static constexpr int32_t CHUNK_V2_SIZE = CHUNK_V1_SIZE + 1;
  static constexpr int32_t CHUNK_V3_SIZE = CHUNK_V2_SIZE + 1;

  ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Releases the animation.
  ~ANIM() override;

  // ---- communicator ----
  // The packed id read into the animation becomes a reference; play flag E
  // is cleared.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // ---- animation handle ----
  // The settings, and the animation of another ANIM.
  void CopySettings(const ANIM_ABC& other) override;
  COM_INSTANCE& Start(COM_INSTANCE& player) override;
  int32_t GetFrameCount() override { return GetAnimFrameCount(m_animation); }
  void LoadData(int32_t mode) override;
  // A databank animation is unloaded; one made at run time is not (it has
  // nothing to load it back from).
  void UnloadData() override;
  bool IsDataLoaded() override;
  int32_t GetKind() override { return KIND_SINGLE; }
  void StartAndKeep() override;
  float GetPlayTimeMs() override;

  // Unless other is this handle: the settings (CopyFrom), then the player
  // and the animation.
  void Assign(const ANIM& other);

  // ---- animation ----
  const COM_INSTANCE& GetAnimation() const { return m_animation; }
  // Null for a reference of another class than the two.
  void SetAnimation(const COM_INSTANCE& animation);
  // The animation's length (frame count / 30 x 1000).
  float GetAnimationLengthMs() { return GetAnimLengthMs(m_animation); }

  // ---- stored settings ----
  // The settings part of a version-1 chunk (everything after the
  // animation's ids); false, nothing set, when the stream holds fewer
  // bytes.
  bool ReadSettings(KCORE::IO_STREAM& stream);
  void WriteSettings(KCORE::IO_STREAM& stream) const;
  // A version-3 chunk body.
  void WriteChunk(KCORE::IO_STREAM& stream) const;
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);

  // Methods 41 to 43 (16 to 40 go to ANIM_ABC).
  void CallMethod(int32_t number, const void* arguments, void* result);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  struct STORED_SETTINGS;

  void ReadChunk(KCORE::IO_STREAM* stream, int32_t version);
  void ApplySettings(const STORED_SETTINGS& settings);

  COM_INSTANCE m_animation;
};

}  // namespace SINT
}  // namespace VYN
