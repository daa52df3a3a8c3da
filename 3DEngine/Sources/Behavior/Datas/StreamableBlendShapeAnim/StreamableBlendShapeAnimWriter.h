#pragma once
// M3D::STREAMABLE_BLEND_SHAPE_ANIM_WRITER: writes a streamed blend-shape
// animation's partitions again when a databank is exported. Every partition
// (or, for a slave, every range inside its master's partition) starts with
// the weights per frame and the rate, which the block reader expects, then
// the rows: from the source BLEND_SHAPE_PC when one is set (frames
// trunc(start x rate) to ceil(end x rate)), else re-cut from the animation's
// resident blocks. Where the data ends inside a partition the last row fades
// out over the carried fade length (10 frames at each partition's start) and
// zeros follow. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Streaming/StreamablePartitionWriter.h"

namespace VYN::M3D {

class STREAMABLE_BLEND_SHAPE_ANIM_WRITER : public KCOM::STREAMABLE_PARTITION_WRITER {
 public:
  STREAMABLE_BLEND_SHAPE_ANIM_WRITER(float totalLength, float partitionLength, const COM_INSTANCE& object,
                                     const COM_INSTANCE& offsetTable);
  ~STREAMABLE_BLEND_SHAPE_ANIM_WRITER() override;

  void SetSource(const COM_INSTANCE& source) { m_source = source; }
  // Weights per frame and rate of the animation being written / of the
  // source table.
  void TakeSettingsFromAnimation();
  void TakeSettingsFromSource();

  void WritePartitionData(KCORE::IO_STREAM& stream, int32_t k, float duration) override;
  void WritePartitionHeader(KCORE::IO_STREAM& stream, int32_t k) override;
  // Rows for a duration: the fade of the last row written, then zeros.
  void WriteEmpty(KCORE::IO_STREAM& stream, float duration) override;
  void WriteFromBlocks(KCORE::IO_STREAM& stream, int32_t k, float duration) override;
  float GetCarriedValue() override { return m_fadeLength; }
  void SetCarriedValue(float value) override { m_fadeLength = value; }
  // Copies a row of weights per frame values.
  void KeepCarryData(const void* data) override;

  int32_t GetWeightsPerFrame() const { return m_weightsPerFrame; }
  float GetFrameRate() const { return m_frameRate; }
  const std::vector<float>& GetLastFrame() const { return m_lastFrame; }

 private:
  COM_INSTANCE m_source;
  int32_t m_weightsPerFrame = 0;
  float m_frameRate = 0.0f;
  float m_fadeLength = 0.0f;
  std::vector<float> m_lastFrame;
};

}  // namespace VYN::M3D
