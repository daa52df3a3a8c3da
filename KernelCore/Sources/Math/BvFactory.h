#pragma once
// BV_FACTORY: makes bounding volumes by kind number (2 AABB, 3 OBB,
// 4 CYLINDER, 5 SPHERE): empty, as a copy of another volume, from the
// factory's stream form (the kind as a signed 32-bit integer, then the kind's
// own stream form) or from a stored image. Kinds outside 2..5 give null. A
// made volume belongs to the caller, who deletes it through the base.

#include <cstdint>

namespace VYN::KCORE {

class BOUNDING_VOLUME;
class IO_STREAM;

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

 private:
  BV_FACTORY() = default;
};

}  // namespace VYN::KCORE
