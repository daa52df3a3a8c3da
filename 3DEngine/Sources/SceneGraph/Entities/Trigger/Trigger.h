#pragma once
// M3D::TRIGGER (class 2017, entity kind 8): the entity of a node that marks
// a region made of convex volumes (six-plane hexahedra in the node's frame),
// each with a display colour for debug views. The game layer's script zones
// test objects against it every frame: UpdateObjectState tells whether the
// object's box meets a volume and whether the object faces the reference
// direction within the tolerance, remembers what it last reported for the
// object's key, and answers the event code of the change (0 to 8). Making
// the trigger inactive forgets every object. Never visible; draws nothing.
//
// Every index-taking operation checks its index: a bad one changes nothing
// (getters answer null or the default colour). Loaded from "TRIGGER "
// versions 1 and 2, read whole before anything changes: a chunk cut short,
// or whose volume count the bytes cannot hold, is refused (logged) and
// leaves the trigger as it was. From a databank image through its
// registered layout. Script method 16 (every volume's colour). Main thread
// only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Sphere.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
class OBB;
}  // namespace KCORE
namespace M3D {

class TRIGGER : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_TRIGGER;
  static constexpr uint32_t IMAGE_SIZE = 96;
  static constexpr COLOR DEFAULT_COLOR{0xFFFF0000u};
  static constexpr COLOR EMPTY_COLOR{0xFFFFFF00u};
  static constexpr COLOR OCCUPIED_COLOR{0xFF0000FFu};
  // At or above it every heading faces.
  static constexpr double ALWAYS_FACING = 6.273185482248664;

  // Event codes of UpdateObjectState.
  enum EVENT : int32_t {
    EVENT_NONE = 0,
    EVENT_STILL_FACING = 1,
    EVENT_STILL_NOT_FACING = 2,
    EVENT_ENTERED_FACING = 3,
    EVENT_ENTERED_NOT_FACING = 4,
    EVENT_STARTED_FACING = 5,
    EVENT_STOPPED_FACING = 6,
    EVENT_LEFT_FACING = 7,
    EVENT_LEFT_NOT_FACING = 8,
  };

  struct VOLUME {
    COLOR colour;
    HEXAHEDRON shape;
  };
  struct OBJECT_STATE {
    uint8_t facing;
    uint32_t key;
  };

  TRIGGER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~TRIGGER() override;
  TRIGGER(const TRIGGER&) = delete;
  TRIGGER& operator=(const TRIGGER&) = delete;

  void InstanciateReferences(int32_t) override {}
  void ReleaseReferences() override { std::vector<OBJECT_STATE>().swap(m_states); }
  void Display(void*) override {}
  bool IsVisible(void*) override { return false; }

  // ---- volumes ----
  void AddVolume(const HEXAHEDRON& shape, COLOR colour);
  void AddVolumeDefault(const HEXAHEDRON& shape) { AddVolume(shape, DEFAULT_COLOR); }
  // Every volume replaced by the box's six planes, in the default colour.
  void SetSingleVolume(const KCORE::OBB& box);
  void ClearVolumes() {
    m_volumes.clear();
    VolumesChanged();
  }
  void RemoveVolume(int32_t index);
  bool SetVolumeShape(int32_t index, const HEXAHEDRON& shape);
  bool SetVolumeValue(int32_t index, COLOR colour);
  void SetAllVolumeValues(COLOR colour);
  int32_t GetVolumeCount() const { return static_cast<int32_t>(m_volumes.size()); }
  // Null for an index out of range.
  const HEXAHEDRON* GetVolumeShape(int32_t index) const;
  // The volume's colour; an active trigger shows its default-coloured
  // volumes yellow while no object is inside, blue otherwise. The default
  // colour for an index out of range.
  COLOR GetVolumeDisplayColor(int32_t index) const;
  void TransformVolumes(const MATRIX& matrix);
  // The mean of the volumes' centres; false (out unchanged) without a
  // volume or when a volume has no centre.
  bool GetVolumesCenter(VECTOR& out) const;
  // The point inside a volume carried by the node's global matrix.
  bool ContainsPoint(const VECTOR& point, NODE& node) const;
  // The box, moved by minus the node's global position, meets a volume.
  bool IntersectsBox(NODE& node, const KCORE::AABB& box) const;
  // The same with the node's global position given.
  bool IntersectsBoxAt(const VECTOR& position, const KCORE::AABB& box) const;
  const KCORE::SPHERE& GetBoundingSphere() const { return m_sphere; }

  // ---- angles and activity ----
  // Kept in [0, 2 pi).
  void SetAngle(float angle);
  float GetAngle() const { return m_angle; }
  // Kept in [0, pi].
  void SetAngleTolerance(float tolerance);
  float GetAngleTolerance() const { return m_tolerance; }
  // Inactive forgets every object.
  void SetActive(bool active);
  bool IsActive() const { return m_active; }
  // The heading b lies within the tolerance of the direction opposite a
  // (single precision throughout).
  static bool AngleWithinTolerance(float a, float b, float tolerance);

  // ---- object states ----
  int32_t UpdateObjectState(uint32_t key, NODE& node, const KCORE::AABB& box, float heading);
  // The trigger and its node as a run of tests reads them: the node's
  // global position, read once, its global heading, read once at the first
  // test that needs it (through the memo when one is given), and the
  // volumes' shapes, from the trigger's own list or from a copy the caller
  // laid out (shapeCount shapes, in volume order).
  // Valid while neither moves nor changes (the world's zone pass, where
  // nothing else runs).
  struct PLACEMENT {
    explicit PLACEMENT(NODE& node);
    NODE* node;
    VECTOR position;
    float heading = 0.0f;
    bool headingRead = false;
    NODE_HEADING_MEMO* headingMemo = nullptr;
    const HEXAHEDRON* shapes = nullptr;
    size_t shapeCount = 0;
  };
  // The tested object's heading as a run of tests reads it: given, or its
  // node's global heading, read once at the first test that needs it (a box
  // that meets no volume needs none), through the memo when one is given.
  // Valid while the node holds still.
  struct OBJECT_HEADING {
    explicit OBJECT_HEADING(float given) : value(given), read(true) {}
    explicit OBJECT_HEADING(const NODE* headingNode, NODE_HEADING_MEMO* kept = nullptr)
        : node(headingNode), memo(kept) {}
    float Get();
    const NODE* node = nullptr;
    NODE_HEADING_MEMO* memo = nullptr;
    float value = 0.0f;
    bool read = false;
  };
  // UpdateObjectState of a node so placed; in line up to the usual answer of
  // a box outside a zone that remembers nothing of the object.
  int32_t UpdateObjectState(uint32_t key, PLACEMENT& placement, const KCORE::AABB& box, OBJECT_HEADING& heading) {
    const bool inside = placement.shapes != nullptr
                            ? MeetsBoxAt(placement.position, placement.shapes, placement.shapeCount, box)
                            : IntersectsBoxAt(placement.position, box);
    if (!inside && !HasObjectState(key)) return EVENT_NONE;
    return UpdateRememberedState(key, placement, inside, heading);
  }
  // The box, moved by minus the position, meets one of the shapes (copies
  // of the volumes' shapes, in volume order).
  static bool MeetsBoxAt(const VECTOR& position, const HEXAHEDRON* shapes, size_t count, const KCORE::AABB& box) {
    // The moved box (AABB::Translate): its centre moves, its size stays.
    const VECTOR centre = box.GetCenter() + -position;
    const VECTOR& size = box.GetSizeVector();
    for (size_t i = 0; i < count; ++i)
      if (shapes[i].MeetsBox(centre, size)) return true;
    return false;
  }
  bool HasObjectState(uint32_t key) const {
    for (const OBJECT_STATE& state : m_states)
      if (state.key == key) return true;
    return false;
  }
  // Appends the volumes' shapes, in volume order.
  void AppendVolumeShapes(std::vector<HEXAHEDRON>& out) const;
  // A number that no other trigger has had, made again at every change of
  // the volumes' shapes or count: while it stays, so do they.
  uint64_t GetVolumeStamp() const { return m_volumeStamp; }
  // 0 no entry, 1 facing, 2 not facing.
  int32_t GetObjectState(uint32_t key) const;
  void ClearObjectStates() { m_states.clear(); }
  void RemoveObjectState(uint32_t key);
  int32_t GetObjectStateCount() const { return static_cast<int32_t>(m_states.size()); }
  const std::vector<OBJECT_STATE>& GetObjectStates() const { return m_states; }

  // Tolerance, angle and the volumes (in the other's displayed colours).
  void Assign(const TRIGGER& other);

  void CallMethod(int32_t number, const void* arguments, void* result);

  // ---- loading ----
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  // Version 2.
  void WriteBody(KCORE::IO_STREAM& stream) const;
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct TRIGGER_IMAGE;
  OBJECT_STATE* FindState(uint32_t key);
  // UpdateObjectState once the box's meeting is known.
  int32_t UpdateRememberedState(uint32_t key, PLACEMENT& placement, bool inside, OBJECT_HEADING& heading);

  void VolumesChanged() { m_volumeStamp = ++s_volumeStamps; }

  static inline uint64_t s_volumeStamps = 0;
  std::vector<VOLUME> m_volumes;
  uint64_t m_volumeStamp = ++s_volumeStamps;
  std::vector<OBJECT_STATE> m_states;
  KCORE::SPHERE m_sphere;
  float m_angle = 0.0f;
  float m_tolerance = 0.0f;
  bool m_active = true;
};

}  // namespace M3D
}  // namespace VYN
