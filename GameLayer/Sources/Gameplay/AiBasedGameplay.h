#pragma once
// SINT::COMMON_AIBASED_ARCADE_GAMEPLAY (class id 4124): moves its
// controlled character by itself, from a queue of orders that scripts give:
// walk or run to a point (or to the point where an animation starts), or
// play an animation. Orders are worked on one at a time, first in first
// out. A move order searches the gameplay's way-point graph once for a
// path (FindPath: the target first, the next point to reach last) and
// steers the character towards each point in turn with the entity's own
// motion requests (Walk or Run with the heading change, every frame); a
// point counts as reached within 50 units walking, 70 running, measured on
// the ground (x and z: a point above or below the character's path is
// reached when the character stands under or over it), and the order is
// done when the last one is. A play order starts its animation on
// the character (blend 15) and is done once the character's current
// animation has ended. Every finished order asks the character to stop.
//
// Facing: the heading of the character's forward axis (+z turned by its
// global rotation), signed: a left turn and a right turn of the same size
// give opposite headings, so that a target on either side is turned to.
//
// Failures: a move order without a graph, or with no path to its target,
// is logged once while it is first (once for each of the two) ("Go to fail! Can't find a path for
// character %s" for the latter) and waits: the character gets no request
// for it, the search runs again each frame (the graph may change), and
// HasOrders stays true until scripts clear the orders. An animation
// argument that is not animation data is warned about and adds no order.
//
// The update does nothing while disabled or without a controlled entity;
// while paused (method 61) or without orders the character is told to stop
// every frame. Each update ends by setting the character's animation speed
// to its motion kit's speed scale times the gameplay's speed factor. The
// gameplay owns a pad (made at construction, its events reaching the
// scripts through the gameplays' input callback); OnInputEvent does
// nothing.
//
// Script methods 54 to 68 (after the gameplays' 16 to 53); registered as a
// pausable class (the base's 39 and 40). Stored image (32-bit layout): the
// gameplay's 116 bytes, then the order list {first record, count} 116 and
// 120 (run-time state: its words are not read, and written as 0), graph
// 124, path 128 (a vector of 16-byte points), current animation 140, speed
// factor 144, paused 148, enabled 149; 152 bytes.
//
// Main thread only.

#include <cstdint>
#include <deque>
#include <vector>

#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

class COMMON_AIBASED_ARCADE_GAMEPLAY : public GAMEPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4124;
  // Reach radii of a path point, walking and running.
  static constexpr float WALK_REACH = 50.0f;
  static constexpr float RUN_REACH = 70.0f;
  // Blend length of an order's animation, in frames.
  static constexpr int32_t PLAY_BLEND_FRAMES = 15;

  enum ORDER_KIND : int32_t {
    ORDER_WALK = 0,
    ORDER_RUN = 1,
    ORDER_PLAY = 2,
  };

  struct ORDER {
    int32_t kind = ORDER_WALK;
    POINT3D target;
    COM_INSTANCE animation;
  };

  enum METHOD : int32_t {
    METHOD_SET_WAY_POINT_GRAPH = 54,
    METHOD_WALK_TO,
    METHOD_WALK_TO_ANIMATION_START,
    METHOD_RUN_TO,
    METHOD_RUN_TO_ANIMATION_START,
    METHOD_PLAY_ANIMATION,
    METHOD_CLEAR_ORDERS,
    METHOD_PAUSE_ORDERS,
    METHOD_RESUME_ORDERS,
    METHOD_STOP_CHARACTER,
    METHOD_HAS_ORDERS,
    METHOD_ENABLE,
    METHOD_DISABLE,
    METHOD_SET_SPEED_FACTOR,
    METHOD_GET_SPEED_FACTOR,
  };
  static_assert(METHOD_GET_SPEED_FACTOR == 68);

  // Stored image offsets.
  static constexpr uint32_t ORDERS_OFFSET = 116;
  static constexpr uint32_t ORDER_COUNT_OFFSET = 120;
  static constexpr uint32_t GRAPH_OFFSET = 124;
  static constexpr uint32_t PATH_OFFSET = 128;
  static constexpr uint32_t CURRENT_ANIMATION_OFFSET = 140;
  static constexpr uint32_t SPEED_FACTOR_OFFSET = 144;
  static constexpr uint32_t PAUSED_ORDERS_OFFSET = 148;
  static constexpr uint32_t ENABLED_OFFSET = 149;
  static constexpr uint32_t IMAGE_SIZE = 152;

  // The defaults; a new pad becomes the gameplay's, observed by it.
  COMMON_AIBASED_ARCADE_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~COMMON_AIBASED_ARCADE_GAMEPLAY() override;

  // The references a stored image left as packed ids are resolved; a
  // gameplay loaded without a pad makes one; either way it observes it.
  void InstanciateReferences(int32_t value) override;

  // ---- GAMEPLAY_ABC ----
  void Update() override;
  // The base's, then a character switched on stands again.
  void SetActive(bool on) override;
  void OnInputEvent(int32_t, int32_t, int32_t) override {}

  // ---- orders ----
  void SetWayPointGraph(const COM_INSTANCE& graph) { m_graph = graph; }
  const COM_INSTANCE& GetWayPointGraph() const { return m_graph; }
  void WalkTo(const POINT3D& target) { AddMoveOrder(ORDER_WALK, target); }
  void RunTo(const POINT3D& target) { AddMoveOrder(ORDER_RUN, target); }
  // The order to the point where the animation data (M3D::ANIM_PC) starts;
  // false (warned, no order) for anything else.
  bool WalkToAnimationStart(const COM_INSTANCE& data);
  bool RunToAnimationStart(const COM_INSTANCE& data);
  // A new animation handle for the data (play flags B, C and D, A as
  // given, the repeat count, held when the count is 0), queued; false
  // (warned, no order) for a null reference.
  bool PlayAnimation(const COM_INSTANCE& data, int32_t repeatCount, bool flagA);
  void ClearOrders();
  void Pause() { m_ordersPaused = true; }
  void Resume() { m_ordersPaused = false; }
  // StopMoving(value) on the controlled character.
  void StopCharacter(float value);
  bool HasOrders() const { return !m_orders.empty(); }
  // Enabled again; the controlled character stands.
  void Enable();
  // The orders and the path go; the updates stop.
  void Disable();
  void SetSpeedFactor(float factor) { m_speedFactor = factor; }
  float GetSpeedFactor() const { return m_speedFactor; }

  // ---- the steps of an update ----
  // One frame of a move order towards target.
  void FollowPath(const POINT3D& target, bool run);
  // One frame of a play order.
  void PlayOrder(const COM_INSTANCE& animation);
  // The first order leaves the queue and the character is told to stop.
  void CompleteFirstOrder();

  // ---- state ----
  const std::deque<ORDER>& GetOrders() const { return m_orders; }
  const std::vector<VECTOR>& GetPath() const { return m_path; }
  const COM_INSTANCE& GetCurrentAnimation() const { return m_currentAnimation; }
  bool AreOrdersPaused() const { return m_ordersPaused; }
  bool IsEnabled() const { return m_enabled; }

  // The heading in degrees, in [-180, 180], of the forward axis (+z) turned
  // by rotation: positive about +y.
  static float GetFacingDegrees(const QUATERNION& rotation);
  // The start point of animation data (its root's translation before the
  // first key); false for a reference to anything else.
  static bool GetAnimationStart(const COM_INSTANCE& data, POINT3D& start);

  // ---- script side ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static COMMON_AIBASED_ARCADE_GAMEPLAY* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void AddMoveOrder(int32_t kind, const POINT3D& target);
  bool AddAnimationStartOrder(int32_t kind, const COM_INSTANCE& data, int32_t method);
  // The gameplay's pad (a new one when it has none) observed by it, once.
  void ObservePad();
  // Logs a failure of the first order, once per order and kind.
  void ReportOrderFailure(int32_t failure);

  enum ORDER_FAILURE : int32_t { FAILURE_NONE, FAILURE_NO_GRAPH, FAILURE_NO_PATH };

  std::deque<ORDER> m_orders;
  COM_INSTANCE m_graph;
  std::vector<VECTOR> m_path;
  COM_INSTANCE m_currentAnimation;
  float m_speedFactor = 1.0f;
  bool m_ordersPaused = false;
  bool m_enabled = true;
  // Run-time: the failure of the first order last logged.
  int32_t m_failureLogged = FAILURE_NONE;
};

}  // namespace VYN::SINT
