#pragma once
// SINT::ANIM_WATCH (class id 4144, a communicator): the look-at handle of a
// character. Started on a node with a skeleton, it makes a look-at player
// (an M3D::TARGET_ANIM) whose channels turn the special bones of slots 1,
// 2 and 3 (three channels when the skeleton has a bone in slot 2, else one)
// towards a watched point or object, and hands it to the node's animation
// container. It keeps the last target point, angular speeds (degrees per
// second, 90 each when new) and state it was given.
//
// Without a player every operation does nothing, except that the target
// point and the state are still stored. Script methods 16 SetAngles
// (VECTOR, channel) and 17 SetRotation (VECTOR, channel). Destruction stops
// a live player. Run-time only (never stored). Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class TARGET_ANIM_STRUCT;
}

namespace SINT {

class ANIM_WATCH : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4144;
  static constexpr int32_t METHOD_SET_ANGLES = 16;
  static constexpr int32_t METHOD_SET_ROTATION = 17;
  // Frames per second of the angular speeds.
  static constexpr float FRAMES_PER_SECOND = 30.0f;

  ANIM_WATCH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_WATCH() override;

  // The player becomes null.
  void ReleaseReferences() override { m_player.Clear(); }

  // A new look-at player set up on the node's skeleton and put into the
  // node's animation container; nothing for a null node.
  void Start(const COM_INSTANCE& node);
  // Degrees per second, stored; radians per frame on the channel.
  void SetAngles(int32_t channel, const VECTOR& degreesPerSecond);
  // Degrees; radians on the channel (not stored).
  void SetRotation(int32_t channel, const VECTOR& degrees);
  // Stored even without a player.
  void SetTargetPosition(const VECTOR& point);
  // The player watches the position the object reports for the element.
  void SetTarget(const COM_INSTANCE& object, int32_t element);
  // The player's target released.
  void ClearTarget();
  // Stored even without a player.
  void SetState(int32_t on, int32_t blend);
  // Stops the player and lets it go.
  void Stop();
  // The player has ended; false without one.
  bool IsPlaying() const;

  const COM_INSTANCE& GetPlayer() const { return m_player; }
  M3D::TARGET_ANIM_STRUCT* GetPlayerNode() const;
  const VECTOR& GetTargetPoint() const { return m_targetPoint; }
  const VECTOR& GetAngularSpeeds() const { return m_angularSpeeds; }
  int32_t GetState() const { return m_state; }

  void CallMethod(int32_t number, const void* arguments, void* result);

  static ANIM_WATCH* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  COM_INSTANCE m_player;
  VECTOR m_targetPoint{0.0f, 0.0f, 0.0f};
  VECTOR m_angularSpeeds{90.0f, 90.0f, 90.0f};
  int32_t m_state = 0;
};

}  // namespace SINT
}  // namespace VYN
