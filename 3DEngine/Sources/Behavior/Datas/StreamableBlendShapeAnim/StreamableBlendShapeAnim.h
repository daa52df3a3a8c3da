#pragma once
// Streamed blend-shape animation.
//
// M3D::STREAMABLE_BLEND_SHAPE_ANIM (class id 2099, a streamable): a table of
// blend-shape weights, one row per frame, cut into partitions. "SBSA_H"
// (version 1, or inside "STREAMAB") gives its frame count, its weights per
// frame and its rate (seconds = frames / rate). Usually the slave of a sound:
// its handle then follows the master's clock and reads 0.175 s ahead of it.
//
// Block data (little-endian): int32 weights per frame n, float32 rate, then
// rows of n float32, row 0 being frame trunc(block start x rate); a block
// carries the row at its range's end as well. Rows are read in place and
// every row read is checked against the block's bytes: a time whose row the
// block does not hold leaves the weights alone (answer false).
//
// BLEND_SHAPE_ANIM_BLOCK::Write copies the rows of a time range into a
// partition being written, with a fading tail where the source ends; the
// fade length and the last row written carry over to the writer.
//
// STREAM_HANDLE_BLEND_SHAPE_ANIM evaluates weights at a frame time. A
// time-driven handle keeps one block (one reference, given back when it
// moves on or goes); a slaved one looks up a resident block each time.
// M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET (class id 2112): its partition-
// offset table.
//
// Stored image of the animation (32-bit layout, 124 bytes): the streamable
// (100), name 100, frame count 112, weights per frame 116, rate 120. Main
// thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/Streamable.h"
#include "KernelCore/Sources/Streaming/StreamBlock.h"
#include "KernelCore/Sources/Streaming/StreamHandle.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}

namespace M3D {

class BLEND_SHAPE_ANIM_BLOCK : public KCORE::STREAM_BLOCK {
 public:
  // A rate outside (0, MAX_FRAME_RATE] gives the block no rows; a range or a
  // tail is never written longer than MAX_RANGE_ROWS rows.
  static constexpr float MAX_FRAME_RATE = 1000.0f;
  static constexpr int64_t MAX_RANGE_ROWS = int64_t(1) << 20;
  // Rows wider than this, or than the block's bytes, are refused.
  static constexpr int32_t MAX_WEIGHTS_PER_FRAME = 65536;

  using STREAM_BLOCK::STREAM_BLOCK;
  ~BLEND_SHAPE_ANIM_BLOCK() override;

  // Reads n and the rate from the data and points the rows after them. A
  // block whose rows are not of the animation's width (expected, when above
  // 0) is refused (reported): it has no rows and takes that width.
  void BindData(int32_t expected = 0);
  // Rows of [start, end] seconds of this block into the stream (see the
  // header); answers the bytes written.
  int32_t Write(KCORE::IO_STREAM& stream, float start, float end, float duration, bool boundary, bool more,
                bool raw) override;
  void SetCarryValue(float fade) override { m_fadeLength = fade; }
  float GetCarryValue() override { return m_fadeLength; }
  const void* GetCarryData() override { return m_lastFrame.empty() ? nullptr : m_lastFrame.data(); }

  float GetFrameRate() const { return m_frameRate; }
  int32_t GetWeightsPerFrame() const { return m_weightsPerFrame; }
  int32_t GetRowCount() const { return m_rowCount; }
  // Row i of the block (frames from the block's first), null outside.
  const uint8_t* GetRow(int64_t i) const;
  // The frame of row 0.
  int32_t GetFirstFrame() const;

 private:
  float m_frameRate = 0.0f;
  int32_t m_weightsPerFrame = 0;
  const uint8_t* m_rows = nullptr;
  int32_t m_rowCount = 0;
  float m_fadeLength = 0.0f;
  std::vector<float> m_lastFrame;
};

class STREAMABLE_BLEND_SHAPE_ANIM : public KCOM::STREAMABLE {
 public:
  static constexpr int32_t CLASS_ID = 2099;
  static constexpr uint32_t NAME_OFFSET = 100;
  static constexpr uint32_t FRAME_COUNT_OFFSET = 112;
  static constexpr uint32_t WEIGHTS_PER_FRAME_OFFSET = 116;
  static constexpr uint32_t FRAME_RATE_OFFSET = 120;
  static constexpr uint32_t IMAGE_SIZE = 124;

  STREAMABLE_BLEND_SHAPE_ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~STREAMABLE_BLEND_SHAPE_ANIM() override;

  KCOM::STREAMABLE_PARTITION_WRITER* CreatePartitionWriter() override;
  KCORE::STREAM_BLOCK* CreateBlock(int32_t k, float startTime, float endTime, const uint8_t* data,
                                   int32_t size) override;
  // "SBSA_H"; cut short or rows wider than the blocks allow: nothing changes
  // (reported).
  void ReadStreamHeader(KCORE::IO_STREAM& stream) override;
  void WriteStreamHeader(KCORE::IO_STREAM& stream) const;

  int32_t GetNbFrames() const { return m_frameCount; }
  int32_t GetWeightsPerFrame() const { return m_weightsPerFrame; }
  float GetFrameRate() const { return m_frameRate; }
  void SetHeader(int32_t frames, int32_t weightsPerFrame, float rate) {
    m_frameCount = frames;
    m_weightsPerFrame = weightsPerFrame;
    m_frameRate = rate;
  }
  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }

  static void ReadHeaderChunk(KCORE::IO_STREAM* stream, void* instance);
  static KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  VYN_STRING m_name;
  int32_t m_frameCount = 0;
  int32_t m_weightsPerFrame = 0;
  float m_frameRate = 0.0f;
};

class STREAMABLE_BLEND_SHAPE_ANIM_OFFSET : public KCOM::OFFSET_PARTITION {
 public:
  static constexpr int32_t CLASS_ID = 2112;
  using OFFSET_PARTITION::OFFSET_PARTITION;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

class STREAM_HANDLE_BLEND_SHAPE_ANIM : public KCORE::STREAM_HANDLE {
 public:
  // Seconds the slaved evaluation reads ahead of its master's clock.
  static constexpr float SLAVED_LEAD = 0.175f;

  STREAM_HANDLE_BLEND_SHAPE_ANIM() = default;
  // Gives back the block it holds, then the reference.
  ~STREAM_HANDLE_BLEND_SHAPE_ANIM() override;

  void Play() override {}
  void Stop() override {}
  void Pause() override {}
  void Resume() override {}
  bool IsPlaying() override { return false; }

  void SetAnimation(const COM_INSTANCE& animation);
  const COM_INSTANCE& GetAnimation() const { return m_animation; }
  // Slaved: EvaluateSlaved; otherwise EvaluateAt.
  bool Evaluate(float t, float* weights, uint32_t count, bool interpolate);
  bool EvaluateAt(float t, float* weights, uint32_t count, bool interpolate);
  bool EvaluateSlaved(float* weights, uint32_t count, bool interpolate);

 private:
  STREAMABLE_BLEND_SHAPE_ANIM* Animation() const;
  BLEND_SHAPE_ANIM_BLOCK* HeldBlock() const;
  void ReleaseBlock();

  COM_INSTANCE m_animation;
  STREAMABLE_BLEND_SHAPE_ANIM* m_blockOwner = nullptr;
};

}  // namespace M3D
}  // namespace VYN
