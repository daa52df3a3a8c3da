#pragma once
// SINT::MOTION_KIT_DATA (class id 4120, a communicator container): the
// authored table from which a character's motion kit picks its locomotion
// animations. It holds the attitude names (entry 0 is always "NONE", so an
// attitude code is an index into the list), one record per animation (its
// attitude, the sector of heading change it covers, its animation handle,
// a run-time SINT::ANIM made by the reader) and, per record, the hand-overs
// to other animations with their blend windows; and a speed scale (1.0 when
// new and for version-1 data).
//
// Chunk "MOT_KIT" versions 1 and 2 (every value little-endian, a bool one
// byte that counts when it is 1): int animation count A, int name count N,
// N names (int length, bytes), A records {int attitude, float heading
// start, float heading range, bool flag A, bool flag B, 4 unused bytes, int
// class id and object id of the animation data, bools play flag A, B, C,
// hold flag, play flag D, int repeat count, float speed, int blender count,
// blenders {int target index, int window count, windows {four floats, int
// blend length, bool start flag}}}; version 2 ends with the speed scale
// (float). The chunk is checked whole before anything changes: a count
// beyond what the bytes left can hold, a name longer than 255 bytes, a
// target index outside the animations or a chunk cut short refuses it,
// warned, and the data stays as it was.
//
// Loading never queues reads of the container's children. Stored image
// (32-bit layout): the container (52 bytes), a vector of pointers to the
// records at 52, the attitude names (a vector of strings) at 64, the speed
// scale at 76; 80 bytes. A record: attitude 0, heading start 4, range 8,
// flags A and B 12 and 13, speed copy 16, the animation handle's packed id
// 20, a vector of pointers to its blender infos 24; 36 bytes. Main thread
// only.

#include <cstdint>
#include <memory>
#include <vector>

#include "GameLayer/Sources/Motion/MotionBlend.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}

namespace SINT {

class ANIM;

// One animation of a kit.
struct MOTION_KIT_ANIM {
  static constexpr uint32_t IMAGE_SIZE = 36;

  MOTION_KIT_ANIM() = default;
  MOTION_KIT_ANIM(const MOTION_KIT_ANIM&) = delete;
  MOTION_KIT_ANIM& operator=(const MOTION_KIT_ANIM&) = delete;
  ~MOTION_KIT_ANIM();

  // Whether a heading change (degrees) lies in the record's sector, the
  // closed interval between start and start + range.
  bool CoversHeading(float degrees) const;
  ANIM* GetAnim() const;

  int32_t attitudeCode = 0;
  float headingStart = 0.0f;
  float headingRange = 0.0f;
  uint8_t flagA = 0;
  uint8_t flagB = 0;
  // The animation handle's speed, refreshed after a read.
  float speedCopy = 0.0f;
  // A SINT::ANIM (class 4002).
  COM_INSTANCE animation;
  std::vector<std::unique_ptr<MOTION_BLENDER_INFO>> blendInfos;

  static const KCORE::IMAGE_LAYOUT& GetImageLayout();
};

class MOTION_KIT_DATA : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4120;
  static constexpr uint32_t ANIMATIONS_OFFSET = 52;
  static constexpr uint32_t NAMES_OFFSET = 64;
  static constexpr uint32_t SPEED_SCALE_OFFSET = 76;
  static constexpr uint32_t IMAGE_SIZE = 80;
  // The longest name a chunk may hold.
  static constexpr int32_t MAX_NAME_BYTES = 255;

  MOTION_KIT_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MOTION_KIT_DATA() override;

  // ---- communicator ----
  // The records' animation handles from their packed ids (and the
  // container's children).
  void InstanciateReferences(int32_t value) override;
  // The records' animation handles become null.
  void ReleaseReferences() override;
  // Loading queues no reads of children.
  void QueueChildrenReadTasks(KCOM::READ_TASK*) override {}

  // ---- records (indexes outside the records answer 0, null or -1) ----
  int32_t GetAnimationCount() const { return static_cast<int32_t>(m_animations.size()); }
  MOTION_KIT_ANIM* GetRecord(int32_t index) const;
  int32_t GetAttitudeCode(int32_t index) const;
  // The address of the record's animation handle reference.
  COM_INSTANCE* GetAnimation(int32_t index) const;
  int32_t GetBlenderInfoCount(int32_t index) const;
  MOTION_BLENDER_INFO* GetBlenderInfo(int32_t index, int32_t i) const;
  // The frame count of the record's animation (0 without data).
  int32_t GetFrameCount(int32_t index) const;
  // The first record whose handle plays exactly that animation data; -1.
  int32_t FindAnimation(const COM_INSTANCE& data) const;

  void AddRecord(std::unique_ptr<MOTION_KIT_ANIM> record) { m_animations.push_back(std::move(record)); }
  void RemoveRecord(const MOTION_KIT_ANIM* record);
  void RemoveRecord(int32_t index);
  void AddBlenderInfo(int32_t index, std::unique_ptr<MOTION_BLENDER_INFO> info);
  void ClearBlenderInfos();
  void RefreshSpeedCopies();
  // No records, only "NONE" as a name (the speed scale stays).
  void Clear();

  const std::vector<VYN_STRING>& GetAttitudeNames() const { return m_attitudeNames; }
  float GetSpeedScale() const { return m_speedScale; }
  void SetSpeedScale(float scale) { m_speedScale = scale; }

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static MOTION_KIT_DATA* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:

  std::vector<std::unique_ptr<MOTION_KIT_ANIM>> m_animations;
  std::vector<VYN_STRING> m_attitudeNames;
  float m_speedScale = 1.0f;
};

}  // namespace SINT
}  // namespace VYN
