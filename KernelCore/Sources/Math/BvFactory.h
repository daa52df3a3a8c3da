#pragma once
// BV_FACTORY: makes bounding volumes by kind number (2 AABB, 3 OBB,
// 4 CYLINDER, 5 SPHERE): empty, as a copy of another volume, from the
// factory's stream form (the kind as a signed 32-bit integer, then the kind's
// own stream form) or from a stored image. Kinds outside 2..5 give null. A
// made volume belongs to the caller, who deletes it through the base.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::KCORE {

class BOUNDING_VOLUME;
class IO_STREAM;
class IMAGE_LAYOUT;

class BV_FACTORY {
 public:
  static BV_FACTORY& GetInstance();

  // A new volume of the kind made by its default constructor; null for any
  // other kind.
  BOUNDING_VOLUME* Create(int32_t kind) const;
  // A new volume of other's kind, a copy of it.
  BOUNDING_VOLUME* CreateCopy(const BOUNDING_VOLUME& other) const;
  // Reads the kind, then the kind's body. A kind outside 2..5 is refused
  // (logged, nothing read after the kind); so is a body that the stream no
  // longer holds in full (logged, the stream left after the kind).
  BOUNDING_VOLUME* CreateFromStream(IO_STREAM& stream) const;
  // A live volume from a stored image: the kind word at offset 4 chooses the
  // class, the kind's image layout fills it. A kind outside 2..5, or an image
  // shorter than the kind's size, is refused (logged) with null.
  BOUNDING_VOLUME* CreateFromImage(const uint8_t* image, uint32_t size) const;
  // The body of a volume whose kind was read already; null (logged, nothing
  // read) for a kind outside 2..5 or a body the stream does not hold in full.
  BOUNDING_VOLUME* CreateBodyFromStream(int32_t kind, IO_STREAM& stream) const;

  // ---- owned volumes held by pointer in stored images ----
  // The volume a relocated slot points at, built through its kind's layout;
  // null for an empty slot and (logged) for one whose volume does not lie
  // in the data or has no valid kind.
  BOUNDING_VOLUME* DecodeOwned(uint32_t stored, IMAGE_DECODE_CONTEXT* context) const;
  // Places the volume's image elsewhere in the image; the slot value (0 for
  // none).
  uint32_t EncodeOwned(const BOUNDING_VOLUME* volume, IMAGE_ENCODE_CONTEXT* context) const;
  // A vector of owned volume pointers {begin, end, capacity}: the volumes
  // are appended to out (empty slots skipped); a vector that makes no sense
  // is reported and gives none.
  void DecodeOwnedVector(const uint8_t* words, std::vector<BOUNDING_VOLUME*>& out,
                         IMAGE_DECODE_CONTEXT* context) const;
  void EncodeOwnedVector(const std::vector<BOUNDING_VOLUME*>& volumes, uint8_t* words,
                         IMAGE_ENCODE_CONTEXT* context) const;
  // The element layout a vector of volume pointers declares (4-byte slots).
  static const IMAGE_LAYOUT& OwnedSlotLayout();

 private:
  BV_FACTORY() = default;
};

// Image fields of owned volumes held by pointer in a class T: a relocated
// slot (a member BOUNDING_VOLUME* or a pointer to one kind), or a vector of
// them (std::vector<BOUNDING_VOLUME*>). A previous volume of the member is
// deleted when the image is decoded into it.
template <typename T>
struct BV_OWNED_IMAGE_FIELD {
  template <auto Member>
  static IMAGE_FIELD Pointer(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, 4, IMAGE_FIELD_KIND::POINTER,
                       [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
                         auto& member = static_cast<T*>(live)->*Member;
                         using POINTEE = std::remove_pointer_t<std::remove_reference_t<decltype(member)>>;
                         delete member;
                         member = nullptr;
                         uint32_t stored = 0;
                         std::memcpy(&stored, source, 4);
                         BOUNDING_VOLUME* volume = BV_FACTORY::GetInstance().DecodeOwned(stored, context);
                         member = dynamic_cast<POINTEE*>(volume);
                         if (member == nullptr) delete volume;
                       },
                       [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
                         const uint32_t stored =
                             BV_FACTORY::GetInstance().EncodeOwned(static_cast<const T*>(live)->*Member, context);
                         std::memcpy(destination, &stored, 4);
                       }};
  }

  template <auto Member>
  static IMAGE_FIELD Vector(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, 12, IMAGE_FIELD_KIND::VECTOR,
                       [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
                         auto& member = static_cast<T*>(live)->*Member;
                         for (BOUNDING_VOLUME* volume : member) delete volume;
                         member.clear();
                         BV_FACTORY::GetInstance().DecodeOwnedVector(source, member, context);
                       },
                       [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
                         BV_FACTORY::GetInstance().EncodeOwnedVector(static_cast<const T*>(live)->*Member,
                                                                     destination, context);
                       },
                       &BV_FACTORY::OwnedSlotLayout()};
  }
};

}  // namespace VYN::KCORE
