#pragma once
// BOUNDING_VOLUME: the abstract base of the engine's four bounding-volume
// kinds, the axis-aligned box (AABB, kind 2), the oriented box (OBB, 3), the
// cylinder (CYLINDER, 4) and the sphere (SPHERE, 5).
//
// Culling, collision and particle code ask volumes questions through one fixed
// set of virtual operations. A kind that does not implement a question answers
// a fixed value (true, false or 0): culling callers read a fixed true as
// "possibly visible" and a fixed false as "no hit".
//
// Empty volumes are marked by extreme values: a sphere radius of -FLT_MAX, a
// box with minimum +FLT_MAX and maximum -FLT_MAX.
//
// Stored images. Object images in databanks hold volumes as 32-bit memory
// images: a table word at offset 0 (meaningless), the kind at 4, padding, and
// the kind's fields from offset 16, each VECTOR in a 16-byte slot. A live
// volume is built from such bytes through the kind's registered image layout
// (family IMAGE_FAMILY_BOUNDING_VOLUME, keyed by kind); nothing is ever
// re-bound in place.

#include <cstdint>
#include <cstring>

#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN {

struct PLANE;
struct HEXAHEDRON;
struct FRUSTRUM;
struct RAY;
struct VERTICAL_RAY;
struct MATRIX;

// Squared Euclidean distance of two points, and the distance.
inline float SquareDistance(const VECTOR& a, const VECTOR& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
inline float Distance(const VECTOR& a, const VECTOR& b) { return std::sqrt(SquareDistance(a, b)); }

namespace KCORE {

class IO_STREAM;
class AABB;

// The argument of IntersectsCone: a cone from its apex along a unit axis.
struct CONE {
  VECTOR apex;
  VECTOR axis;
  float range;  // 0 or less: unbounded
  float reserved;
  float cosHalfAngle;
  float sinHalfAngle;
};

class BOUNDING_VOLUME : public VIRTUAL_OBJECT {
 public:
  enum KIND : int32_t { KIND_AABB = 2, KIND_OBB = 3, KIND_CYLINDER = 4, KIND_SPHERE = 5 };

  static bool IsValidKind(int32_t kind) { return kind >= KIND_AABB && kind <= KIND_SPHERE; }
  // Size of the kind's stored image (80, 144, 80, 32), 0 for another kind.
  static uint32_t GetImageSize(int32_t kind);
  // The kind's stored-image layout, null for another kind.
  static const IMAGE_LAYOUT* GetImageLayout(int32_t kind);
  // The kind word of a stored image; false when fewer than 8 bytes are given.
  static bool ReadImageKind(const uint8_t* image, uint32_t size, int32_t& kind);

  explicit BOUNDING_VOLUME(int32_t kind) : m_kind(kind) {}
  ~BOUNDING_VOLUME() override;

  int32_t GetKind() const { return m_kind; }

  // ---- the shared virtual operations, in slot order

  // Copies another volume of the same kind; a volume of another kind is
  // refused (logged) and this one is left as it is.
  virtual BOUNDING_VOLUME& Assign(const BOUNDING_VOLUME& other) = 0;
  virtual void EmptyHook(void*) {}
  // Fills the face tables that the next PushOut of this volume reads (boxes).
  virtual void PrepareFaces() const {}
  virtual bool IntersectsVerticalRay(const VERTICAL_RAY& ray) const = 0;
  virtual bool IsPointInside(const VECTOR& p) const = 0;
  virtual bool IntersectsAABB(const AABB& box) const = 0;
  // Overlap with a sphere read through its GetCenter and GetRadius.
  virtual bool IntersectsSphere(const BOUNDING_VOLUME& sphere) const = 0;
  virtual bool IntersectsCone(const CONE& cone) const = 0;
  virtual bool IntersectsFrustum(const FRUSTRUM& frustum) const = 0;
  // False as soon as the volume lies wholly in front of one of the six
  // planes (inside false). Otherwise true, inside telling that no plane is
  // straddled. crossesPlane0 is false when plane 0 rejected the volume, else
  // whether the volume straddles plane 0.
  virtual bool TestHexahedron(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const = 0;
  virtual bool TestHexahedronCrossing(const HEXAHEDRON& h, bool& crossesPlane0) const = 0;
  virtual bool IntersectRayDistance(const RAY& ray, float& distance) const = 0;
  virtual bool IntersectRay(const RAY& ray, VECTOR& hit) const = 0;
  // True when the volume straddles the plane; otherwise inFront tells on
  // which side it lies. A normal null within 0.01 is never straddled and
  // gives inFront false.
  virtual bool IntersectsPlane(const PLANE& plane, bool& inFront) const = 0;
  // Moves a point that lies inside the volume to its outside; false with
  // result unwritten when the kind does not push points out.
  virtual bool PushOut(const VECTOR& position, VECTOR& result, const VECTOR& motion, float reserved,
                       float margin) const;
  virtual void SetEmpty() = 0;
  virtual const VECTOR& GetCenter() const = 0;
  virtual void Transform(const MATRIX& m) = 0;
  virtual float GetRadius() const { return 0.0f; }
  virtual float GetSize() const = 0;
  // TestHexahedron that also rejects a volume whose centre lies more than
  // 1.0 in front of plane 0.
  virtual bool TestHexahedronFacing(const HEXAHEDRON& h, bool& inside, bool& crossesPlane0) const = 0;
  virtual bool TestHexahedronCrossingFacing(const HEXAHEDRON& h, bool& crossesPlane0) const = 0;
  // The volume lies behind planes 0, 3, 2, 4 and 5 (plane 1, the far plane
  // of a frustum's hexahedron, is left out).
  virtual bool IsInsideHexahedron(const HEXAHEDRON& h) const;
  // The volume lies behind the frustum's six planes.
  virtual bool IsInsideFrustum(const FRUSTRUM& frustum) const;
  // Reads the kind's stream form (no kind word); values missing at the end
  // of the stream read as 0.
  virtual IO_STREAM& Read(IO_STREAM& stream) = 0;
  // Angular extent of the volume around a view direction seen from the eye;
  // 0 when rejected.
  virtual float ComputeViewAngle(const VECTOR& eye, float maxAngle, float& nearDepth, float& centreDepth,
                                 const VECTOR& viewDirection) const = 0;

  // ---- stored images

  // Takes the fields of a stored image of this volume's kind (the kind word
  // must match, the image must hold the kind's size). The kind and this
  // object's own class stay as they are. False, nothing changed, otherwise.
  bool RestoreVirtualTable(const uint8_t* image, uint32_t size);
  // Writes this volume's stored image (size bytes, at least the kind's size);
  // the table word and the padding are written as 0.
  bool WriteImage(uint8_t* image, uint32_t size) const;

 protected:
  BOUNDING_VOLUME(const BOUNDING_VOLUME&) = default;
  BOUNDING_VOLUME& operator=(const BOUNDING_VOLUME&) = default;

  // Logs and answers false when other is not of this volume's kind.
  bool CheckSameKind(const BOUNDING_VOLUME& other) const;

  // Shared by the image layouts of the four kinds: the table word, the kind
  // word (written, never read back into a live volume) and the padding.
  static void AddImageHeader(IMAGE_LAYOUT& layout);
  // Reads count floats; those the stream no longer holds read as 0.
  static void ReadFloats(IO_STREAM& stream, float* values, int32_t count);

  int32_t m_kind;
};

// Binds an element of a VECTOR array member (12 bytes in a 16-byte slot) or a
// float element of a float array member of a volume class to an image offset.
template <typename T>
struct BV_IMAGE_FIELDS {
  template <auto Array, int Index>
  static IMAGE_FIELD VectorElement(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, 12, IMAGE_FIELD_KIND::VALUE, &DecodeElement<Array, Index, 12>,
                       &EncodeElement<Array, Index, 12>};
  }

 private:
  template <auto Array, int Index, uint32_t Width>
  static void DecodeElement(void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT*) {
    std::memcpy(static_cast<void*>(&(static_cast<T*>(live)->*Array)[Index]), source, Width);
  }
  template <auto Array, int Index, uint32_t Width>
  static void EncodeElement(const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT*) {
    std::memcpy(destination, static_cast<const void*>(&(static_cast<const T*>(live)->*Array)[Index]), Width);
  }
};

// For the image layouts of classes that hold a volume by value: the member's
// stored image at the given offset, decoded through the volume's own layout.
// A stored kind that does not match the member's is logged and leaves the
// member as it was.
template <typename T>
struct BV_MEMBER_IMAGE_FIELD {
  template <auto Member>
  static IMAGE_FIELD Volume(uint32_t imageOffset, uint32_t imageSize) {
    return IMAGE_FIELD{imageOffset, imageSize, IMAGE_FIELD_KIND::VALUE, &Decode<Member>, &Encode<Member>};
  }

 private:
  template <auto Member>
  static void Decode(void* live, const uint8_t* source, uint32_t width, IMAGE_DECODE_CONTEXT*) {
    (static_cast<T*>(live)->*Member).RestoreVirtualTable(source, width);
  }
  template <auto Member>
  static void Encode(const void* live, uint8_t* destination, uint32_t width, IMAGE_ENCODE_CONTEXT*) {
    (static_cast<const T*>(live)->*Member).WriteImage(destination, width);
  }
};

}  // namespace KCORE
}  // namespace VYN
