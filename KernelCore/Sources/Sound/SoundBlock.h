#pragma once
// The block of one loaded sound partition: the stream block plus the
// partition's size once decoded to PCM, the decoded PCM (owned, null until a
// decode has finished) and the sound manager decoding it (null unless a
// decode is pending).
//
// The partition writers pad the partition stream with '0' (0x30) up to the
// next multiple of 16 before a block's data. A block is told the offset of
// its data in the partition stream and skips that padding; a block shorter
// than its padding is empty. Destroying a block with a pending decode asks
// its manager to cancel the decode. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Streaming/StreamBlock.h"

namespace VYN::KCORE {

class SOUND_MANAGER_ABC;

class SOUND_BLOCK : public STREAM_BLOCK {
 public:
  // Partition data are aligned on this many bytes in the stream.
  static constexpr int32_t ALIGNMENT = 16;
  static constexpr uint8_t PADDING = '0';

  // streamOffset: where data lies in its partition stream (0 for the start).
  SOUND_BLOCK(int32_t partitionIndex, float startTime, float endTime, const uint8_t* data, int32_t size,
              int32_t decodedSize, int32_t streamOffset = 0);
  ~SOUND_BLOCK() override;

  // '0' until the stream position is a multiple of 16, then the data unless
  // gap is set. Returns the data size.
  int32_t Write(IO_STREAM& stream, float start, float end, float duration, bool gap, bool full, bool raw) override;

  int32_t GetDecodedSize() const { return m_decodedSize; }
  const uint8_t* GetDecoded() const { return m_decoded; }
  int32_t GetDecodedLength() const { return m_decodedLength; }
  bool HasDecoded() const { return m_decoded != nullptr; }
  // Copies n bytes (a previous copy is freed).
  void SetDecoded(const uint8_t* bytes, int32_t n);
  void SetDecodeOwner(SOUND_MANAGER_ABC* manager) { m_decodeOwner = manager; }
  SOUND_MANAGER_ABC* GetDecodeOwner() const { return m_decodeOwner; }

  // Bytes of '0' a writer puts before data written at a stream position.
  static int32_t PaddingAt(int64_t position);

 private:
  int32_t m_decodedSize;
  uint8_t* m_decoded = nullptr;
  int32_t m_decodedLength = 0;
  SOUND_MANAGER_ABC* m_decodeOwner = nullptr;
};

}  // namespace VYN::KCORE
