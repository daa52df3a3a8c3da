/*
 * Writes the settings header and the weight rows of one streamed range at a time. One of the
 * TakeSettings methods has to run first, because the count it stores sizes the rows, the header
 * value and the carried row alike. A row written from the source table, or handed to
 * KeepCarryData, stays in m_lastFrame, where WriteEmpty picks it up to fade it out.
 */
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnimWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::M3D {

STREAMABLE_BLEND_SHAPE_ANIM_WRITER::STREAMABLE_BLEND_SHAPE_ANIM_WRITER(float totalLength, float partitionLength,
                                                                       const COM_INSTANCE& object,
                                                                       const COM_INSTANCE& offsetTable)
    : STREAMABLE_PARTITION_WRITER(totalLength, partitionLength, object, offsetTable) {}

STREAMABLE_BLEND_SHAPE_ANIM_WRITER::~STREAMABLE_BLEND_SHAPE_ANIM_WRITER() { m_source = COM_INSTANCE(); }

void STREAMABLE_BLEND_SHAPE_ANIM_WRITER::TakeSettingsFromAnimation() {
  auto* animation = dynamic_cast<STREAMABLE_BLEND_SHAPE_ANIM*>(GetStreamable());
  if (animation == nullptr) return;
  // The clamp bounds the rows sized from this count. A negative count becomes 0, which makes the
  // row methods return without output.
  m_weightsPerFrame = std::clamp(animation->GetWeightsPerFrame(), 0, BLEND_SHAPE_ANIM_BLOCK::MAX_WEIGHTS_PER_FRAME);
  m_frameRate = animation->GetFrameRate();
}

void STREAMABLE_BLEND_SHAPE_ANIM_WRITER::TakeSettingsFromSource() {
  auto* table = m_source.IsNull() ? nullptr : dynamic_cast<BLEND_SHAPE_PC*>(m_source.GetCommunicator(0));
  if (table == nullptr) return;
  m_weightsPerFrame = std::clamp(table->GetWeightsPerFrame(), 0, BLEND_SHAPE_ANIM_BLOCK::MAX_WEIGHTS_PER_FRAME);
  m_frameRate = table->GetFrameRate();
}

void STREAMABLE_BLEND_SHAPE_ANIM_WRITER::WritePartitionHeader(KCORE::IO_STREAM& stream, int32_t) {
  stream.PutInt(m_weightsPerFrame);
  stream.PutFloat(m_frameRate);
}

void STREAMABLE_BLEND_SHAPE_ANIM_WRITER::WritePartitionData(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  auto* table = m_source.IsNull() ? nullptr : dynamic_cast<BLEND_SHAPE_PC*>(m_source.GetCommunicator(0));
  if (table == nullptr) {
    // Written again from the animation's own blocks.
    STREAMABLE_PARTITION_WRITER::WriteFromBlocks(stream, k, duration);
    return;
  }
  const int32_t n = m_weightsPerFrame;
  if (n <= 0) return;
  float start = 0.0f;
  float end = 0.0f;
  GetPartitionTimes(k, start, end);
  // Only the start from GetPartitionTimes is kept; the end follows the duration passed in.
  end = start + duration;
  // The rows of the partition's frames and the row at its end.
  const int64_t first = TruncateToInt64(double(start) * m_frameRate);
  // Both ends are written: start 1.0, duration 0.5 and rate 30 give rows 30 to 45, 16 in all. A
  // range starting at 1.5 writes row 45 again as its first.
  const int64_t last =
      std::min(TruncateToInt64(std::ceil(double(end) * m_frameRate)), first + BLEND_SHAPE_ANIM_BLOCK::MAX_RANGE_ROWS);
  std::vector<float> row(static_cast<size_t>(n), 0.0f);
  for (int64_t f = first; f <= last; ++f) {
    // Clearing first keeps a weight the table leaves untouched from repeating the previous row's
    // value.
    std::fill(row.begin(), row.end(), 0.0f);
    table->GetWeightsAt(static_cast<float>(f), row.data(), static_cast<uint32_t>(n), false);
    for (float v : row) stream.PutFloat(v);
  }
  m_lastFrame = row;
}

void STREAMABLE_BLEND_SHAPE_ANIM_WRITER::WriteFromBlocks(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  STREAMABLE_PARTITION_WRITER::WriteFromBlocks(stream, k, duration);
}

void STREAMABLE_BLEND_SHAPE_ANIM_WRITER::WriteEmpty(KCORE::IO_STREAM& stream, float duration) {
  const int32_t n = m_weightsPerFrame;
  if (n <= 0) return;
  const int64_t rows = TruncateToInt64(std::ceil(double(m_frameRate) * duration));
  // This counts floats, not rows, so a faded row takes n off it.
  int64_t remaining = std::clamp<int64_t>(rows, 0, BLEND_SHAPE_ANIM_BLOCK::MAX_RANGE_ROWS) * n;
  const bool lit = std::any_of(m_lastFrame.begin(), m_lastFrame.end(), [](float v) { return v > 0.0f; });
  if (lit && m_fadeLength > 0.0f && static_cast<int32_t>(m_lastFrame.size()) == n) {
    const float total = m_fadeLength + 1.0f;
    while (m_fadeLength > 0.0f && remaining > 0) {
      // The factor equals m_fadeLength / total and multiplies the already faded row, so the fade
      // compounds. A fade length of 3 gives factors 0.75, 0.5 and 0.25, which bring a weight of 1
      // to 0.75, 0.375 and 0.09375.
      const float factor = 1.0f - (total - m_fadeLength) / total;
      for (float& v : m_lastFrame) {
        v *= factor;
        stream.PutFloat(v);
      }
      remaining -= n;
      m_fadeLength -= 1.0f;
    }
  }
  // With the row cleared, a further call finds nothing lit and writes zeros only.
  std::fill(m_lastFrame.begin(), m_lastFrame.end(), 0.0f);
  for (; remaining > 0; --remaining) stream.PutFloat(0.0f);
}

void STREAMABLE_BLEND_SHAPE_ANIM_WRITER::KeepCarryData(const void* data) {
  // The data must hold m_weightsPerFrame floats, so the settings have to be taken before this
  // call.
  if (data == nullptr || m_weightsPerFrame <= 0) return;
  m_lastFrame.resize(static_cast<size_t>(m_weightsPerFrame));
  std::memcpy(m_lastFrame.data(), data, m_lastFrame.size() * sizeof(float));
}

}  // namespace VYN::M3D
