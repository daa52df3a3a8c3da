#pragma once
// SINT::SCRIPT_ENTITY_ABC (class id 4058, a container): the base of every
// object that level scripts place in a world (characters, props, cameras,
// zones, way points, lights, 3D interfaces, poly nodes, primitive sets).
//
// It ties the game object to one scene-graph node (M3D::NODE, class 2002),
// bound on demand from the stored node object id (only ids above 0 are
// bound that way: a run-time node, whose id is negative, stays held by the
// reference), and keeps what placed objects share: the ids of the world or
// area that owns it, a flag word (0x18 when new), a motion kit, the script
// animation it plays, its per-frame behaviours (at most one per kind), a
// mapped sound, a running blend-shape animation, a zone group and a
// per-platform exclusion mask.
//
// The global matrix write: a node's global matrix is set by copying it in,
// recomputing the local matrix from it, invalidating the descendants' global
// matrices, marking it valid and marking bounds dirty upwards
// (WriteGlobalMatrix).
//
// Life cycle: OnAddedToWorld links the node under the parent node or the
// world's root (an area's world root only while the area is active) and
// sets SEF_IN_WORLD; OnRemovedFromWorld unlinks it. Zone triggering goes to
// the serving world: the entity's world, else its area's world.
//
// Failures: position queries and changes without a node log a warning
// naming the entity and change nothing (a query answers (0, 0, 0)). Chunk
// readers decode the whole chunk before applying it; a chunk cut short, a
// matrix pair with no node to take it, a non-finite matrix or an engine
// entity of a class that is not a 3D-engine entity is refused with one
// warning naming the tag and version, and nothing changes. References that
// a stored image left as packed ids are resolved when the entity is
// instantiated.
//
// Chunks: "SENT_CHK" versions 1 to 7 and "MK_INFO" versions 1 and 2.
// Script methods 16 to 117 (ScriptEntityMethods.cpp); subclasses number
// theirs from 118.
//
// Stored image (32-bit layout): the movie playable (64 bytes), then node 64,
// animation node 68, motion kit 72, second motion kit 76, parent node 80,
// template node id 84, area id 92, world id 100, flags 108, base animation
// speed 112, speed animation node 116, motion-kit data id 120, node object
// id 128, zone group 132, script animation 136, lower camera height 140,
// upper camera height 144, exclusion mask 148 (byte), sound 152, sound
// factor 156, blend-shape animation 160 (run-time pointer, stored as 0),
// behaviours 164 (the vector's allocator word, then {begin, end, capacity}
// at 168); 180 bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/NodeHeadingMemo.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct ANGLE3D;
struct MATRIX;
namespace KCORE {
class AABB;
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace KCOM {
class CLASS_DESCRIPTOR;
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM
namespace M3D {
class ENTITY_BEHAVIOR_ABC;
class NODE;
}  // namespace M3D

namespace SINT {

class AREA;
class SCRIPT_ENTITY_BEHAVIOR_ABC;
class SCRIPT_SOUND;
class WORLD;

// The flag word (bits not named here belong to CHARACTER).
enum SCRIPT_ENTITY_FLAGS : uint32_t {
  SEF_IN_WORLD = 0x1,
  SEF_SCRIPT_TIMED_ANIM = 0x2,
  SEF_PRIVATE_NODE = 0x4,
  SEF_DRIVES_CAMERA_ZONES = 0x8,
  SEF_GAMEPLAY_CONTROLLED = 0x10,
  SEF_TRIGGERS_ZONES = 0x40,
  SEF_TURN_TO_ORIENTING = 0x80,
  SEF_GO_TO_STOPPING = 0x100,
  SEF_GO_TO_WALKING = 0x200,
  SEF_UNAVAILABLE = 0x8000,
  SEF_NO_REZONE = 0x20000,
};

// GetScriptEntityKind's answers.
enum SCRIPT_ENTITY_KIND : int32_t {
  SEK_OTHER = -1,
  SEK_CAMERA = 0,
  SEK_CHARACTER = 1,
  SEK_SCRIPT_OBJECT = 2,
  SEK_INTERFACE_3D = 3,
  SEK_LIGHT = 4,
  SEK_PRIMITIVE_SET = 5,
  SEK_CAMERA_ICON = 7,
};

class SCRIPT_ENTITY_ABC : public MOVIE_PLAYABLE_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4058;
  static constexpr int32_t NODE_CLASS_ID = 2002;
  static constexpr int32_t HUMAN_MOTION_KIT_CLASS_ID = 4110;
  static constexpr int32_t MOTION_KIT_DATA_CLASS_ID = 4120;
  static constexpr uint32_t INITIAL_FLAGS = SEF_DRIVES_CAMERA_ZONES | SEF_GAMEPLAY_CONTROLLED;
  static constexpr int32_t FIRST_OWN_METHOD = 118;
  // Node flags the entity writes.
  static constexpr uint32_t NODE_FOLLOWS_ZONES = 0x100;
  static constexpr uint32_t NODE_KEEP_CHILDREN = 0x200;
  static constexpr uint32_t NODE_REZONE_AT_UPDATE = 0x400000;
  static constexpr float ZONE_TEST_MARGIN = 10.0f;
  static constexpr float MIN_SOUND_FACTOR = 0.00001f;
  static constexpr int32_t DEFAULT_BLEND_LENGTH = 15;

  // Stored image offsets.
  static constexpr uint32_t NODE_OFFSET = 64;
  static constexpr uint32_t ANIM_NODE_OFFSET = 68;
  static constexpr uint32_t MOTION_KIT_OFFSET = 72;
  static constexpr uint32_t SECOND_MOTION_KIT_OFFSET = 76;
  static constexpr uint32_t PARENT_NODE_OFFSET = 80;
  static constexpr uint32_t TEMPLATE_NODE_ID_OFFSET = 84;
  static constexpr uint32_t AREA_ID_OFFSET = 92;
  static constexpr uint32_t WORLD_ID_OFFSET = 100;
  static constexpr uint32_t FLAGS_OFFSET = 108;
  static constexpr uint32_t BASE_SPEED_OFFSET = 112;
  static constexpr uint32_t SPEED_ANIM_NODE_OFFSET = 116;
  static constexpr uint32_t MOTION_KIT_DATA_ID_OFFSET = 120;
  static constexpr uint32_t NODE_OBJECT_ID_OFFSET = 128;
  static constexpr uint32_t ZONE_GROUP_OFFSET = 132;
  static constexpr uint32_t SCRIPT_ANIM_OFFSET = 136;
  static constexpr uint32_t LOWER_CAMERA_HEIGHT_OFFSET = 140;
  static constexpr uint32_t UPPER_CAMERA_HEIGHT_OFFSET = 144;
  static constexpr uint32_t EXCLUSION_MASK_OFFSET = 148;
  static constexpr uint32_t SOUND_OFFSET = 152;
  static constexpr uint32_t SOUND_FACTOR_OFFSET = 156;
  static constexpr uint32_t BLEND_SHAPE_ANIM_OFFSET = 160;
  static constexpr uint32_t BEHAVIOURS_OFFSET = 168;
  static constexpr uint32_t IMAGE_SIZE = 180;

  enum METHOD : int32_t {
    METHOD_GET_NODE = 16,
    METHOD_SET_GLOBAL_POSITION_XYZ,
    METHOD_GET_GLOBAL_POSITION,
    METHOD_SET_GLOBAL_ROTATION,
    METHOD_SET_GLOBAL_ROTATION_ANGLES,
    METHOD_SET_GLOBAL_ROTATION_DEGREES,
    METHOD_GET_GLOBAL_ROTATION_ANGLES,
    METHOD_ROTATE_BY_ANGLES,
    METHOD_SET_ANIMATION,
    METHOD_PLAY_ANIMATION,
    METHOD_REPLAY_ANIMATION,
    METHOD_PLAY_ANIMATION_WITH_BLEND,
    METHOD_STOP_ANIMATION,
    METHOD_GET_ANIMATION,
    METHOD_MOVE_LOCAL,
    METHOD_SET_SCRIPT_TIMED_ANIMATION,
    METHOD_SET_ANIMATION_NODE_VALUE,
    METHOD_SET_ANIMATION_TIME,
    METHOD_IS_ANIMATION_PLAYING,
    METHOD_SET_ZONE_TRIGGERING_FLAG,
    METHOD_IS_TRIGGERING_ZONES,
    METHOD_SET_PLACEMENT_DEGREES,
    METHOD_PLACE_AT_ANIMATION_ROOT,
    METHOD_COPY_PLACEMENT_OF,
    METHOD_PAUSE_ANIMATION,
    METHOD_RESUME_ANIMATION,
    METHOD_SET_ANIMATION_SPEED_FACTOR,
    METHOD_MOVE_TO_ADDRESS,
    METHOD_GO_TO_ADDRESS,
    METHOD_GO_TO_ADDRESS_AT_SPEED,
    METHOD_PLAY_ANIMATION_DATA,
    METHOD_GET_CURRENT_ANIM_NODE,
    METHOD_ATTACH_CHILD_ENTITY,
    METHOD_REMOVE_CHILD_ENTITY,
    METHOD_DETACH_CHILD_ENTITY_KEEP_GLOBAL,
    METHOD_SET_DRIVES_CAMERA_ZONES,
    METHOD_LOOK_AT_ENTITY,
    METHOD_SET_MOTION_KIT,
    METHOD_GET_MOTION_KIT,
    METHOD_REQUEST_MOTION,
    METHOD_STOP_MOVING,
    METHOD_WALK,
    METHOD_RUN,
    METHOD_ORIENT,
    METHOD_STEP,
    METHOD_SET_GAMEPLAY_CONTROLLED,
    METHOD_SET_TRIGGERS_ZONES,
    METHOD_SET_MOTION_KIT_DATA,
    METHOD_GET_MOTION_KIT_DATA,
    METHOD_HAS_MOTION_KIT_DATA,
    METHOD_RELEASE_MOTION_KIT,
    METHOD_DRIVES_CAMERA_ZONES,
    METHOD_IS_GAMEPLAY_CONTROLLED,
    METHOD_TURN_TOWARDS_ENTITY,
    METHOD_TURN_TOWARDS_ENTITY2,
    METHOD_TURN_TOWARDS_ADDRESS,
    METHOD_TURN_TO_ENTITY,
    METHOD_TURN_TO_ENTITY2,
    METHOD_TURN_TO_ADDRESS,
    METHOD_IS_TURNING_TO,
    METHOD_IS_GOING_TO,
    METHOD_CREATE_NODE,
    METHOD_ALLOW_MOTION_ATTITUDES,
    METHOD_GET_ANIMATION_TIME,
    METHOD_GET_GLOBAL_ROTATION,
    METHOD_CLONE_NODE_OF_ENTITY,
    METHOD_SET_SECOND_MOTION_KIT,
    METHOD_IS_STANDING,
    METHOD_IS_WALKING,
    METHOD_IS_RUNNING,
    METHOD_IS_WALKING_BACKWARD,
    METHOD_IS_IN_STAND_ATTITUDE,
    METHOD_REMOVE_FROM_WORLD,
    METHOD_ADD_TO_WORLD,
    METHOD_STOP_GO_TO,
    METHOD_STOP_TURN_TO,
    METHOD_SET_SOUND,
    METHOD_PLAY_SOUND,
    METHOD_STOP_SOUND,
    METHOD_GET_HUMAN_MOTION_KIT,
    METHOD_SET_PARENT_NODE,
    METHOD_GET_SOUND_DATA,
    METHOD_IS_SOUND_PLAYING,
    METHOD_RETRIGGER_ZONES,
    METHOD_SET_ZONE_GROUP,
    METHOD_PAUSE_SOUND,
    METHOD_RESUME_SOUND,
    METHOD_SET_AUTO_REZONE,
    METHOD_PLAY_BLEND_SHAPE,
    METHOD_PLAY_STREAMED_BLEND_SHAPE,
    METHOD_STOP_BLEND_SHAPE_ANIM,
    METHOD_IS_BLEND_SHAPE_ANIM_FINISHED,
    METHOD_HAS_BLEND_SHAPE_CONTROLLER,
    METHOD_RESET_TO_STAND,
    METHOD_FORCE_ANIM_UPDATE,
    METHOD_SET_PRIVATE_NODE,
    METHOD_HAS_PRIVATE_NODE,
    METHOD_RETEST_ZONES,
    METHOD_CLEAR_MOTION_KIT,
    METHOD_IS_MOTION_ATTITUDES_ALLOWED,
    METHOD_IS_IN_WORLD,
    METHOD_SET_GLOBAL_POSITION,
  };
  static_assert(METHOD_SET_GLOBAL_POSITION == 117);

  SCRIPT_ENTITY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Every field of the source; references shared, the behaviour list copied
  // element by element.
  SCRIPT_ENTITY_ABC(const SCRIPT_ENTITY_ABC& other);
  // Assigning the script-entity part does nothing (subclasses copy theirs).
  SCRIPT_ENTITY_ABC& operator=(const SCRIPT_ENTITY_ABC& other) { return *this; }
  // Unload, then the rest of the references.
  ~SCRIPT_ENTITY_ABC() override;

  // ---- communicator ----
  // Empties the child list, turns the packed ids an image left into
  // references and sets node flag 0x100 on a loaded databank node.
  void InstanciateReferences(int32_t value) override;
  // Unload, unless further in-memory instances of the object follow.
  void ReleaseReferences() override;
  // A script entity saves nothing unless its subclass does.
  void SaveState(const VYN_STRING& section, int32_t key) override {}
  void LoadState(const VYN_STRING& section, int32_t key) override {}

  // ---- movie playable ----
  // Takes the source's placement (a run-time node: its global matrix; a
  // stored node: shared), its script-timed flag and a copy of its script
  // animation.
  void CopyFrom(MOVIE_PLAYABLE_ABC* source) override;
  void MovieActivate() override { ActivateNode(); }
  bool IsScriptEntity() override { return true; }
  bool HasNode() override { return true; }
  // The node (loaded on demand), bound first; null without one.
  M3D::NODE* GetNode() override;

  // ---- virtual operations of the entity, in slot order ----
  virtual void OnNodeCloned(const COM_INSTANCE& source) {}
  virtual void SetGlobalRotation(const QUATERNION& rotation);
  virtual void OnSceneEnter() {}
  virtual void OnSceneLeave() {}
  // The box of the entity whose node is `node` (GetNode, null when it has
  // none): the empty box extended by the node's global position and
  // inflated by 10 on every axis. The zone pass, which has the node
  // already, asks here; classes with boxes of their own answer here.
  virtual void ZoneTestBoxOf(M3D::NODE* node, KCORE::AABB& box);
  virtual bool IsPortalObject() { return false; }
  virtual void OnNodeAttached() {}
  virtual void OnNodeDetached() {}
  virtual void SetAnimation(const COM_INSTANCE& animation);
  virtual void StartAnimation();
  virtual void PlayAnimation(const COM_INSTANCE& animation, int32_t blendLength);
  virtual void StopAnimation();
  virtual void PauseAnimation();
  virtual void ResumeAnimation();
  virtual void SetAnimationSpeedFactor(float factor);
  virtual void SetAnimationTime(float time);
  // Readies the entity for an animation timed from outside: binds its node
  // and gives the node its animation container when it has none (nothing
  // without a node).
  virtual void PrepareAnimation();
  // The private clone (once) when SEF_PRIVATE_NODE is set, then node flag
  // 0x200.
  virtual void ActivateNode();
  // readContext: the read context of the load, or null.
  virtual void LoadResources(void* readContext, bool now) {}
  virtual void DeactivateNode() {}
  virtual bool AreResourcesLoaded() { return true; }
  virtual bool IsScriptZone() { return false; }
  virtual void OnEnterWorld() {}
  virtual void OnLeaveWorld() {}
  virtual int32_t GetScriptEntityKind() { return SEK_OTHER; }
  // Erases the children; the motion-kit data becomes the only child.
  virtual void RebuildChildren();
  // A new run-time node (flag 0x100) becomes the entity's node.
  virtual void CreateNode();

  // ---- node binding ----
  // The node reference, bound from (2002, node object id) first when it is
  // empty and the id is above 0.
  const COM_INSTANCE& GetNodeHandle();
  // A count that moves whenever some script entity's node reference, or the
  // entity set on its node, may have changed (entities made, copied and
  // destroyed included): what was
  // read through the entities' node references still holds while it stays.
  static uint64_t GetNodeBindingEpoch() { return s_nodeBindings; }
  // ZoneTestBoxOf the entity's node.
  void GetZoneTestBox(KCORE::AABB& box) { ZoneTestBoxOf(GetNode(), box); }
  // The node when its handle is already loaded, without loading it.
  M3D::NODE* GetLoadedNode() const;
  void SetNodeReference(const COM_INSTANCE& node);
  void BindNode(const COM_INSTANCE& node, bool rezone);
  void CloneNodeFrom(const COM_INSTANCE& templateNode);
  bool HasTemplateNode() const;
  bool NodeHasFather();
  // CreateNode, then a new run-time instance of the 3D-engine entity class
  // becomes the node's entity.
  void CreateNodeWithEntity(KCOM::COMMUNICATOR_DESCRIPTOR* entityClass);
  // The node's entity reference (empty without a node).
  COM_INSTANCE GetEntityHandle();
  void SetEntityHandle(const COM_INSTANCE& entity);
  // Links a loaded, fatherless node under the given node with re-zoning.
  void AttachNodeTo(const COM_INSTANCE& parent);
  const COM_INSTANCE& GetParentNode() const { return m_parentNode; }
  void SetParentNode(const COM_INSTANCE& node) { m_parentNode = node; }
  int32_t GetNodeObjectId() const { return m_nodeObjectId; }
  void SetNodeObjectId(int32_t id) { m_nodeObjectId = id; }
  const COM_ID& GetTemplateNodeId() const { return m_templateNodeId; }
  void ClearTemplateNodeId() { m_templateNodeId = COM_ID(); }
  // Whether a node reference is held (nothing is bound or loaded).
  bool HasNodeReference() const { return !m_node.IsNull(); }

  // ---- placement ----
  POINT3D GetGlobalPosition();
  // GetGlobalPosition of the node given (GetNode's or one already found).
  POINT3D GlobalPositionOf(M3D::NODE* node) const;
  void SetGlobalPosition(const POINT3D& position);
  void SetGlobalPositionXYZ(float x, float y, float z);
  QUATERNION GetGlobalRotation();
  // Logs that the operation (a script's or the data's request) needs a node
  // the entity does not have.
  void WarnNoNode(const char* operation) const;
  // The global matrix write on the bound node (nothing without one).
  void WriteGlobalMatrix(const MATRIX& matrix);
  static void WriteGlobalMatrix(M3D::NODE& node, const MATRIX& matrix);

  // ---- world and area ----
  void OnAddedToWorld();
  void OnRemovedFromWorld();
  WORLD* GetWorld();
  // The area object (loaded on demand), or an empty reference.
  COM_INSTANCE GetArea();
  bool HasWorld() const;
  bool HasArea() const;
  const COM_ID& GetWorldId() const { return m_worldId; }
  void SetWorldId(const COM_ID& id) { m_worldId = id; }
  const COM_ID& GetAreaId() const { return m_areaId; }
  void SetAreaId(const COM_ID& id) { m_areaId = id; }
  // The entity's world, else its area's world, else null.
  WORLD* GetServingWorld();

  // ---- flags and availability ----
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
  bool IsInWorld() const { return HasFlag(SEF_IN_WORLD); }
  bool IsAvailable() const { return !HasFlag(SEF_UNAVAILABLE); }
  void SetUnavailable() { SetFlag(SEF_UNAVAILABLE, true); }
  void SetExcludedOnPlatform(int32_t platform, bool excluded);
  bool IsExcludedOnPlatform(int32_t platform) const;
  void SetExclusionMask(uint8_t mask) { m_exclusionMask = mask; }
  uint8_t GetExclusionMask() const { return m_exclusionMask; }
  bool IsTurnToOrienting() const { return HasFlag(SEF_TURN_TO_ORIENTING); }
  void SetTurnToOrienting(bool on) { SetFlag(SEF_TURN_TO_ORIENTING, on); }
  bool IsGoToStopping() const { return HasFlag(SEF_GO_TO_STOPPING); }
  void SetGoToStopping(bool on) { SetFlag(SEF_GO_TO_STOPPING, on); }
  bool IsGoToWalking() const { return HasFlag(SEF_GO_TO_WALKING); }
  void SetGoToWalking(bool on) { SetFlag(SEF_GO_TO_WALKING, on); }
  int32_t GetZoneGroup() const { return m_zoneGroup; }
  void SetZoneGroup(int32_t group) { m_zoneGroup = group; }
  // Where the zone passes keep the node's global heading between passes.
  M3D::NODE_HEADING_MEMO& GetZoneHeadingMemo() { return m_zoneHeading; }
  float GetLowerCameraHeight() const { return m_lowerCameraHeight; }
  float GetUpperCameraHeight() const { return m_upperCameraHeight; }
  void SetCameraHeights(float lower, float upper) {
    m_lowerCameraHeight = lower;
    m_upperCameraHeight = upper;
  }

  // ---- zone triggering ----
  void RegisterZoneTriggering();
  void UnregisterZoneTriggering();
  void SetZoneTriggeringFlag(bool on);
  void SetTriggersZones(bool on);
  void RetriggerZones();
  // Method 113: the serving world tests the entity at once.
  void RetestZones();

  // ---- loading, unloading, copies ----
  void Unload();
  void ReleaseHandles();
  // Hands the whole state to another in-memory instance of the object.
  void CopyTo(SCRIPT_ENTITY_ABC& target);

  // ---- animation (ScriptEntityAnimRequests.cpp) ----
  COM_INSTANCE GetCurrentAnimNode();
  COM_INSTANCE GetCurrentAnim();
  float GetAnimationTime();
  void StopAllAnimations();
  void ClearMotionRequestFlag();
  void ForceAnimUpdate();
  void SetAnimationNodeValue(float value);
  const COM_INSTANCE& GetAnimNode() const { return m_animNode; }
  void SetAnimNode(const COM_INSTANCE& node) { m_animNode = node; }
  const COM_INSTANCE& GetScriptAnimation() const { return m_scriptAnimation; }
  void SetScriptAnimation(const COM_INSTANCE& animation) { m_scriptAnimation = animation; }
  float GetBaseAnimationSpeed() const { return m_baseAnimationSpeed; }
  const COM_INSTANCE& GetSpeedAnimNode() const { return m_speedAnimNode; }

  // ---- blend-shape animation (ScriptEntityAnimRequests.cpp) ----
  void PlayBlendShapeAnim(const COM_INSTANCE& data, uint8_t kind, float p1, float p2, float p3, float p4, int32_t p5,
                          int32_t p6);
  void StopBlendShapeAnim(int32_t key);
  bool IsBlendShapeAnimFinished();
  M3D::ENTITY_BEHAVIOR_ABC* GetBlendShapeAnim() const { return m_blendShapeAnim; }

  // ---- motion kit (ScriptEntityAnimRequests.cpp) ----
  void CreateMotionKit();
  void SetMotionKit(const COM_INSTANCE& kit);
  void SetSecondMotionKit(const COM_INSTANCE& kit);
  const COM_INSTANCE& GetMotionKit() const { return m_motionKit; }
  // The second kit, resolved (loaded on demand); empty when none.
  COM_INSTANCE GetSecondMotionKit();
  void ReleaseMotionKit();
  void ClearMotionKit();
  void RestoreMotionKitTransform();
  void AllowMotionAttitudes(bool allowed);
  bool IsMotionAttitudesAllowed();
  // The kit is a human motion kit (class 4110).
  bool HasHumanMotionKit() const;
  bool HasMotionKitData() const;
  const COM_ID& GetMotionKitDataId() const { return m_motionKitDataId; }
  void SetMotionKitDataId(const COM_ID& id) { m_motionKitDataId = id; }
  COM_INSTANCE GetMotionKitDataHandle() const;

  // ---- locomotion requests (ScriptEntityAnimRequests.cpp) ----
  void ResetToStand();
  bool StopMoving(float value);
  bool Walk(float direction);
  bool Run(float direction);
  bool Orient(float angle);
  bool OrientOnStairs(float angle);
  bool Step(float value);
  bool WalkUpstairs(float value);
  bool WalkDownstairs(float value);

  // ---- attitude tests (ScriptEntityAnimRequests.cpp) ----
  bool IsInAttitude(int32_t code);
  bool IsStanding();
  bool IsWalking();
  bool IsRunning();
  bool IsOnStairs();
  bool IsTurning();
  bool IsOrienting();
  bool IsOrientingOnStairs();
  bool IsWalkingBackward();
  bool IsInStandAttitude();

  // ---- placement by address (ScriptEntityAnimRequests.cpp) ----
  void MoveToAddress(const COM_INSTANCE& address);

  // ---- script-method operations (ScriptEntityMethods.cpp) ----
  void SetGlobalRotationAngles(const ANGLE3D& angles);
  void SetGlobalRotationDegrees(float x, float y, float z);
  ANGLE3D GetGlobalRotationAngles();
  void RotateByAngles(const ANGLE3D& angles);
  void MoveLocal(const VECTOR& v);
  bool IsAnimationPlaying();
  void SetPlacementDegrees(float x, float y, float z, float ax, float ay, float az);
  void PlaceAtAnimationRoot(const COM_INSTANCE& animation);
  void CopyPlacementOf(const COM_INSTANCE& entity);
  void PlayAnimationData(const COM_INSTANCE& animation, int32_t repeatCount, bool a, bool b, bool c, bool d);
  void AttachChildEntity(const COM_INSTANCE& entity);
  void RemoveChildEntity(const COM_INSTANCE& entity);
  void DetachChildEntityKeepGlobal(const COM_INSTANCE& entity);
  void LookAtEntity(const COM_INSTANCE& entity);
  void TurnTowardsEntity(const COM_INSTANCE& entity);
  void TurnTowardsAddress(const COM_INSTANCE& address);
  void CloneNodeOfEntity(const COM_INSTANCE& entity);
  void SetMotionKitData(const COM_INSTANCE& data);
  void SetSound(const COM_INSTANCE& soundData, float factor);
  void PlaySound(bool endless);
  void StopSound();
  void PauseSound();
  void ResumeSound();
  bool IsSoundPlaying();
  COM_INSTANCE GetSoundData();
  const COM_INSTANCE& GetSound() const { return m_sound; }
  float GetSoundFactor() const { return m_soundFactor; }
  void SetAutoRezone(bool on);
  bool HasBlendShapeController();
  // Script methods 16 to 117 on the object: arguments in the object model's
  // packing, the result written only where the method has one.
  void CallMethod(int32_t number, const void* arguments, void* result);
  // Registers methods 16 to 117 on the class's descriptor.
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  // The arguments and results of methods 16 to 117, in number order.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // ---- behaviours ----
  // The behaviour of the kind, created (kinds 1 to 4) when missing; null for
  // other kinds or when none can be made.
  SCRIPT_ENTITY_BEHAVIOR_ABC* GetBehaviour(int32_t kind);
  int32_t GetBehaviourCount() const { return static_cast<int32_t>(m_behaviours.size()); }
  SCRIPT_ENTITY_BEHAVIOR_ABC* GetBehaviourAt(int32_t index);
  const COM_INSTANCE& GetBehaviourSlot(int32_t index) const { return m_behaviours[static_cast<size_t>(index)]; }
  // Every enabled behaviour, last to first.
  void UpdateBehaviours();
  // Any behaviour still enabled.
  bool HasEnabledBehaviour();
  void TurnToEntity(const COM_INSTANCE& entity);
  void TurnToAddress(const COM_INSTANCE& address);
  void GoToAddress(const COM_INSTANCE& address, float speedFactor);
  void StopGoTo();
  void StopTurnTo();
  bool IsTurningTo();
  bool IsGoingTo();
  void SetComputeSpeed(bool on);
  bool IsComputingSpeed();
  float GetComputedSpeed();
  VECTOR GetComputedVelocity();

  // ---- chunks ----
  static void ReadEntityChunk1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntityChunk2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntityChunk3(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntityChunk4(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntityChunk5(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntityChunk6(KCORE::IO_STREAM* stream, void* instance);
  static void ReadEntityChunk7(KCORE::IO_STREAM* stream, void* instance);
  static void ReadMotionKitInfo1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadMotionKitInfo2(KCORE::IO_STREAM* stream, void* instance);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // The entity a reference names (loaded on demand), or null for an empty
  // reference or an object of another class.
  static SCRIPT_ENTITY_ABC* From(const COM_INSTANCE& reference);

 private:
  static inline uint64_t s_nodeBindings = 0;
  friend struct SCRIPT_ENTITY_CHUNK;
  void RemoveMappedSounds();
  // The entity's own copy of the source's script animation (an ANIM, or an
  // ANIM_COMB for a combination), assigned from it.
  void CopyScriptAnimationOf(SCRIPT_ENTITY_ABC& source);

  COM_INSTANCE m_node;
  COM_INSTANCE m_animNode;
  COM_INSTANCE m_motionKit;
  COM_INSTANCE m_secondMotionKit;
  COM_INSTANCE m_parentNode;
  COM_ID m_templateNodeId;
  COM_ID m_areaId;
  COM_ID m_worldId;
  uint32_t m_flags = INITIAL_FLAGS;
  float m_baseAnimationSpeed = 0.0f;
  COM_INSTANCE m_speedAnimNode;
  COM_ID m_motionKitDataId;
  int32_t m_nodeObjectId = -1;
  int32_t m_zoneGroup = 1;
  COM_INSTANCE m_scriptAnimation;
  float m_lowerCameraHeight = 100.0f;
  float m_upperCameraHeight = 180.0f;
  uint8_t m_exclusionMask = 0;
  COM_INSTANCE m_sound;
  float m_soundFactor = 1.0f;
  M3D::ENTITY_BEHAVIOR_ABC* m_blendShapeAnim = nullptr;
  std::vector<COM_INSTANCE> m_behaviours;
  // Run-time only: the innermost walk of the behaviours in progress
  // (UpdateBehaviours keeps each on its stack, linked to the one it runs
  // in). The behaviours let go meanwhile are held by the outermost walk
  // until it ends, so that a behaviour that unloads its entity finishes its
  // own update; an entity destroyed meanwhile marks its walks, which then
  // end without touching it.
  struct BEHAVIOUR_WALK {
    BEHAVIOUR_WALK* outer = nullptr;
    bool entityGone = false;
    std::vector<COM_INSTANCE> released;
  };
  BEHAVIOUR_WALK* m_behaviourWalk = nullptr;
  // Run-time only.
  M3D::NODE_HEADING_MEMO m_zoneHeading;
  // The last box ZoneTestBoxOf made and the position it made it from (bit
  // for bit; run-time only).
  struct ZONE_BOX_MEMO {
    VECTOR position;
    KCORE::AABB box;
    bool known = false;
  };
  ZONE_BOX_MEMO m_zoneBox;
};

}  // namespace SINT
}  // namespace VYN
