#pragma once
// The partition writers of sound data for databank export, by format kind:
// SOUND_PARTITION_WRITER for PCM and Ogg Vorbis (encoding the PCM when a
// nominal bitrate is set), SOUND_PARTITION_WRITER_ADPCM for 4-bit ADPCM and
// the two console writers. Each takes partition bytes from a source stream,
// sized by duration, or writes an empty (silent) partition; an empty
// partition starts with '0' up to the next multiple of 16 of the output.
// A short read from the source leaves zeros, never old bytes. A console
// writer whose partitions are shorter than one second writes nothing
// (warned). No other error is reported.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/Streaming/StreamablePartitionWriter.h"

namespace VYN::KSERV {

// What the sound writers share: the base writer's slots mapped onto the
// sound operations, the source stream and the work buffer.
class SOUND_WRITER_BASE : public KCOM::STREAMABLE_PARTITION_WRITER {
 public:
  using STREAMABLE_PARTITION_WRITER::STREAMABLE_PARTITION_WRITER;

  void WritePartitionData(KCORE::IO_STREAM& stream, int32_t k, float duration) override {
    WritePartitionFromSource(stream, k, duration);
  }
  void WritePartitionHeader(KCORE::IO_STREAM& stream, int32_t k) override {}
  void WriteEmpty(KCORE::IO_STREAM& stream, float duration) override { WriteEmptyPartition(stream, duration); }

  virtual void WritePartitionFromSource(KCORE::IO_STREAM& stream, int32_t k, float duration) = 0;
  virtual void WriteEmptyPartition(KCORE::IO_STREAM& stream, float duration) = 0;
  void SetSource(KCORE::IO_STREAM* source) { m_source = source; }

 protected:
  // n bytes of the source into the work buffer, zeros where it runs short.
  void ReadSource(int32_t n);

  KCORE::IO_STREAM* m_source = nullptr;
  std::vector<uint8_t> m_work;
};

class SOUND_PARTITION_WRITER : public SOUND_WRITER_BASE {
 public:
  SOUND_PARTITION_WRITER(float totalLength, float partitionLength, const COM_INSTANCE& object,
                         const COM_INSTANCE& offsetTable, int32_t bytesPerSecond);


  void WritePartitionFromSource(KCORE::IO_STREAM& stream, int32_t k, float duration) override;
  void WriteEmptyPartition(KCORE::IO_STREAM& stream, float duration) override;
  // 0 writes the PCM unchanged.
  void SetOggEncoding(int32_t bitrate, int32_t stereo, int32_t rate, int32_t further);
  int32_t GetBytesPerSecond() const { return m_bytesPerSecond; }
  // n = int(bytes per second x d), rounded up to even.
  int32_t SourceBytes(float duration) const;

 private:
  int32_t m_bytesPerSecond;
  int32_t m_stereo = 0;
  int32_t m_rate = 0;
  int32_t m_further = 0;
  int32_t m_bitrate = 0;
};

class SOUND_PARTITION_WRITER_ADPCM : public SOUND_WRITER_BASE {
 public:
  SOUND_PARTITION_WRITER_ADPCM(float totalLength, float partitionLength, const COM_INSTANCE& object,
                               const COM_INSTANCE& offsetTable, int32_t rate, bool stereo);


  void WritePartitionFromSource(KCORE::IO_STREAM& stream, int32_t k, float duration) override;
  void WriteEmptyPartition(KCORE::IO_STREAM& stream, float duration) override;
  // Whole blocks of d seconds: 72-byte blocks in stereo, 36 in mono.
  int32_t SourceBytes(float duration) const;
  int32_t EmptyBytes(float duration) const;

 private:
  uint8_t m_stereo;
  int32_t m_rate;
};

// Console ADPCM (16 bytes per 28 samples and channel), stereo or mono.
class SOUND_PARTITION_WRITER_PS2 : public SOUND_WRITER_BASE {
 public:
  SOUND_PARTITION_WRITER_PS2(float totalLength, float partitionLength, const COM_INSTANCE& object,
                             const COM_INSTANCE& offsetTable, int32_t rate, int32_t dataSize, bool singlePartition,
                             bool stereo);


  void WritePartitionFromSource(KCORE::IO_STREAM& stream, int32_t k, float duration) override;
  void WriteEmptyPartition(KCORE::IO_STREAM& stream, float duration) override;
  int32_t GetBlockSize() const { return m_blockSize; }
  int32_t GetLastSize() const { return m_lastSize; }

 private:
  int32_t m_blockSize = 0;
  int32_t m_lastSize = 0;
  uint8_t m_singlePartition;
};

class SOUND_PARTITION_WRITER_PS2_STEREO : public SOUND_PARTITION_WRITER_PS2 {
 public:
  SOUND_PARTITION_WRITER_PS2_STEREO(float totalLength, float partitionLength, const COM_INSTANCE& object,
                                    const COM_INSTANCE& offsetTable, int32_t rate, int32_t dataSize,
                                    bool singlePartition)
      : SOUND_PARTITION_WRITER_PS2(totalLength, partitionLength, object, offsetTable, rate, dataSize,
                                   singlePartition, true) {}
};

class SOUND_PARTITION_WRITER_PS2_MONO : public SOUND_PARTITION_WRITER_PS2 {
 public:
  SOUND_PARTITION_WRITER_PS2_MONO(float totalLength, float partitionLength, const COM_INSTANCE& object,
                                  const COM_INSTANCE& offsetTable, int32_t rate, int32_t dataSize,
                                  bool singlePartition)
      : SOUND_PARTITION_WRITER_PS2(totalLength, partitionLength, object, offsetTable, rate, dataSize,
                                   singlePartition, false) {}
};

}  // namespace VYN::KSERV
