/*
 * Turns kind numbers, stream bytes and stored 32-bit images into heap-allocated volumes, and
 * writes volumes back into images. The stream and image paths check the kind and the byte count
 * first, then call Create and let the new volume fill itself through Read or RestoreVirtualTable.
 * The factory has no fields, so calls share nothing through it. The two vector functions loop over
 * the single-slot ones, while the contexts resolve stored addresses and place new blocks.
 */
#include "KernelCore/Sources/Math/BvFactory.h"

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

#include <cstring>
#include <vector>

namespace VYN::KCORE {

namespace {

// Bytes of each kind's stream form.
int32_t StreamBodySize(int32_t kind) {
  // These sizes must match what each kind's Read consumes, because CreateBodyFromStream tests them
  // before it reads. A size set too small would let a truncated body through, and its missing
  // floats would read as 0.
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
  // Built on the first call; the language makes that initialisation happen once even when threads
  // race to it.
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
  // The static casts rely on the kind matching the real class. The kind comes from the constructor
  // and restoring an image does not change it, so a new volume class must pass its own kind
  // number.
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
  // The distance the position moved shows whether the four kind bytes were there; kind alone
  // cannot, since it was preset to 0.
  if (stream.GetPos() - start < 4) {
    LogWarning("BV_FACTORY: the stream ends before the volume kind");
    return nullptr;
  }
  if (!BOUNDING_VOLUME::IsValidKind(kind)) {
    LogWarning("BV_FACTORY: unknown bounding volume kind %d", kind);
    return nullptr;
  }
  return CreateBodyFromStream(kind, stream);
}

BOUNDING_VOLUME* BV_FACTORY::CreateBodyFromStream(int32_t kind, IO_STREAM& stream) const {
  if (!BOUNDING_VOLUME::IsValidKind(kind)) {
    LogWarning("BV_FACTORY: unknown bounding volume kind %d", kind);
    return nullptr;
  }
  const int32_t body = StreamBodySize(kind);
  // Tested before Create, so a refusal allocates nothing and leaves the stream where it was. With
  // 20 bytes left, an AABB (24) is refused and a SPHERE (16) is read.
  const int32_t remaining = stream.GetSize() - stream.GetPos();
  if (remaining < body) {
    LogWarning("BV_FACTORY: bounding volume of kind %d needs %d bytes, the stream holds %d", kind, body,
               remaining);
    return nullptr;
  }
  BOUNDING_VOLUME* volume = Create(kind);
  // Create cannot return null here, because IsValidKind accepts just the kinds that its switch
  // handles.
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
  // A longer buffer is accepted; only a shorter one is refused.
  if (size < needed) {
    LogWarning("BV_FACTORY: stored volume image of kind %d has %u bytes, %u needed", kind, size, needed);
    return nullptr;
  }
  BOUNDING_VOLUME* volume = Create(kind);
  // On failure the volume is still owned here, so it is deleted before null is returned.
  if (!volume->RestoreVirtualTable(image, size)) {
    delete volume;
    return nullptr;
  }
  return volume;
}

BOUNDING_VOLUME* BV_FACTORY::DecodeOwned(uint32_t stored, IMAGE_DECODE_CONTEXT* context) const {
  if (stored == 0) return nullptr;
  if (context == nullptr) return nullptr;
  // Resolved in two steps because the size depends on the kind. The first 8 bytes reach just past
  // the kind word at offset 4; the second call then asks for the whole image, 32 bytes for a
  // sphere or 144 for an oriented box.
  const uint8_t* head = context->ResolveBlock(stored, 8);
  int32_t kind = 0;
  if (head == nullptr || !BOUNDING_VOLUME::ReadImageKind(head, 8, kind)) return nullptr;
  if (!BOUNDING_VOLUME::IsValidKind(kind)) {
    LogWarning("BV_FACTORY: stored volume at 0x%08X of unknown kind %d", stored, kind);
    return nullptr;
  }
  const uint32_t size = BOUNDING_VOLUME::GetImageSize(kind);
  const uint8_t* image = context->ResolveBlock(stored, size);
  return image != nullptr ? CreateFromImage(image, size) : nullptr;
}

uint32_t BV_FACTORY::EncodeOwned(const BOUNDING_VOLUME* volume, IMAGE_ENCODE_CONTEXT* context) const {
  if (volume == nullptr || context == nullptr) return 0;
  const uint32_t size = BOUNDING_VOLUME::GetImageSize(volume->GetKind());
  // A kind without an image size is written as an empty slot, the same value as a null volume.
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(size, 0);
  if (!volume->WriteImage(bytes.data(), size)) return 0;
  uint32_t first = 0;
  uint32_t end = 0;
  // The block's start becomes the slot value; its end is not needed for a single pointer.
  context->EncodeBlock(bytes.data(), size, first, end);
  return first;
}

void BV_FACTORY::DecodeOwnedVector(const uint8_t* words, std::vector<BOUNDING_VOLUME*>& out,
                                   IMAGE_DECODE_CONTEXT* context) const {
  uint32_t w[3];
  // Copied out rather than read through a cast pointer, so the source bytes need no alignment.
  std::memcpy(w, words, sizeof(w));
  // Zero begin and end mean an empty vector, whatever the capacity word holds, and are not logged.
  if (w[0] == 0 && w[1] == 0) return;
  // The order test w[1] < w[0] comes before the subtraction, which would wrap in unsigned
  // arithmetic. For example {0x100, 0x10C, 0x110} passes and gives (0x10C - 0x100) / 4 = 3 slots.
  if (context == nullptr || w[0] == 0 || w[1] < w[0] || (w[1] - w[0]) % 4 != 0 || w[2] < w[1]) {
    LogWarning("BV_FACTORY: a volume vector {0x%08X, 0x%08X, 0x%08X} makes no sense", w[0], w[1], w[2]);
    return;
  }
  const uint32_t count = (w[1] - w[0]) / 4;
  const uint8_t* slots = context->ResolveBlock(w[0], count * 4);
  if (slots == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t stored = 0;
    std::memcpy(&stored, slots + 4 * i, 4);
    // Slots that give no volume are dropped, so positions in out can differ from slot positions:
    // three slots with the middle one empty append two volumes.
    if (BOUNDING_VOLUME* volume = DecodeOwned(stored, context)) out.push_back(volume);
  }
}

void BV_FACTORY::EncodeOwnedVector(const std::vector<BOUNDING_VOLUME*>& volumes, uint8_t* words,
                                   IMAGE_ENCODE_CONTEXT* context) const {
  uint32_t w[3] = {0, 0, 0};
  if (!volumes.empty() && context != nullptr) {
    std::vector<uint32_t> slots;
    slots.reserve(volumes.size());
    // The volumes are encoded before the slot array because the array holds their addresses. A
    // null volume still adds a 0 slot, which keeps the count.
    for (const BOUNDING_VOLUME* volume : volumes) slots.push_back(EncodeOwned(volume, context));
    context->EncodeSlotRange(slots.data(), static_cast<uint32_t>(slots.size()), w[0], w[1]);
    // Capacity equals end, so the stored vector has no spare room.
    w[2] = w[1];
  }
  std::memcpy(words, w, sizeof(w));
}

const IMAGE_LAYOUT& BV_FACTORY::OwnedSlotLayout() {
  static const IMAGE_LAYOUT s_layout = [] {
    IMAGE_LAYOUT layout(0, 4, "VOLUME_SLOT");
    // The slot has no decode or encode callback of its own; DecodeOwnedVector and
    // EncodeOwnedVector handle the volumes behind it.
    layout.AddField(IMAGE_FIELD{0, 4, IMAGE_FIELD_KIND::VALUE, nullptr, nullptr});
    return layout;
  }();
  return s_layout;
}

}  // namespace VYN::KCORE
