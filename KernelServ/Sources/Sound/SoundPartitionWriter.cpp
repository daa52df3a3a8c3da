/*
 * Turns raw sound data into the partitions of a streamed sound, in PCM or Ogg Vorbis, ADPCM and
 * console form. Each writer works out a partition's byte count from its duration or from block
 * sizes fixed at construction, pulls that many bytes from the source into the shared work buffer
 * through ReadSource, then puts them on the stream, encoding first for Ogg. Partitions without
 * source data take a separate path that pads the stream position and then writes silence. Sizes
 * that cannot be computed become 0, and for the uncompressed and ADPCM forms this means nothing is
 * written.
 */
#include "KernelServ/Sources/Sound/SoundPartitionWriter.h"

#include <algorithm>
#include <cstring>

#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundOgg.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Sound/SoundData.h"

namespace VYN::KSERV {

namespace {

constexpr int32_t EMPTY_OGG_BITRATE = 128000;

// int(x) of a non-negative finite value, 0 otherwise or beyond the int range.
int32_t WriterTruncate(double x) {
  // The negated test also catches NaN, which fails every comparison. Casting a double beyond the
  // int range is undefined, so the upper bound must be tested before the cast.
  if (!(x >= 0.0) || x >= 2147483647.0) return 0;
  return static_cast<int32_t>(x);
}

int32_t RoundUpTo(int32_t n, int32_t multiple) { return (n + multiple - 1) / multiple * multiple; }

void PadToSixteen(KCORE::IO_STREAM& stream) {
  for (int32_t n = KCORE::SOUND_BLOCK::PaddingAt(stream.GetPos()); n > 0; --n) stream.PutUChar('0');
}

}  // namespace

void SOUND_WRITER_BASE::ReadSource(int32_t n) {
  // The buffer is resized on every call, so its previous contents are lost and callers must write
  // it out before reading again. Without a source it stays zeroed, and the partition is still
  // written at full size.
  m_work.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
  if (m_source == nullptr || n <= 0) return;
  // A negative result counts as no bytes read. A short read, usual at the end of the source, is
  // completed with zeros so that the partition keeps its computed size.
  const int32_t got = std::max(m_source->ReadAvailable(m_work.data(), n), 0);
  if (got < n) std::memset(m_work.data() + got, 0, static_cast<size_t>(n - got));
}

// ---- PCM and Ogg Vorbis ----

SOUND_PARTITION_WRITER::SOUND_PARTITION_WRITER(float totalLength, float partitionLength, const COM_INSTANCE& object,
                                               const COM_INSTANCE& offsetTable, int32_t bytesPerSecond)
    : SOUND_WRITER_BASE(totalLength, partitionLength, object, offsetTable),
      m_bytesPerSecond(bytesPerSecond) {}

void SOUND_PARTITION_WRITER::SetOggEncoding(int32_t bitrate, int32_t stereo, int32_t rate, int32_t further) {
  m_bitrate = bitrate;
  m_stereo = stereo;
  m_rate = rate;
  m_further = further;
}

int32_t SOUND_PARTITION_WRITER::SourceBytes(float duration) const {
  const int32_t n = WriterTruncate(static_cast<double>(static_cast<float>(m_bytesPerSecond) * duration));
  // An odd count gains one byte: 22050 bytes per second for 0.5 s gives 11025, hence 11026.
  return n + (n & 1);
}

void SOUND_PARTITION_WRITER::WritePartitionFromSource(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  const int32_t n = SourceBytes(duration);
  ReadSource(n);
  // A non-zero bitrate selects Ogg. The encoder takes its format from a separate call, so the
  // parameters must be set before encoding.
  if (m_bitrate != 0) {
    KCORE::SetOggEncoderParameters(m_stereo != 0 ? 2 : 1, m_rate, m_bitrate);
    KCORE::EncodeOggVorbis(m_work.data(), n, stream);
  } else if (n > 0) {
    stream.PutBytes(m_work.data(), n);
  }
}

void SOUND_PARTITION_WRITER::WriteEmptyPartition(KCORE::IO_STREAM& stream, float duration) {
  PadToSixteen(stream);
  const int32_t n = WriterTruncate(static_cast<double>(static_cast<float>(m_bytesPerSecond) * duration));
  auto* data = dynamic_cast<SOUND_DATA*>(GetStreamable());
  // The format comes from the sound's own header here, not from SetOggEncoding. Ogg silence has to
  // be encoded like any other samples, since plain zeros would not form an Ogg stream.
  if (data != nullptr && data->GetKind() == KCORE::SOUND_DATA_ABC::KIND_OGG) {
    int32_t kind = 0;
    int32_t size = 0;
    bool stereo = false;
    int32_t rate = 0;
    int32_t bits = 0;
    data->GetHeader(kind, size, stereo, rate, bits);
    std::vector<uint8_t> silence(static_cast<size_t>(n), 0);
    KCORE::SetOggEncoderParameters(stereo ? 2 : 1, rate, EMPTY_OGG_BITRATE);
    KCORE::EncodeOggVorbis(silence.data(), n, stream);
    return;
  }
  if (n > 0) stream.PutZeros(n);
}

// ---- ADPCM ----

SOUND_PARTITION_WRITER_ADPCM::SOUND_PARTITION_WRITER_ADPCM(float totalLength, float partitionLength,
                                                           const COM_INSTANCE& object,
                                                           const COM_INSTANCE& offsetTable, int32_t rate,
                                                           bool stereo)
    : SOUND_WRITER_BASE(totalLength, partitionLength, object, offsetTable),
      m_stereo(stereo ? 1 : 0),
      m_rate(rate) {}

int32_t SOUND_PARTITION_WRITER_ADPCM::SourceBytes(float duration) const {
  int32_t s = WriterTruncate(static_cast<double>(static_cast<float>(m_rate) * duration));
  s += s & 1;
  const int32_t a = s + s / 8;
  // Nine bytes stand for eight, and the result is rounded up to whole 72-byte units in stereo or
  // 36-byte units in mono. One second at 44100 gives 49612, hence 49680 in stereo; mono halves it
  // to 24806, hence 24840.
  return m_stereo ? RoundUpTo(a, 72) : RoundUpTo(a / 2, 36);
}

int32_t SOUND_PARTITION_WRITER_ADPCM::EmptyBytes(float duration) const {
  const int32_t e = WriterTruncate(static_cast<double>(static_cast<float>(m_rate) * duration));
  const int32_t bytes = e + e / 8;
  return m_stereo ? bytes : bytes / 2;
}

void SOUND_PARTITION_WRITER_ADPCM::WritePartitionFromSource(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  const int32_t n = SourceBytes(duration);
  ReadSource(n);
  if (n > 0) stream.PutBytes(m_work.data(), n);
}

void SOUND_PARTITION_WRITER_ADPCM::WriteEmptyPartition(KCORE::IO_STREAM& stream, float duration) {
  PadToSixteen(stream);
  const int32_t n = EmptyBytes(duration);
  if (n > 0) stream.PutZeros(n);
}

// ---- console ----

SOUND_PARTITION_WRITER_PS2::SOUND_PARTITION_WRITER_PS2(float totalLength, float partitionLength,
                                                       const COM_INSTANCE& object, const COM_INSTANCE& offsetTable,
                                                       int32_t rate, int32_t dataSize, bool singlePartition,
                                                       bool stereo)
    : SOUND_WRITER_BASE(totalLength, partitionLength, object, offsetTable),
      m_singlePartition(singlePartition ? 1 : 0) {
  if (singlePartition) {
    m_blockSize = dataSize > 0 ? dataSize : 0;
    m_lastSize = 0;
  } else {
    const int64_t seconds = partitionLength >= 1.0f && partitionLength < 2147483647.0f
                                ? static_cast<int64_t>(partitionLength)
                                : 0;
    // Only whole seconds count, and the product is formed in 64 bits before the range check. Two
    // seconds at 22050 Hz in mono give 2 x 22050 x 4 / 7 = 25200 bytes.
    const int64_t size = seconds * rate * (stereo ? 8 : 4) / 7;
    m_blockSize = size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
    if (m_blockSize == 0) {
      LogWarning("SOUND_PARTITION_WRITER_PS2 : partitions of %g s at %d Hz cannot be written",
                 static_cast<double>(partitionLength), rate);
      return;
    }
    // The last partition holds what remains after the full blocks: 60000 bytes in blocks of 25200
    // leave 9600. An exact multiple leaves 0, which means that the last block is full.
    const int32_t rest = dataSize > 0 ? dataSize % m_blockSize : 0;
    m_lastSize = rest == 0 ? m_blockSize : rest;
  }
  m_work.assign(static_cast<size_t>(m_blockSize), 0);
}

void SOUND_PARTITION_WRITER_PS2::WritePartitionFromSource(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  // A duration below the partition length marks the last partition. Single-partition data ignores
  // the duration and is written whole.
  const int32_t n = !m_singlePartition && duration < GetPartitionLength() ? m_lastSize : m_blockSize;
  if (n <= 0) return;
  ReadSource(n);
  stream.PutBytes(m_work.data(), n);
}

void SOUND_PARTITION_WRITER_PS2::WriteEmptyPartition(KCORE::IO_STREAM& stream, float duration) {
  PadToSixteen(stream);
  const int32_t size = duration < GetPartitionLength() ? m_lastSize : m_blockSize;
  const int32_t n = WriterTruncate(static_cast<double>(duration) * size);
  if (n > 0) stream.PutZeros(n);
}

}  // namespace VYN::KSERV
