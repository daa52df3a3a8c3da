#pragma once
// Stored images and chunk bodies for the harnesses: an image is decoded
// through its class's registered layout with slots resolved to blocks of the
// input itself (so that owned records and vectors are read from the data),
// then encoded again; a chunk body is read from a stream over the input.

#include <cstdint>
#include <optional>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::FUZZ {

// Stored slots are offsets into the input.
class INPUT_BLOCKS final : public KCORE::IMAGE_DECODE_CONTEXT, public KCORE::IMAGE_ENCODE_CONTEXT {
 public:
  explicit INPUT_BLOCKS(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  void* ResolvePointer(uint32_t) override { return nullptr; }
  void* ResolveRawPatch(uint32_t) override { return nullptr; }
  const uint8_t* ResolveBlock(uint32_t stored, uint32_t size) override {
    if (stored > m_bytes.size() || size > m_bytes.size() - stored) return nullptr;
    return m_bytes.data() + stored;
  }
  uint32_t EncodePointer(const void*) override { return 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }

 private:
  const std::vector<uint8_t>& m_bytes;
};

// Traps when the class has no registered layout. False when the bytes are
// shorter than the class's image: nothing is decoded, and the object's
// reference slots still hold what its construction made, so that only an
// object whose image was decoded has packed ids to resolve (a databank
// builds no object from an image that short).
template <typename T>
bool DecodeStoredImage(T& object, int32_t classId, const std::vector<uint8_t>& bytes) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
  if (layout == nullptr) __builtin_trap();
  INPUT_BLOCKS context(bytes);
  if (!layout->Decode(&object, bytes.data(), static_cast<uint32_t>(bytes.size()), &context)) return false;
  std::vector<uint8_t> image(layout->GetImageSize(), 0);
  layout->Encode(&object, image.data(), static_cast<uint32_t>(image.size()), &context);
  return true;
}

// An object of class T made here, its image decoded (DecodeStoredImage),
// exercised and destroyed. A decoded image leaves packed ids in the
// object's reference slots, which are never bound here: the object goes
// with releases switched off, so that nothing they hold is released. An
// image too short is not decoded, and the slots hold what the object's
// construction made: the object goes as any object does, letting go of it.
template <typename T, typename EXERCISE>
void DecodeExerciseAndDestroy(int32_t classId, const std::vector<uint8_t>& bytes, EXERCISE&& exercise) {
  std::optional<T> object;
  object.emplace(T::GetClassDescriptor(), nullptr);
  const bool decoded = DecodeStoredImage(*object, classId, bytes);
  exercise(*object);
  if (decoded) SetComInstanceReleaseDisabled(true);
  object.reset();
  SetComInstanceReleaseDisabled(false);
}

template <typename READ>
bool ReadChunkBody(std::vector<uint8_t>& bytes, READ read) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  return read(stream);
}

}  // namespace VYN::FUZZ
