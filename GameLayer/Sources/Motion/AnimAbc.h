#pragma once
// SINT::ANIM_ABC (class id 4001, a communicator): the abstract animation
// handle through which scripts, entities, motion kits and movies play an
// animation. It names nothing to play itself (the subclasses hold the data:
// SINT::ANIM one animation, combinations their components); it carries the
// play settings that a start hands to the run-time player (an M3D::ANIM_NODE
// from the behaviour manager's pool), keeps the player last started, and
// links handles into a doubly linked chain that an entity plays in turn.
//
// Settings and what a start makes of them on the player:
//   play flags A, B, C, D  status bits 0x1, 0x2, 0x10, 0x80 (default 1, 0, 0, 0)
//   hold flag              loop-forever (bit 0x4 and the time line's flag)
//   play flag E            the player's run-time byte (0); cleared when an
//                          image's references are bound
//   repeat count           loop count (1); its absolute value counts in play times
//   speed                  speed (1.0); negative plays backwards
//   start, end frame       start time (0), end time (-1: the data's last
//                          frame; handed over only when > 0 or the speed < 0)
//   weight                 the player's first weight, all three components (1.0)
//   factor triple          the player's per-axis scale (1, 1, 1)
//   play flag F            the player's save-pose-on-end byte (0)
//   play flag G            status bit 0x200, pooled (1)
//
// Script methods 16 to 40 (0 to 15 are every communicator's): setters and
// getters of the settings, the frame count, the duration in seconds, data
// loading. Chain walks stop at a handle met before, so a chain that a script
// closed into a loop ends. A chain is linked through counted references:
// Unlink or ReleaseReferences breaks it.
//
// Stored image (32-bit layout): the communicator (20 bytes), player 20, play
// flags A to D 24 to 27, hold 28, E 29, repeat count 32, speed 36, start 40,
// end 44, weight 48, factor triple 64 (16 bytes), previous 80, next 84, F 88,
// G 89; 96 bytes. The player and the chain are run-time state: an image's
// words for them are not read, and written as 0. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class STREAM_HANDLE;
}
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace M3D {
class ANIM_NODE_STRUCT;
}

namespace SINT {

class ANIM_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4001;
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 40;
  // Kinds (GetKind).
  static constexpr int32_t KIND_SINGLE = 0;
  static constexpr int32_t KIND_COMBINATION = 1;
  // Frames per second of play times.
  static constexpr float FRAMES_PER_SECOND = 30.0f;

  static constexpr uint32_t PLAYER_OFFSET = 20;
  static constexpr uint32_t FLAG_A_OFFSET = 24;
  static constexpr uint32_t FLAG_B_OFFSET = 25;
  static constexpr uint32_t FLAG_C_OFFSET = 26;
  static constexpr uint32_t FLAG_D_OFFSET = 27;
  static constexpr uint32_t HOLD_OFFSET = 28;
  static constexpr uint32_t FLAG_E_OFFSET = 29;
  static constexpr uint32_t REPEAT_OFFSET = 32;
  static constexpr uint32_t SPEED_OFFSET = 36;
  static constexpr uint32_t START_OFFSET = 40;
  static constexpr uint32_t END_OFFSET = 44;
  static constexpr uint32_t WEIGHT_OFFSET = 48;
  static constexpr uint32_t FACTORS_OFFSET = 64;
  static constexpr uint32_t PREVIOUS_OFFSET = 80;
  static constexpr uint32_t NEXT_OFFSET = 84;
  static constexpr uint32_t FLAG_F_OFFSET = 88;
  static constexpr uint32_t FLAG_G_OFFSET = 89;
  static constexpr uint32_t IMAGE_SIZE = 96;

  enum METHOD : int32_t {
    METHOD_SET_FLAG_A = 16,
    METHOD_SET_FLAG_B,
    METHOD_SET_FLAG_C,
    METHOD_SET_FLAG_D,
    METHOD_SET_REPEAT_COUNT,
    METHOD_SET_SPEED,
    METHOD_SET_START_FRAME,
    METHOD_SET_END_FRAME,
    METHOD_GET_FLAG_A,
    METHOD_GET_FLAG_B,
    METHOD_GET_FLAG_C,
    METHOD_GET_FLAG_D,
    METHOD_GET_REPEAT_COUNT,
    METHOD_GET_SPEED,
    METHOD_GET_START_FRAME,
    METHOD_GET_END_FRAME,
    METHOD_GET_FRAME_COUNT,
    METHOD_SET_FACTORS,
    METHOD_GET_FACTORS,
    METHOD_GET_DURATION_SECONDS,
    METHOD_GET_HOLD_FLAG,
    METHOD_SET_HOLD_FLAG,
    METHOD_LOAD_DATA,
    METHOD_SET_WEIGHT,
    METHOD_SET_FLAG_F,
  };

  ANIM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // The other's class, no handle, its settings (CopySettings): no player,
  // no chain.
  ANIM_ABC(const ANIM_ABC& other);
  // CopyFrom: the target's player, chain, hold flag and weight stay.
  ANIM_ABC& operator=(const ANIM_ABC& other);
  ~ANIM_ABC() override;

  // ---- communicator ----
  // Unloads the data before the handle goes.
  void PrepareUnload() override { UnloadData(); }
  void ReleaseReferences() override { ReleaseHandles(); }

  // ---- virtual operations, in slot order ----
  // Play flags A to D, repeat count, speed, start and end frame, factor
  // triple, play flags F, G and E (not the hold flag, the weight, the player
  // or the chain).
  virtual void CopySettings(const ANIM_ABC& other);
  // A new player given the data and the settings, into player (also the
  // answer).
  virtual COM_INSTANCE& Start(COM_INSTANCE& player) = 0;
  virtual int32_t GetFrameCount() = 0;
  // Mode 0 loads the data and waits; another mode only queues its read.
  virtual void LoadData(int32_t mode) = 0;
  virtual void UnloadData() = 0;
  virtual bool IsDataLoaded() = 0;
  virtual int32_t GetKind() = 0;
  // Start, keeping the new player.
  virtual void StartAndKeep() = 0;
  // True without a player (or one that is no anim node); else whether the
  // player has ended.
  virtual bool IsFinished();
  virtual float GetPlayTimeMs() { return 0.0f; }

  // ---- copies, player ----
  // CopySettings. The handle keeps its own descriptor, handle and instance
  // link, so that it never answers for the other.
  void CopyFrom(const ANIM_ABC& other);
  // Player, previous and next become null.
  void ReleaseHandles();
  // Stops the player when there is one (the reference stays).
  void Stop();
  const COM_INSTANCE& GetPlayer() const { return m_player; }
  void SetPlayer(const COM_INSTANCE& player) { m_player = player; }
  // The player's run-time node, null without one.
  M3D::ANIM_NODE_STRUCT* GetPlayerNode() const;
  // The stream cursor of the streamed animation the player plays; null
  // without a player or when it plays loaded data.
  KCORE::STREAM_HANDLE* GetStreamCursor() const;

  // ---- settings ----
  bool GetFlagA() const { return m_flagA != 0; }
  bool GetFlagB() const { return m_flagB != 0; }
  bool GetFlagC() const { return m_flagC != 0; }
  bool GetFlagD() const { return m_flagD != 0; }
  bool GetFlagE() const { return m_flagE != 0; }
  bool GetFlagF() const { return m_flagF != 0; }
  bool GetFlagG() const { return m_flagG != 0; }
  bool GetHoldFlag() const { return m_hold != 0; }
  void SetFlagA(bool on) { m_flagA = on ? 1 : 0; }
  void SetFlagB(bool on) { m_flagB = on ? 1 : 0; }
  void SetFlagC(bool on) { m_flagC = on ? 1 : 0; }
  void SetFlagD(bool on) { m_flagD = on ? 1 : 0; }
  void SetFlagE(bool on) { m_flagE = on ? 1 : 0; }
  void SetFlagF(bool on) { m_flagF = on ? 1 : 0; }
  void SetFlagG(bool on) { m_flagG = on ? 1 : 0; }
  void SetHoldFlag(bool on) { m_hold = on ? 1 : 0; }
  int32_t GetRepeatCount() const { return m_repeatCount; }
  void SetRepeatCount(int32_t count) { m_repeatCount = count; }
  float GetSpeed() const { return m_speed; }
  void SetSpeed(float speed) { m_speed = speed; }
  float GetStartFrame() const { return m_startFrame; }
  void SetStartFrame(float frame) { m_startFrame = frame; }
  float GetEndFrame() const { return m_endFrame; }
  void SetEndFrame(float frame) { m_endFrame = frame; }
  float GetWeight() const { return m_weight; }
  void SetWeight(float weight) { m_weight = weight; }
  const VECTOR& GetFactors() const { return m_factors; }
  void SetFactors(float x, float y, float z) { m_factors.Set(x, y, z); }
  // The frame count / (speed x 30): repeat count and frame window play no
  // part; 0 for a speed of 0.
  float GetDurationSeconds();

  // ---- chain ----
  const COM_INSTANCE& GetNextReference() const { return m_next; }
  const COM_INSTANCE& GetPreviousReference() const { return m_previous; }
  // The next handle, null at the end of the chain.
  ANIM_ABC* GetAnimObject() const;
  // The previous handle, null at the head.
  ANIM_ABC* GetPrevious() const;
  // The last handle reached through the next links; null without a next.
  ANIM_ABC* GetLast() const;
  int32_t CountBefore() const;
  int32_t CountAfter() const;
  int32_t GetChainLength() const { return CountBefore() + CountAfter() + 1; }
  int32_t GetChainIndex() const { return CountBefore(); }
  bool IsChained() const { return !m_previous.IsNull() || !m_next.IsNull(); }
  bool IsChainHead() const { return m_previous.IsNull(); }
  bool IsChainTail() const { return m_next.IsNull(); }
  // Links other, and the handles that follow it, right after this handle.
  // Refused (warned, nothing linked) when other is null, already has a
  // previous handle, or would close the chain into a loop.
  bool InsertAfter(ANIM_ABC* other);
  // Takes this handle out of its chain; its neighbours are joined.
  void Unlink();

  // ---- script ----
  // Methods 16 to 40; arguments and result as the script machine packs them.
  void CallMethod(int32_t number, const void* arguments, void* result);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Registers methods 16 to 40 on a descriptor.
  static void AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:

  COM_INSTANCE m_player;
  uint8_t m_flagA = 1;
  uint8_t m_flagB = 0;
  uint8_t m_flagC = 0;
  uint8_t m_flagD = 0;
  uint8_t m_hold = 0;
  uint8_t m_flagE = 0;
  int32_t m_repeatCount = 1;
  float m_speed = 1.0f;
  float m_startFrame = 0.0f;
  float m_endFrame = -1.0f;
  float m_weight = 1.0f;
  VECTOR m_factors{1.0f, 1.0f, 1.0f};
  COM_INSTANCE m_previous;
  COM_INSTANCE m_next;
  uint8_t m_flagF = 0;
  uint8_t m_flagG = 1;
};

// Play time in milliseconds of n frames at 30 frames a second: with speed
// s > 0, |r| x (b - a, or n when a > b) / 30 / s x 1000; with s < 0,
// |r| x |b - a| / 30 / |s| x 1000; 0 for s = 0. Each step is rounded to a
// float.
float ComputeAnimPlayTimeMs(int32_t n, int32_t r, float s, float a, float b);
// The frame count of animation data (a loaded or a streamed animation); 0
// for a null reference or another class.
int32_t GetAnimFrameCount(const COM_INSTANCE& data);
// frame count / 30 x 1000.
float GetAnimLengthMs(const COM_INSTANCE& data);

}  // namespace SINT
}  // namespace VYN
