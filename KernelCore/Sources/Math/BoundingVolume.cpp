/*
 * Holds what the bounding volumes share whatever their shape: the stored image of the four kinds
 * and containment in regions bounded by planes. One static set of layouts serves both directions:
 * WriteImage encodes through the layout of the object's own kind, and RestoreVirtualTable checks
 * the image against that kind and size before decoding into the object. The containment tests put
 * one plane after another to the virtual IntersectsPlane and stop at the first that the volume is
 * not wholly behind.
 */
#include "KernelCore/Sources/Math/BoundingVolume.h"

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// The four layouts, registered once (at start-up, or on the first look-up
// when that comes earlier).
struct VOLUME_LAYOUTS {
  IMAGE_LAYOUT aabb{BOUNDING_VOLUME::KIND_AABB, AABB::IMAGE_SIZE, "AABB"};
  IMAGE_LAYOUT obb{BOUNDING_VOLUME::KIND_OBB, OBB::IMAGE_SIZE, "OBB"};
  IMAGE_LAYOUT cylinder{BOUNDING_VOLUME::KIND_CYLINDER, CYLINDER::IMAGE_SIZE, "CYLINDER"};
  IMAGE_LAYOUT sphere{BOUNDING_VOLUME::KIND_SPHERE, SPHERE::IMAGE_SIZE, "SPHERE"};

  // Each layout gets its fields before it is registered. Register receives the address of a
  // member, which stays valid because the only instance is the static in Layouts.
  VOLUME_LAYOUTS() {
    AABB::BuildImageLayout(aabb);
    OBB::BuildImageLayout(obb);
    CYLINDER::BuildImageLayout(cylinder);
    SPHERE::BuildImageLayout(sphere);
    for (IMAGE_LAYOUT* layout : {&aabb, &obb, &cylinder, &sphere}) {
      IMAGE_LAYOUT::Register(layout, IMAGE_FAMILY_BOUNDING_VOLUME);
    }
  }
};

// The local static is built on the first call, so a look-up from another file's static initialiser
// works whatever the initialisation order.
VOLUME_LAYOUTS& Layouts() {
  static VOLUME_LAYOUTS layouts;
  return layouts;
}

// Registers the layouts during static initialisation, so that a plain
// IMAGE_LAYOUT::Find sees them.
[[maybe_unused]] const bool g_layoutsRegistered = (Layouts(), true);

void EncodeKind(const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT*) {
  const int32_t kind = static_cast<const BOUNDING_VOLUME*>(live)->GetKind();
  std::memcpy(destination, &kind, 4);
}

void EncodeZeros(const void*, uint8_t* destination, uint32_t width, IMAGE_ENCODE_CONTEXT*) {
  std::memset(destination, 0, width);
}

// Per plane of a plane-based containment test: false when the volume
// straddles the plane or lies in front of it.
bool IsBehindPlane(const BOUNDING_VOLUME& volume, const PLANE& plane) {
  // inFront matters only when IntersectsPlane returns false, that is, when the volume lies wholly
  // on one side.
  bool inFront = false;
  if (volume.IntersectsPlane(plane, inFront)) return false;
  return !inFront;
}

}  // namespace

BOUNDING_VOLUME::~BOUNDING_VOLUME() = default;

uint32_t BOUNDING_VOLUME::GetImageSize(int32_t kind) {
  switch (kind) {
    case KIND_AABB:
      return AABB::IMAGE_SIZE;
    case KIND_OBB:
      return OBB::IMAGE_SIZE;
    case KIND_CYLINDER:
      return CYLINDER::IMAGE_SIZE;
    case KIND_SPHERE:
      return SPHERE::IMAGE_SIZE;
    default:
      return 0;
  }
}

const IMAGE_LAYOUT* BOUNDING_VOLUME::GetImageLayout(int32_t kind) {
  VOLUME_LAYOUTS& layouts = Layouts();
  switch (kind) {
    case KIND_AABB:
      return &layouts.aabb;
    case KIND_OBB:
      return &layouts.obb;
    case KIND_CYLINDER:
      return &layouts.cylinder;
    case KIND_SPHERE:
      return &layouts.sphere;
    default:
      return nullptr;
  }
}

// Needs 8 bytes because the kind occupies bytes 4 to 7; on failure kind keeps its old value.
bool BOUNDING_VOLUME::ReadImageKind(const uint8_t* image, uint32_t size, int32_t& kind) {
  if (image == nullptr || size < 8) return false;
  std::memcpy(&kind, image + 4, 4);
  return true;
}

void BOUNDING_VOLUME::AddImageHeader(IMAGE_LAYOUT& layout) {
  layout.AddField(IMAGE_FIELDS<BOUNDING_VOLUME>::VTable(0));
  layout.AddField(IMAGE_FIELD{4, 4, IMAGE_FIELD_KIND::VALUE, nullptr, &EncodeKind});
  // Zeros fill bytes 8 to 15, so the header ends at 16, where the AABB's minimum begins.
  layout.AddField(IMAGE_FIELD{8, 8, IMAGE_FIELD_KIND::VALUE, nullptr, &EncodeZeros});
}

bool BOUNDING_VOLUME::RestoreVirtualTable(const uint8_t* image, uint32_t size) {
  int32_t kind = 0;
  if (!ReadImageKind(image, size, kind)) {
    LogWarning("BOUNDING_VOLUME: stored image of %u bytes is too short", size);
    return false;
  }
  // The object's kind is fixed before the restore; an image cannot turn one kind into another.
  if (kind != m_kind) {
    LogWarning("BOUNDING_VOLUME: stored image of kind %d where kind %d is expected", kind, m_kind);
    return false;
  }
  const IMAGE_LAYOUT* layout = GetImageLayout(m_kind);
  // The first check only ensured that the kind was readable. An AABB image of 79 bytes gets this
  // far and is refused here, as 80 are needed.
  if (layout == nullptr || size < layout->GetImageSize()) {
    LogWarning("BOUNDING_VOLUME: stored image of kind %d has %u bytes, %u needed", kind, size,
               layout ? layout->GetImageSize() : 0u);
    return false;
  }
  return layout->Decode(this, image, size, nullptr);
}

bool BOUNDING_VOLUME::WriteImage(uint8_t* image, uint32_t size) const {
  const IMAGE_LAYOUT* layout = GetImageLayout(m_kind);
  return layout != nullptr && layout->Encode(this, image, size, nullptr);
}

void BOUNDING_VOLUME::ReadFloats(IO_STREAM& stream, float* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Cleared first, so that a read that stores nothing leaves 0 and not an old value.
    values[i] = 0.0f;
    stream.GetFloat(values[i]);
  }
}

bool BOUNDING_VOLUME::CheckSameKind(const BOUNDING_VOLUME& other) const {
  if (other.m_kind == m_kind) return true;
  LogWarning("BOUNDING_VOLUME::Assign: a volume of kind %d cannot take one of kind %d", m_kind, other.m_kind);
  return false;
}

// The default for kinds without a push-out of their own: reports no push and leaves the result
// untouched.
bool BOUNDING_VOLUME::PushOut(const VECTOR&, VECTOR&, const VECTOR&, float, float) const { return false; }

bool BOUNDING_VOLUME::IsInsideHexahedron(const HEXAHEDRON& h) const {
  // True means wholly behind these five planes; plane 1 takes no part in the answer.
  static const int32_t order[5] = {0, 3, 2, 4, 5};
  for (int32_t index : order) {
    if (!IsBehindPlane(*this, h.planes[index])) return false;
  }
  return true;
}

bool BOUNDING_VOLUME::IsInsideFrustum(const FRUSTRUM& frustum) const {
  // Near, -X side, +X side, -Y side, +Y side, far.
  static const int32_t order[6] = {5, 0, 1, 2, 3, 4};
  PLANE plane;
  for (int32_t index : order) {
    if (!IsBehindPlane(*this, frustum.GetPlane(index, plane))) return false;
  }
  return true;
}

}  // namespace VYN::KCORE
