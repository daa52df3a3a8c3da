#pragma once
// The stored form of databanks and raw databanks.
//
// Databank data (little-endian, offsets from the start of the data):
//   0   16 bytes the loader does not interpret
//   16  int16 object count N
//   18  int16 dependency count D
//   20  int32 mode word
//   24  int32 first relocation slot, counted from byte 16 (0: none)
//   28  int32 format version, 88
//   32  N object entries {class id, object id, unused, image offset}
//       D dependency entries {class id (raw databank), object id, buffer
//       kind, unused}
//       the long relocation table, 8-byte entries {distance to the next
//       slot, distance from the slot to its target}, as many as the chain
//       uses
//       the object images, in entry order; image i ends where image i + 1
//       begins, the last one at the end of the data.
//
// Each image is the object's 32-bit memory image: the communicator header
// {virtual table, descriptor, spare, handle, next instance} and the fields
// of its class. The loader builds the live object through the class's
// stored-image layout (ImageLayout.h, family IMAGE_FAMILY_CLASS, keyed by
// class id).
//
// Relocation chain: a slot holds two 16-bit numbers, T (low) and S (high).
// S other than 0xFFFF: the slot becomes the 32-bit address of slot + 4T and
// the next slot lies 4S bytes further on. S = 0xFFFF: T indexes the long
// table; the slot becomes the address of slot + the entry's target distance
// and the next slot lies the entry's next distance further on. A next
// distance of 0 ends the chain.
//
// Raw databank data: 0-15 not interpreted, 16 int32 patch count P, 20 int32
// gap G, 24-31 not interpreted, 32 P patches {int32 target offset from the
// databank's first image, int32 offset in the payload}; the payload begins
// at 32 + 8P + G. Each patch stores the 32-bit address of its payload byte
// in the databank's image.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::KCOM::DATA_BANK_IMAGE {

constexpr int32_t VERSION = 88;
// Databank data shorter than this is refused.
constexpr int32_t MIN_SIZE = 512;
constexpr int32_t HEADER_SIZE = 32;
constexpr int32_t ENTRY_SIZE = 16;
constexpr int32_t LONG_RELOCATION_SIZE = 8;

constexpr int32_t OBJECT_COUNT_OFFSET = 16;
constexpr int32_t DEPENDENCY_COUNT_OFFSET = 18;
constexpr int32_t MODE_OFFSET = 20;
constexpr int32_t FIRST_RELOCATION_OFFSET = 24;
constexpr int32_t VERSION_OFFSET = 28;
// Relocation offsets count from this byte.
constexpr int32_t RELOCATION_BASE = 16;
// The fourth word of the first object entry: the first image's offset.
constexpr int32_t FIRST_IMAGE_OFFSET_WORD = HEADER_SIZE + 12;
constexpr uint32_t LONG_RELOCATION_MARK = 0xFFFF;

// Words of an entry.
constexpr int32_t ENTRY_CLASS_ID = 0;
constexpr int32_t ENTRY_OBJECT_ID = 1;
constexpr int32_t ENTRY_WORD_2 = 2;
constexpr int32_t ENTRY_IMAGE_OFFSET = 3;

// The communicator header at the start of every object image.
constexpr uint32_t COMMUNICATOR_HEADER_SIZE = 20;

constexpr int32_t RAW_PATCH_COUNT_OFFSET = 16;
constexpr int32_t RAW_GAP_OFFSET = 20;
constexpr int32_t RAW_HEADER_SIZE = 32;
constexpr int32_t RAW_PATCH_SIZE = 8;

// Negative (dynamic) object ids stored in a databank are made unique by
// subtracting the databank's object id times this.
constexpr int32_t DYNAMIC_ID_STRIDE = 1000000;

inline int32_t ReadInt32(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}
inline uint32_t ReadUint32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}
inline int16_t ReadInt16(const uint8_t* at) {
  int16_t value;
  std::memcpy(&value, at, 2);
  return value;
}
inline void WriteUint32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

// The result argument with which a databank constructs (method 0) an
// object that it then builds from its stored image; other constructions
// pass null. The image gives the object its references: a class whose
// construction makes objects of its own (a node, an engine entity) leaves
// them to the image when its construction receives this mark.
void* ImageConstructionMark();

// A reference member of a class that comes from an image: the image holds
// the target's packed id (PACKED_COM_ID), which the decoder leaves in the
// member for the object's InstanciateReferences to resolve. A word that is
// no reference (its class id names no object class: damaged data) is
// warned through the context, which names the object being decoded, and
// the member stays null, so that no word that could never be resolved is
// kept for a later release. The encoder writes the packed id of the
// referenced handle (or the packed word a member still holds).
void DecodeReference(COM_INSTANCE& member, const uint8_t* source, KCORE::IMAGE_DECODE_CONTEXT* context);
void EncodeReference(const COM_INSTANCE& member, uint8_t* destination);

// The field knows where its member lies (the Itanium C++ ABI's member
// pointer is the member's byte offset), so that the loader can find a word
// the object did not resolve.
template <typename T, COM_INSTANCE T::*Member>
KCORE::IMAGE_FIELD ReferenceField(uint32_t imageOffset) {
  KCORE::IMAGE_FIELD field{
      imageOffset, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        DecodeReference(static_cast<T*>(live)->*Member, source, context);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        EncodeReference(static_cast<const T*>(live)->*Member, destination);
      }};
  static_assert(sizeof(Member) == sizeof(std::ptrdiff_t));
  const std::ptrdiff_t offset = std::bit_cast<std::ptrdiff_t>(Member);
  if (offset >= 0 && static_cast<size_t>(offset) + sizeof(COM_INSTANCE) <= sizeof(T))
    field.referenceOffset = static_cast<int32_t>(offset);
  return field;
}

// After the object resolved its references (InstanciateReferences): a
// reference member of the layout that still holds a packed id (a word its
// class never resolves) is warned through the context and left null, so
// that no release meets a word that is no reference.
void DropUnresolvedReferences(const KCORE::IMAGE_LAYOUT& layout, void* live, KCORE::IMAGE_DECODE_CONTEXT* context);

// The layout of a vector element that is a reference (4 bytes: the packed
// id).
const KCORE::IMAGE_LAYOUT& ReferenceElementLayout();

}  // namespace VYN::KCOM::DATA_BANK_IMAGE
