#pragma once
// SINT::CHARACTER (class id 4006, a container): the script entity of a
// person of the story. Its node is a skeleton node (M3D::SKL_NODE) whose
// skeleton is not stored with it: activating the node builds the skeleton
// from the character's catalog (KCOM::CATALOG, class 3: its first node whose
// entity is a skeleton is the source, its first skin dresses it unless a
// skin was set meanwhile) and keeps the node's global matrix across the
// build; deactivating tears it down again.
//
// Beside the skeleton it owns an embedded collision entity, references two
// bone cameras (script cameras riding bones 38 and 34), a dialogue, a watch
// (look-at) animation, the node of its last mix animation, a marker model
// and a vapour offset. Watch, mix, vapour, clothes and dialogue objects are
// reached through CHARACTER_MOTION_LINK (CharacterMotionLink.h).
//
// Source files: Character.cpp (life cycle, resources, skeleton, world
// entry and exit, hand-over to a copy, registration and stored image),
// CharacterChunks.cpp ("CHAR" 1 and 2, the saved state), CharacterMethods.cpp
// (script methods 118 to 210), CharacterBones.cpp (bones, attachments, bone
// cameras, auxiliary node, materials, skeleton options), CharacterWatch.cpp
// (watch, mixing, blend shapes, vapour, marker, dynamic lighting),
// CharacterCollision.cpp (the collision entity's switches and queries),
// CharacterLinks.cpp (the world's link operations for characters),
// CharacterViewerLink.cpp (the debug viewer's run-time character).
//
// Failures the data or a script can cause (no catalog, no skin, no skeleton
// node in the catalog, a damaged chunk or saved state) are warnings naming
// the character; nothing is built or changed. Main thread only.
//
// Stored image (32-bit layout): the script entity (180 bytes), then skeleton
// source 180, skin 184, skin id 188, linked object 192, linked object id
// 196, skin pending 200, watch prepared 201, mixing enabled 202, spare A
// 204, dialogue 208, spare B 212, spare C 216, watch animation 220, mix
// animation node 224, first bone camera 228, second bone camera 232, spare
// list 236 (the vector's allocator word, then {begin, end, capacity} at
// 240), collision entity 256 (640 bytes, its own layout), saved dynamic-lit
// state 896, marker height 900, marker entity 904, marker node 908, vapour
// offset 912; 976 bytes.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {
class COLLISION_NOTIFIER;
class NODE;
class SKELETON;
class SKL_NODE;
}  // namespace M3D

namespace SINT {

// The character's bits of the script entity's flag word.
enum CHARACTER_FLAGS : uint32_t {
  SEF_DYNAMIC_LIT = 0x2000,
  SEF_MARKER_SHOWN = 0x4000,
  SEF_SKELETON_BUILT = 0x10000,
};

class CHARACTER : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4006;
  static constexpr int32_t CATALOG_CLASS_ID = 3;
  static constexpr int32_t NODE_CLASS_ID = 2002;
  static constexpr int32_t SKIN_CLASS_ID = 2012;
  static constexpr int32_t SKELETON_ENTITY_KIND = 6;
  static constexpr int32_t SLOT_COUNT = 23;
  static constexpr int32_t FIRST_CAMERA_BONE = 38;
  static constexpr int32_t SECOND_CAMERA_BONE = 34;
  static constexpr int32_t BONE_CAMERA_ZONE_GROUP = 2;
  static constexpr int32_t VAPOUR_BONE = 4;
  static constexpr int32_t VAPOUR_BEHAVIOUR_KIND = 4;
  static constexpr float FRAMES_PER_SECOND = 30.0f;
  static constexpr float MARKER_DEPTH = 5.0f;
  // The collision entity's values at construction and loading, and once a
  // gameplay switches collision on.
  static constexpr int32_t COLLISION_PARAM_LOADED = 5;
  static constexpr int32_t COLLISION_MODE_LOADED = 2;
  static constexpr int32_t COLLISION_FLAG_LOADED = 0;
  static constexpr int32_t COLLISION_PARAM_ENABLED = 15;
  static constexpr int32_t COLLISION_MODE_ENABLED = 1;
  static constexpr int32_t COLLISION_FLAG_ENABLED = 1;
  static constexpr uint32_t MESH_ATTACHED_FLAG = 0x20000;

  // Stored image offsets.
  static constexpr uint32_t SKELETON_SOURCE_OFFSET = 180;
  static constexpr uint32_t SKIN_OFFSET = 184;
  static constexpr uint32_t SKIN_ID_OFFSET = 188;
  static constexpr uint32_t LINKED_OBJECT_OFFSET = 192;
  static constexpr uint32_t LINKED_OBJECT_ID_OFFSET = 196;
  static constexpr uint32_t SKIN_PENDING_OFFSET = 200;
  static constexpr uint32_t WATCH_PREPARED_OFFSET = 201;
  static constexpr uint32_t MIXING_ENABLED_OFFSET = 202;
  static constexpr uint32_t SPARE_A_OFFSET = 204;
  static constexpr uint32_t DIALOG_OFFSET = 208;
  static constexpr uint32_t SPARE_B_OFFSET = 212;
  static constexpr uint32_t SPARE_C_OFFSET = 216;
  static constexpr uint32_t WATCH_ANIM_OFFSET = 220;
  static constexpr uint32_t MIX_ANIM_NODE_OFFSET = 224;
  static constexpr uint32_t FIRST_BONE_CAMERA_OFFSET = 228;
  static constexpr uint32_t SECOND_BONE_CAMERA_OFFSET = 232;
  static constexpr uint32_t SPARE_LIST_OFFSET = 240;
  static constexpr uint32_t COLLISION_ENTITY_OFFSET = 256;
  static constexpr uint32_t SAVED_DYNAMIC_LIT_OFFSET = 896;
  static constexpr uint32_t MARKER_HEIGHT_OFFSET = 900;
  static constexpr uint32_t MARKER_ENTITY_OFFSET = 904;
  static constexpr uint32_t MARKER_NODE_OFFSET = 908;
  static constexpr uint32_t VAPOUR_OFFSET_OFFSET = 912;
  static constexpr uint32_t IMAGE_SIZE = 976;

  enum METHOD : int32_t {
    METHOD_ACTIVATE_NODE = 118,
    METHOD_LOAD_RESOURCES,
    METHOD_GET_LINKED_OBJECT,
    METHOD_GET_SKIN,
    METHOD_SET_LINKED_OBJECT,
    METHOD_SET_SKIN,
    METHOD_SET_DIALOG,
    METHOD_EMPTY_125,
    METHOD_CHECK_SKELETON_BUILT,
    METHOD_SET_WATCH_TARGET,
    METHOD_SET_BLEND_SHAPE_PERIODIC_BLINK,
    METHOD_GET_SKELETON_SLOT_NODE,
    METHOD_GET_SKELETON_SLOT_BONE_INDEX,
    METHOD_GET_MATERIAL_COUNT,
    METHOD_GET_MATERIAL,
    METHOD_SET_MATERIAL,
    METHOD_REPLACE_MATERIAL,
    METHOD_EMPTY_135,
    METHOD_GET_SLOT_BONE_ANIM_POSITION,
    METHOD_GET_SLOT_BONE_POSITION,
    METHOD_GET_SLOT_BONE_OFFSET_POSITION,
    METHOD_GET_SLOT_BONE_ANIM_ROTATION,
    METHOD_GET_BONE_ROTATION,
    METHOD_GET_SLOT_BONE_OFFSET_ROTATION,
    METHOD_SET_SLOT_BONE_ANIM_POSITION,
    METHOD_SET_SLOT_BONE_OFFSET_POSITION,
    METHOD_SET_SLOT_BONE_ANIM_ROTATION,
    METHOD_SET_SLOT_BONE_OFFSET_ROTATION,
    METHOD_SET_BLEND_SHAPE_WEIGHT,
    METHOD_SET_BLEND_SHAPE_WEIGHT_FOR_KEY,
    METHOD_SET_WATCH_STATE,
    METHOD_SET_WATCH_TARGET_POSITION,
    METHOD_RESET_WATCH_ANIMATION,
    METHOD_PLAY_MIX_ANIMATION_ON_SLOTS,
    METHOD_PLAY_MIX_ANIMATION_ON_BONES,
    METHOD_SET_ANIMATION_MIXING,
    METHOD_SET_MIX_ANIMATION_TIME,
    METHOD_ATTACH_TO_BONE,
    METHOD_ATTACH_TO_BONE_RAW,
    METHOD_SET_WATCH_ANGLES,
    METHOD_SET_WATCH_ROTATION,
    METHOD_SET_BLEND_SHAPE_BLINK,
    METHOD_SET_COLLISION_ACTIVE,
    METHOD_SET_COLLISION_ENTITY_ACTIVE,
    METHOD_IS_REGISTERED_FOR_COLLISION,
    METHOD_ATTACH_ENTITY_TO_BONE,
    METHOD_SET_BONE_ANIM_ROTATION,
    METHOD_SET_BONE_OFFSET_ROTATION,
    METHOD_SET_AUXILIARY_NODE_ENABLED,
    METHOD_IS_AUXILIARY_NODE_ENABLED,
    METHOD_SET_AUXILIARY_ENTITY,
    METHOD_CREATE_AUXILIARY_NODE,
    METHOD_SET_AUXILIARY_NODE_HEIGHT,
    METHOD_GET_AUXILIARY_NODE_HEIGHT,
    METHOD_SET_SKELETON_FLAG,
    METHOD_GET_SKELETON_FLAG,
    METHOD_SET_SKELETON_VALUE,
    METHOD_GET_SKELETON_VALUE,
    METHOD_SET_SKELETON_FLOAT,
    METHOD_GET_SKELETON_FLOAT,
    METHOD_IS_MIX_ANIMATION_ACTIVE,
    METHOD_CREATE_BONE_CAMERAS,
    METHOD_SET_COLLISION_NOTIFIER,
    METHOD_CLEAR_COLLISION_NOTIFIER,
    METHOD_SET_COLLISION_SUB_ENTITY_NODE,
    METHOD_SET_DYNAMIC_LIT,
    METHOD_IS_DYNAMIC_LIT,
    METHOD_SHOW_MARKER,
    METHOD_IS_MARKER_SHOWN,
    METHOD_SET_MARKER_ENTITY,
    METHOD_SET_MARKER_HEIGHT,
    METHOD_GET_MARKER_HEIGHT,
    METHOD_SET_LIGHT_SIZE_FADE,
    METHOD_IS_LIGHT_SIZE_FADE,
    METHOD_SET_LIGHT_SIZE_THRESHOLD,
    METHOD_GET_LIGHT_SIZE_THRESHOLD,
    METHOD_SET_MESH_COLLISION,
    METHOD_HAS_MESH_COLLISION,
    METHOD_RESET_BLEND_SHAPES,
    METHOD_SET_COLLISION_PARAM,
    METHOD_SET_COLLISION_FLAG,
    METHOD_GET_COLLISION_FLAG,
    METHOD_ATTACH_ENTITY_TO_BONE_MESHES,
    METHOD_DETACH_ENTITY,
    METHOD_SET_COLLISION_MODE,
    METHOD_ATTACH_ENTITY_TO_BONE_MESHES2,
    METHOD_DETACH_ENTITY2,
    METHOD_GET_RAW_BONE_POSITION,
    METHOD_GET_RAW_BONE_ROTATION,
    METHOD_ENABLE_VAPOUR,
    METHOD_SET_VAPOUR_EMITTER,
    METHOD_SET_VAPOUR_PARAMETERS,
    METHOD_SET_VAPOUR_OFFSET,
  };
  static_assert(METHOD_SET_VAPOUR_OFFSET == 210);

  // With the owner the object model gives: a fresh skeleton node and no
  // skeleton.
  CHARACTER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // The prototype's form (no node).
  CHARACTER();
  // Bone cameras stop triggering zones, the skeleton is torn down.
  ~CHARACTER() override;

  // ---- communicator ----
  void PrepareUnload() override { DeactivateNode(); }
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void SaveState(const VYN_STRING& section, int32_t key) override;
  void WriteState(KCORE::IO_STREAM& stream) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;
  // Refuses a short state or a non-finite matrix with a warning; the node
  // is unchanged then.
  void ReadState(KCORE::IO_STREAM& stream) override;
  // Reading a character queues nothing: LoadResources loads its children.
  void QueueChildrenReadTasks(KCOM::READ_TASK* parent) override {}
  void OnContainerSpare() override { RebuildChildren(); }

  // ---- movie playable ----
  void CopyFrom(MOVIE_PLAYABLE_ABC* source) override;
  void MovieActivate() override { ActivateNode(); }
  bool IsCharacter() override { return true; }
  void MovieLoadResources(int32_t readContext) override;
  bool AreMovieResourcesLoaded() override { return AreResourcesLoaded(); }

  // ---- script entity ----
  // The skeleton's box around the node; the base's box without a skeleton.
  void ZoneTestBoxOf(M3D::NODE* node, KCORE::AABB& box) override;
  // The collision entity joins the collision manager bound to the node
  // (keeping the node's place), and leaves it again.
  void OnNodeAttached() override;
  void OnNodeDetached() override;
  // Builds the skeleton (nothing when built).
  void ActivateNode() override;
  void LoadResources(void* readContext, bool now) override;
  // Tears the skeleton down and lets the resources go.
  void DeactivateNode() override;
  // The catalog is loaded, and the skin and the skeleton source are each
  // empty or loaded.
  bool AreResourcesLoaded() override;
  void OnEnterWorld() override;
  void OnLeaveWorld() override;
  int32_t GetScriptEntityKind() override { return SEK_CHARACTER; }
  void RebuildChildren() override;
  void CreateNode() override;

  // ---- catalog, skin, skeleton ----
  // The catalog reference, bound from the linked object id first when empty.
  const COM_INSTANCE& GetLinkedObjectHandle();
  // The catalog becomes the reference; the skeleton source is let go.
  void SetLinkedObject(const COM_INSTANCE& catalog);
  const COM_INSTANCE& GetSkinHandle();
  // The skin reference alone (the chunk's): nothing is applied or marked.
  void SetSkinReference(const COM_INSTANCE& skin) { m_skin = skin; }
  // Dresses the built skeleton at once, or keeps the skin pending.
  void SetSkin(const COM_INSTANCE& skin);
  int32_t GetLinkedObjectId() const { return m_linkedObjectId; }
  void SetLinkedObjectId(int32_t id) { m_linkedObjectId = id; }
  int32_t GetSkinId() const { return m_skinId; }
  void SetSkinId(int32_t id) { m_skinId = id; }
  bool IsSkinPending() const { return m_skinPending != 0; }
  bool IsSkeletonBuilt() const { return HasFlag(SEF_SKELETON_BUILT); }
  const COM_INSTANCE& GetSkeletonSource() const { return m_skeletonSource; }
  // The first child of the catalog that is a node (2002) whose entity is a
  // skeleton; empty when none.
  COM_INSTANCE FindSkeletonNode();
  // The first child of the catalog that is a skin (2012); empty when none.
  COM_INSTANCE FindSkinInCatalog();
  // The skeleton node and its skeleton (null when missing or not loaded).
  M3D::SKL_NODE* GetSkeletonNode();
  M3D::SKELETON* GetSkeleton();
  // Re-applies the skeleton's skin, or detaches the node from its father
  // when the skin is gone.
  void RefreshSkin();

  // ---- dialogue (through CHARACTER_MOTION_LINK) ----
  void SetDialog(const COM_INSTANCE& dialog) { m_dialog = dialog; }
  const COM_INSTANCE& GetDialog() const { return m_dialog; }
  void PlayDialog(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h);
  void StopCurrentDialog();
  // Stops the dialogue, clears its flow dialogue's speaker and lets it go.
  void StopDialogue();

  // ---- hand-over ----
  // The whole character state to another in-memory instance of the object.
  void CopyTo(CHARACTER& target);
  void ReleaseHandles();

  // ---- bones, slots, attachments (CharacterBones.cpp) ----
  // The slot's special bone index; 0 without a node, a skeleton, a special
  // bone or for a slot outside 0 to 22.
  int32_t GetSlotBone(int32_t slot);
  int32_t GetBoneObject(int32_t slot) { return GetSlotBone(slot); }
  // The bone is below the node's bone count (false without a node).
  bool IsValidBone(int32_t bone);
  POINT3D GetSlotBoneAnimPosition(int32_t slot);
  POINT3D GetSlotBonePosition(int32_t slot);
  POINT3D GetSlotBoneOffsetPosition(int32_t slot);
  QUATERNION GetSlotBoneAnimRotation(int32_t slot);
  QUATERNION GetBoneRotation(int32_t slot);
  QUATERNION GetSlotBoneOffsetRotation(int32_t slot);
  void SetSlotBoneAnimPosition(const POINT3D& position, int32_t slot);
  void SetSlotBoneOffsetPosition(const POINT3D& position, int32_t slot);
  void SetSlotBoneAnimRotation(const QUATERNION& rotation, int32_t slot);
  void SetSlotBoneOffsetRotation(const QUATERNION& rotation, int32_t slot);
  void SetBoneAnimRotation(const QUATERNION& rotation, int32_t bone);
  void SetBoneOffsetRotation(const QUATERNION& rotation, int32_t bone);
  // (0, 0, 0) / identity without a node or for a bone outside the node's.
  POINT3D GetNodeBonePosition(int32_t bone);
  QUATERNION GetNodeBoneRotation(int32_t bone);
  COM_INSTANCE GetSkeletonSlotNode(int32_t slot);
  void AttachToBone(int32_t bone, const COM_INSTANCE& entity);
  void AttachToBoneRaw(int32_t bone, const COM_INSTANCE& entity);
  void AttachEntityToBoneMeshes(const COM_INSTANCE& entity, int32_t bone);
  void DetachEntity(const COM_INSTANCE& entity);

  // ---- bone cameras (CharacterBones.cpp) ----
  void CreateBoneCameras();
  COM_INSTANCE* GetFirstBoneCameraHandle() { return &m_firstBoneCamera; }
  COM_INSTANCE* GetSecondBoneCameraHandle() { return &m_secondBoneCamera; }

  // ---- auxiliary node (CharacterBones.cpp) ----
  void SetAuxiliaryNodeEnabled(bool enabled);
  bool IsAuxiliaryNodeEnabled();
  void SetAuxiliaryEntity(const COM_INSTANCE& emitter);
  void CreateAuxiliaryNode();
  void SetAuxiliaryNodeHeight(float height);
  float GetAuxiliaryNodeHeight();

  // ---- materials and skeleton options (CharacterBones.cpp) ----
  int32_t GetMaterialCount();
  COM_INSTANCE GetMaterial(int32_t index);
  void SetMaterial(const COM_INSTANCE& material, int32_t index);
  void ReplaceMaterial(const COM_INSTANCE& old, const COM_INSTANCE& replacement);
  void SetSkeletonFlag(bool on);
  bool GetSkeletonFlag();
  void SetSkeletonValue(int32_t value);
  int32_t GetSkeletonValue();
  void SetLightSizeFade(bool on);
  bool IsLightSizeFade();
  void SetLightSizeThreshold(float threshold);
  float GetLightSizeThreshold();

  // ---- watch (CharacterWatch.cpp) ----
  void PrepareWatch();
  // The watch animation, made again when missing or stopped; empty when
  // none can be made.
  COM_INSTANCE GetWatchAnimation();
  void SetWatchTarget(const COM_INSTANCE& target, int32_t parameter);
  void SetWatchTargetPosition(const POINT3D& point);
  void SetWatchState(bool state, bool parameter);
  void SetWatchAngles(int32_t channel, const VECTOR& angles);
  void SetWatchRotation(int32_t channel, const VECTOR& rotation);
  void ResetWatchAnimation();
  void StopWatch();
  bool IsWatchPrepared() const { return m_watchPrepared != 0; }
  const COM_INSTANCE& GetWatchAnimationHandle() const { return m_watchAnimation; }

  // ---- mixing (CharacterWatch.cpp) ----
  void SetAnimationMixing(bool enable, bool second);
  void StopMixing();
  void PlayMixAnimationOnSlots(const COM_INSTANCE& animation, int32_t slotA, int32_t slotB, bool scriptTimed);
  void PlayMixAnimationOnBones(const COM_INSTANCE& animation, int32_t boneA, int32_t boneB, bool scriptTimed);
  void PlayFullMixAnimation(const COM_INSTANCE& animation, bool scriptTimed);
  void SetMixAnimationTime(float time);
  bool IsMixAnimationActive();
  bool IsMixingEnabled() const { return m_mixingEnabled != 0; }
  const COM_INSTANCE& GetMixAnimationNode() const { return m_mixAnimationNode; }

  // ---- blend shapes (CharacterWatch.cpp; in world only) ----
  void SetBlendShapeWeight(int32_t channel, float weight, float time, int32_t key);
  // frames / 30 seconds, key 0.
  void ScriptSetBlendShapeWeight(int32_t channel, float weight, float frames);
  void ScriptSetBlendShapeWeightForKey(int32_t channel, float weight, float frames, int32_t key);
  void SetBlendShapeBlink(int32_t channel, float a, float b);
  void SetBlendShapePeriodicBlink(int32_t channel, float a, float b, float c, float d);
  void ResetBlendShapes(int32_t key);

  // ---- vapour (CharacterWatch.cpp) ----
  void EnableVapour(bool on);
  void SetVapourEmitter(const COM_INSTANCE& emitter);
  void SetVapourParameters(float a, float b);
  void SetVapourOffset(float x, float y, float z) { m_vapourOffset = VECTOR(x, y, z); }
  const VECTOR& GetVapourOffset() const { return m_vapourOffset; }

  // ---- marker and lighting (CharacterWatch.cpp) ----
  void SetDynamicLit(bool on);
  bool IsDynamicLit() const { return HasFlag(SEF_DYNAMIC_LIT); }
  void ShowMarker(bool on);
  bool IsMarkerShown() const { return HasFlag(SEF_MARKER_SHOWN); }
  void SetMarkerEntity(const COM_INSTANCE& entity);
  void EnsureMarkerNode();
  void SetMarkerHeight(float height);
  float GetMarkerHeight() const { return m_markerHeight; }
  bool GetSavedDynamicLit() const { return m_savedDynamicLit != 0; }
  const COM_INSTANCE& GetMarkerEntity() const { return m_markerEntity; }
  const COM_INSTANCE& GetMarkerNode() const { return m_markerNode; }

  // ---- collision (CharacterCollision.cpp) ----
  void EnableCollision();
  float GetFloorHeight();
  bool IsRegisteredForCollision();
  void SetCollisionActive(uint8_t active);
  void ScriptSetCollisionActive(bool active);
  void SetCollisionEntityActive(bool active);
  void SetMeshCollision(bool on);
  bool HasMeshCollision();
  void SetCollisionParam(int32_t value);
  void SetCollisionFlag(bool on);
  bool GetCollisionFlag();
  void SetCollisionMode(int32_t mode);
  void SetCollisionNotifier(M3D::COLLISION_NOTIFIER* notifier);
  void ClearCollisionNotifier();
  void SetCollisionSubEntityNode(const COM_INSTANCE& node);
  M3D::COLLISION_ENTITY& GetCollisionEntity() { return m_collision; }

  // ---- script methods (CharacterMethods.cpp) ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  // Methods 118 to 210, in number order.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // ---- chunks (CharacterChunks.cpp) ----
  static void ReadCharacterChunk1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadCharacterChunk2(KCORE::IO_STREAM* stream, void* instance);

  // ---- registration ----
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void RegisterDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // The character a reference names (loaded on demand), or null.
  static CHARACTER* From(const COM_INSTANCE& reference);
  // A new run-time character (no database) linked to the catalog.
  static COM_INSTANCE Create(const COM_INSTANCE& catalog);

 private:
  friend struct CHARACTER_IMAGE;
  // Clears the built mark, the pending skin and the watch mark, and binds a
  // new skeleton node.
  void InitSkeletonNode();
  // The collision values a constructed or loaded character has.
  void SetLoadedCollisionValues();
  // "Character <name> (<id>)" for warnings.
  void WarnCharacter(const char* what) const;
  void DropSkeletonOfNode(bool removeFromManager);

  COM_INSTANCE m_skeletonSource;
  COM_INSTANCE m_skin;
  int32_t m_skinId = 0;
  COM_INSTANCE m_linkedObject;
  int32_t m_linkedObjectId = 0;
  uint8_t m_skinPending = 0;
  uint8_t m_watchPrepared = 0;
  uint8_t m_mixingEnabled = 0;
  COM_INSTANCE m_spareA;
  COM_INSTANCE m_dialog;
  COM_INSTANCE m_spareB;
  COM_INSTANCE m_spareC;
  COM_INSTANCE m_watchAnimation;
  COM_INSTANCE m_mixAnimationNode;
  COM_INSTANCE m_firstBoneCamera;
  COM_INSTANCE m_secondBoneCamera;
  std::vector<int32_t> m_spareList;
  M3D::COLLISION_ENTITY m_collision;
  uint8_t m_savedDynamicLit = 0;
  float m_markerHeight = 0.0f;
  COM_INSTANCE m_markerEntity;
  COM_INSTANCE m_markerNode;
  VECTOR m_vapourOffset{0.0f, -2.0f, 8.0f};
};

}  // namespace SINT
}  // namespace VYN
