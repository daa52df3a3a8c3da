/*
 * Handles the padding in front of a partition's bytes on both sides: the constructor steps over it
 * and Write puts it out. Both use PaddingAt, so they agree as long as the given offsets match. The
 * class also keeps its own copy of the decoded PCM.
 */
#include "KernelCore/Sources/Sound/SoundBlock.h"

#include <cstring>

#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::KCORE {

SOUND_BLOCK::SOUND_BLOCK(int32_t partitionIndex, float startTime, float endTime, const uint8_t* data, int32_t size,
                         int32_t decodedSize, int32_t streamOffset)
    : STREAM_BLOCK(partitionIndex, startTime, endTime, data, size), m_decodedSize(decodedSize) {
  const int32_t skip = PaddingAt(streamOffset);
  // A block that holds nothing beyond its padding is consumed whole, so its data size becomes 0.
  if (data == nullptr || size <= skip) {
    Consume(size > 0 ? size : 0);
  } else {
    Consume(skip);
  }
}

SOUND_BLOCK::~SOUND_BLOCK() {
  delete[] m_decoded;
  m_decoded = nullptr;
  if (m_decodeOwner != nullptr) m_decodeOwner->CancelDecode(this);
}

int32_t SOUND_BLOCK::PaddingAt(int64_t position) {
  const int64_t rest = position % ALIGNMENT;
  // Position 35 leaves 3 and needs 13 bytes; position -3 leaves -3, taken as 13, and needs 3.
  return rest == 0 ? 0 : static_cast<int32_t>(ALIGNMENT - (rest < 0 ? rest + ALIGNMENT : rest));
}

int32_t SOUND_BLOCK::Write(IO_STREAM& stream, float start, float end, float duration, bool gap, bool full,
                           bool raw) {
  for (int32_t n = PaddingAt(stream.GetPos()); n > 0; --n) stream.PutUChar(PADDING);
  if (!gap && GetDataSize() > 0) stream.PutBytes(GetData(), GetDataSize());
  return GetDataSize();
}

void SOUND_BLOCK::SetDecoded(const uint8_t* bytes, int32_t n) {
  delete[] m_decoded;
  m_decoded = nullptr;
  m_decodedLength = 0;
  if (n < 0) return;
  // An n of 0 still allocates, so HasDecoded is true with length 0, while a negative n leaves no
  // buffer.
  m_decoded = new uint8_t[n > 0 ? n : 1];
  if (n > 0 && bytes != nullptr) std::memcpy(m_decoded, bytes, static_cast<size_t>(n));
  m_decodedLength = n;
}

}  // namespace VYN::KCORE
