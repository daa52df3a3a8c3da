#include "KernelCore/Sources/Math/BvFactory.h"

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Bytes of each kind's stream form.
int32_t StreamBodySize(int32_t kind) {
  switch (kind) {
    case BOUNDING_VOLUME::KIND_AABB:
      return 24;
    case BOUNDING_VOLUME::KIND_OBB:
      return 60;
    case BOUNDING_VOLUME::KIND_CYLINDER:
      return 56;
    case BOUNDING_VOLUME::KIND_SPHERE:
      return 16;
    default:
      return 0;
  }
}

}  // namespace

BV_FACTORY& BV_FACTORY::GetInstance() {
  static BV_FACTORY instance;
  return instance;
}

BOUNDING_VOLUME* BV_FACTORY::Create(int32_t kind) const {
  switch (kind) {
    case BOUNDING_VOLUME::KIND_AABB:
      return new AABB();
    case BOUNDING_VOLUME::KIND_OBB:
      return new OBB();
    case BOUNDING_VOLUME::KIND_CYLINDER:
      return new CYLINDER();
    case BOUNDING_VOLUME::KIND_SPHERE:
      return new SPHERE();
    default:
      return nullptr;
  }
}

BOUNDING_VOLUME* BV_FACTORY::CreateCopy(const BOUNDING_VOLUME& other) const {
  switch (other.GetKind()) {
    case BOUNDING_VOLUME::KIND_AABB:
      return new AABB(static_cast<const AABB&>(other));
    case BOUNDING_VOLUME::KIND_OBB:
      return new OBB(static_cast<const OBB&>(other));
    case BOUNDING_VOLUME::KIND_CYLINDER:
      return new CYLINDER(static_cast<const CYLINDER&>(other));
    case BOUNDING_VOLUME::KIND_SPHERE:
      return new SPHERE(static_cast<const SPHERE&>(other));
    default:
      return nullptr;
  }
}

BOUNDING_VOLUME* BV_FACTORY::CreateFromStream(IO_STREAM& stream) const {
  const int32_t start = stream.GetPos();
  int32_t kind = 0;
  stream.GetInt(kind);
  if (stream.GetPos() - start < 4) {
    LogWarning("BV_FACTORY: the stream ends before the volume kind");
    return nullptr;
  }
  if (!BOUNDING_VOLUME::IsValidKind(kind)) {
    LogWarning("BV_FACTORY: unknown bounding volume kind %d", kind);
    return nullptr;
  }
  const int32_t body = StreamBodySize(kind);
  const int32_t remaining = stream.GetSize() - stream.GetPos();
  if (remaining < body) {
    LogWarning("BV_FACTORY: bounding volume of kind %d needs %d bytes, the stream holds %d", kind, body,
               remaining);
    return nullptr;
  }
  BOUNDING_VOLUME* volume = Create(kind);
  volume->Read(stream);
  return volume;
}

BOUNDING_VOLUME* BV_FACTORY::CreateFromImage(const uint8_t* image, uint32_t size) const {
  int32_t kind = 0;
  if (!BOUNDING_VOLUME::ReadImageKind(image, size, kind)) {
    LogWarning("BV_FACTORY: stored volume image of %u bytes has no kind", size);
    return nullptr;
  }
  if (!BOUNDING_VOLUME::IsValidKind(kind)) {
    LogWarning("BV_FACTORY: stored volume image of unknown kind %d", kind);
    return nullptr;
  }
  const uint32_t needed = BOUNDING_VOLUME::GetImageSize(kind);
  if (size < needed) {
    LogWarning("BV_FACTORY: stored volume image of kind %d has %u bytes, %u needed", kind, size, needed);
    return nullptr;
  }
  BOUNDING_VOLUME* volume = Create(kind);
  if (!volume->RestoreVirtualTable(image, size)) {
    delete volume;
    return nullptr;
  }
  return volume;
}

}  // namespace VYN::KCORE
