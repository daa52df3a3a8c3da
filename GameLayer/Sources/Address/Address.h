#pragma once
// SINT::ADDRESS (class id 4072, a communicator): a named place in a world,
// a position and a rotation that scripts set up and that characters are
// sent to or turned towards.
//
// Script methods: 16 SetTransform (POINT3D, QUATERNION), 17 SetPosition, 18
// SetRotation, 19 SetFromAnimation (the root transform of animation data at
// frame 0; the origin and no rotation without a root track), 20
// SetTransformValues (x, y, z, then the rotation as w, x, y, z), 21
// GetPosition, 22 GetRotation, 23 SnapToFloor (bool snap -> bool).
//
// Chunk "ADDR_CHK" version 1: seven little-endian floats, the position x,
// y, z and the rotation w, x, y, z (w first). A chunk cut short changes
// nothing and is warned.
//
// ExportText writes the address as an ini-style text file (sections
// IDENTIFICATION, POSITION, ROTATION) under the current folder, the name
// confined to it; a missing file is created.
//
// A new address is at the origin (the stored form leaves it to its
// creator) with no rotation. Stored image (32-bit layout): the communicator
// (20 bytes), position x, y, z at 20, rotation x, y, z, w at 32; 48 bytes.
// Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}

namespace SINT {

class ADDRESS : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4072;
  static constexpr uint32_t POSITION_OFFSET = 20;
  static constexpr uint32_t ROTATION_OFFSET = 32;
  static constexpr uint32_t IMAGE_SIZE = 48;
  // Bytes of "ADDR_CHK" version 1.
  static constexpr int32_t CHUNK_SIZE = 28;

  enum METHOD : int32_t {
    METHOD_SET_TRANSFORM = 16,
    METHOD_SET_POSITION,
    METHOD_SET_ROTATION,
    METHOD_SET_FROM_ANIMATION,
    METHOD_SET_TRANSFORM_VALUES,
    METHOD_GET_POSITION,
    METHOD_GET_ROTATION,
    METHOD_SNAP_TO_FLOOR,
  };

  ADDRESS(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ADDRESS(const ADDRESS& other);
  ADDRESS& operator=(const ADDRESS& other);
  ~ADDRESS() override;

  // An address holds no references.
  void InstanciateReferences(int32_t) override {}

  const POINT3D& GetPosition() const { return m_position; }
  POINT3D& GetPosition() { return m_position; }
  const QUATERNION& GetRotation() const { return m_rotation; }
  QUATERNION& GetRotation() { return m_rotation; }
  void SetPosition(const POINT3D& position) { m_position = position; }
  void SetRotation(const QUATERNION& rotation) { m_rotation = rotation; }
  void SetTransform(const POINT3D& position, const QUATERNION& rotation) {
    m_position = position;
    m_rotation = rotation;
  }
  // The root transform of animation data (an ANIM_PC) at frame 0; nothing
  // for another class.
  void SetFromAnimation(const COM_INSTANCE& animation);

  // Asks the collision manager whether the position lies on a floor; with
  // snap the position takes the x and z the manager found (y is kept).
  // False without a collision manager.
  bool SnapToFloor(bool snap);

  // Writes the address as an ini-style file, the name taken under the
  // current folder (refused when it leaves it); false when the file cannot
  // be made.
  bool ExportText(const char* name) const;

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  void WriteChunk(KCORE::IO_STREAM& stream) const;
  void CallMethod(int32_t number, const void* arguments, void* result);

  static ADDRESS* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:

  POINT3D m_position{0.0f, 0.0f, 0.0f};
  QUATERNION m_rotation;
};

}  // namespace SINT
}  // namespace VYN
