/*
 * Serves blend-shape weights from partitions of a streamed table and copies ranges of rows into
 * new partitions. The animation turns partition bytes into a block, which checks its own small
 * header and then points at the rows in place. A handle turns a time into a partition, finds the
 * block, and reads one row or mixes two neighbours. The animation's header should be read before
 * blocks are created, because its row width is what each block is checked against. A time-driven
 * handle keeps a block between calls, while a slaved one looks it up afresh.
 */
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnimWriter.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

void InitBlendShapeStreamClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitBlendShapeOffsetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The last argument is the descriptor of the base class, STREAMABLE; the offset table below names
// OFFSET_PARTITION in the same way.
KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR s_blendShapeStreamDescriptor(
    VYN_STRING(""), STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, nullptr,
    static_cast<int32_t>(sizeof(STREAMABLE_BLEND_SHAPE_ANIM)), &InitBlendShapeStreamClass, VYN_STRING(""),
    KCOM::STREAMABLE::GetClassDescriptor());

KCOM::COMMUNICATOR_DESCRIPTOR s_blendShapeOffsetDescriptor(
    VYN_STRING(""), STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID, nullptr,
    static_cast<int32_t>(sizeof(STREAMABLE_BLEND_SHAPE_ANIM_OFFSET)), &InitBlendShapeOffsetClass, VYN_STRING(""),
    KCOM::OFFSET_PARTITION::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_blendShapeStreamImage(KCORE::IMAGE_FAMILY_CLASS,
                                                             STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID,
                                                             STREAMABLE_BLEND_SHAPE_ANIM::IMAGE_SIZE,
                                                             "STREAMABLE_BLEND_SHAPE_ANIM",
                                                             &STREAMABLE_BLEND_SHAPE_ANIM::BuildImageLayout);
// The offset class adds no data members, so it uses the size and the layout function of
// OFFSET_PARTITION unchanged.
const KCORE::REGISTERED_IMAGE_LAYOUT s_blendShapeOffsetImage(KCORE::IMAGE_FAMILY_CLASS,
                                                             STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID,
                                                             KCOM::OFFSET_PARTITION::IMAGE_SIZE,
                                                             "STREAMABLE_BLEND_SHAPE_ANIM_OFFSET",
                                                             &KCOM::OFFSET_PARTITION::BuildImageLayout);

// Builds the object in memory the caller provides; the matching destruct function runs the
// destructor and does not free that memory.
int32_t ConstructBlendShapeStream(void* self, void*, void* arguments) {
  new (self) STREAMABLE_BLEND_SHAPE_ANIM(&s_blendShapeStreamDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructBlendShapeStream(void* self, void*, void*) {
  // The pointer arrives as void and is treated as a COMMUNICATOR pointer first, so that the cast
  // down to the class starts from the right base.
  static_cast<STREAMABLE_BLEND_SHAPE_ANIM*>(static_cast<KCOM::COMMUNICATOR*>(self))->~STREAMABLE_BLEND_SHAPE_ANIM();
  return 0;
}
int32_t ConstructBlendShapeOffset(void* self, void*, void* arguments) {
  new (self) STREAMABLE_BLEND_SHAPE_ANIM_OFFSET(&s_blendShapeOffsetDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructBlendShapeOffset(void* self, void*, void*) {
  static_cast<STREAMABLE_BLEND_SHAPE_ANIM_OFFSET*>(static_cast<KCOM::COMMUNICATOR*>(self))
      ->~STREAMABLE_BLEND_SHAPE_ANIM_OFFSET();
  return 0;
}

void InitBlendShapeStreamClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBlendShapeStream, &DestructBlendShapeStream);
  descriptor->AddChunkReader("SBSA_H", 1, &STREAMABLE_BLEND_SHAPE_ANIM::ReadHeaderChunk);
}

void InitBlendShapeOffsetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBlendShapeOffset, &DestructBlendShapeOffset);
}

// The rows lie wherever the partition data puts them, so the float is copied out bytewise rather
// than read through a float pointer that might be misaligned.
float BlendRowValue(const uint8_t* row, uint32_t j) {
  float v = 0.0f;
  std::memcpy(&v, row + size_t(j) * 4, 4);
  return v;
}

// Weights from a row (and the next one, blended by f).
void BlendRows(const uint8_t* row, const uint8_t* next, float f, float* weights, uint32_t count) {
  // Without a next row the weights are copied as they are and f is ignored. With one, f = 0.25
  // between 1.0 and 0.0 gives 0.75.
  if (next == nullptr) {
    for (uint32_t j = 0; j < count; ++j) weights[j] = BlendRowValue(row, j);
    return;
  }
  for (uint32_t j = 0; j < count; ++j) weights[j] = (1.0f - f) * BlendRowValue(row, j) + f * BlendRowValue(next, j);
}

// trunc(x) as a 64-bit integer (NaN gives 0; far values saturate).
int64_t WholeFrames(double x) { return TruncateToInt64(x); }

}  // namespace

// ---- block ----

BLEND_SHAPE_ANIM_BLOCK::~BLEND_SHAPE_ANIM_BLOCK() = default;

// Clears the rows first, so every early return leaves a block for which GetRow answers null. Those
// returns still set the width to the expected one, because EvaluateAt limits its output by the
// block's width and needs it to write zeros for times outside the animation.
void BLEND_SHAPE_ANIM_BLOCK::BindData(int32_t expected) {
  m_rows = nullptr;
  m_rowCount = 0;
  const uint8_t* data = GetData();
  const int32_t size = GetDataSize();
  if (data == nullptr || size < 8) {
    LogWarning("BLEND_SHAPE_ANIM_BLOCK : partition %d holds no row header", GetPartitionIndex());
    m_weightsPerFrame = std::clamp(expected, 0, MAX_WEIGHTS_PER_FRAME);
    return;
  }
  std::memcpy(&m_weightsPerFrame, data, 4);
  std::memcpy(&m_frameRate, data + 4, 4);
  // Written as a negated range so that a NaN rate is refused too.
  if (!(m_frameRate > 0.0f && m_frameRate <= MAX_FRAME_RATE)) {
    LogWarning("BLEND_SHAPE_ANIM_BLOCK : partition %d has a rate of %g rows per second; it has no rows",
               GetPartitionIndex(), double(m_frameRate));
    m_frameRate = 0.0f;
    m_weightsPerFrame = std::clamp(expected, 0, MAX_WEIGHTS_PER_FRAME);
    return;
  }
  // At least one whole row must fit after the 8 header bytes: 10 weights need 40 bytes, so a size
  // of 48 passes and 47 does not. The product is taken in 64 bits. An expected width of 0 means
  // the animation gives none, and the block's own width is accepted.
  if (m_weightsPerFrame <= 0 || m_weightsPerFrame > MAX_WEIGHTS_PER_FRAME ||
      int64_t(m_weightsPerFrame) * 4 > size - 8 || (expected > 0 && m_weightsPerFrame != expected)) {
    LogWarning("BLEND_SHAPE_ANIM_BLOCK : partition %d has rows of %d weights in %d bytes; it has no rows",
               GetPartitionIndex(), m_weightsPerFrame, size);
    m_weightsPerFrame = std::clamp(expected, 0, MAX_WEIGHTS_PER_FRAME);
    return;
  }
  m_rows = data + 8;
  // The division drops an incomplete row at the end: with 10 weights and 100 bytes, 92 / 40 gives
  // 2 rows and the last 12 bytes are not used.
  m_rowCount = static_cast<int32_t>((size - 8) / (int64_t(m_weightsPerFrame) * 4));
}

// The index is 64 bits wide so that callers can pass a difference of frames unchecked; negative or
// too large answers null. The pointer goes into the block's data and is valid only as long as that
// data is.
const uint8_t* BLEND_SHAPE_ANIM_BLOCK::GetRow(int64_t i) const {
  if (m_rows == nullptr || i < 0 || i >= m_rowCount) return nullptr;
  return m_rows + i * int64_t(m_weightsPerFrame) * 4;
}

// Uses the block's own rate, not the animation's. A block starting at 2.5 s with 30 rows per
// second has frame 75 as row 0.
int32_t BLEND_SHAPE_ANIM_BLOCK::GetFirstFrame() const {
  return static_cast<int32_t>(WholeFrames(double(GetStartTime()) * double(m_frameRate)));
}

// Copies the range [a, b], in seconds, then adds a tail if this is a boundary with nothing more to
// follow. The answer counts the bytes of both parts. A block without a width or a rate writes
// nothing.
int32_t BLEND_SHAPE_ANIM_BLOCK::Write(KCORE::IO_STREAM& stream, float a, float b, float duration, bool boundary,
                                      bool more, bool) {
  const int32_t n = m_weightsPerFrame;
  if (n <= 0 || !(m_frameRate > 0.0f)) return 0;
  const double r = m_frameRate;
  // A boundary range is exact and leaves out the row at b; otherwise the range widens to whole
  // seconds and includes its end row. With 30 rows per second, a = 1.5 and b = 2.5, the boundary
  // case covers frames 45 to 74, 30 rows, and the other covers 30 to 90, 61 rows.
  const double first = boundary ? a * r : std::floor(a) * r;
  const double last = boundary ? b * r - 1.0 : std::ceil(b) * r;
  // Counted in values, not rows, from the start of the block: frame 45 in a block starting at
  // frame 30, with 4 weights per row, gives 60.
  const int64_t start = WholeFrames((first - double(GetStartTime()) * r) * n);
  const int64_t rows = std::clamp<int64_t>(WholeFrames(last - first) + 1, 0, MAX_RANGE_ROWS);
  // Values outside the block's rows read as 0: a range never leaves its
  // block.
  const int64_t held = m_rows != nullptr ? int64_t(m_rowCount) * n : 0;
  // Sized here and overwritten by each row, so after the loop it holds the last row written, which
  // is what the tail fades from.
  m_lastFrame.assign(static_cast<size_t>(n), 0.0f);
  int32_t written = 0;
  for (int64_t row = 0; row < rows; ++row) {
    for (int32_t j = 0; j < n; ++j) {
      const int64_t at = start + row * n + j;
      const float v = at >= 0 && at < held ? BlendRowValue(m_rows, static_cast<uint32_t>(at)) : 0.0f;
      stream.PutFloat(v);
      m_lastFrame[static_cast<size_t>(j)] = v;
    }
    written += n * 4;
  }
  if (boundary && !more) {
    // The time left in the partition, rounded up to whole seconds, becomes a number of rows and
    // then of values. With a duration of 2 s, a range of 1 s, 30 rows per second and 4 weights,
    // that is 30 rows or 120 values.
    int64_t remaining = std::clamp<int64_t>(WholeFrames(double(std::ceil(duration - (b - a))) * r), 0, MAX_RANGE_ROWS) * n;
    float fade = m_fadeLength;
    const float total = fade + 1.0f;
    while (fade > 0.0f && remaining > 0) {
      // The factor equals fade / total, and it scales the stored row in place, so the factors
      // multiply up. A fade length of 3 has a total of 4 and factors 0.75, 0.5 and 0.25, so a
      // weight of 1 is written as 0.75, 0.375 and 0.09375.
      const float factor = 1.0f - (total - fade) / total;
      for (float& v : m_lastFrame) {
        v *= factor;
        stream.PutFloat(v);
      }
      remaining -= n;
      written += n * 4;
      fade -= 1.0f;
    }
    // Keeps what is left of the fade for GetCarryValue: a length of 3 with room for only 2 rows
    // leaves 1.
    m_fadeLength = fade;
    std::fill(m_lastFrame.begin(), m_lastFrame.end(), 0.0f);
    // Here remaining falls by one value at a time, not by a row; the zeros fill the rest of the
    // partition.
    for (; remaining > 0; --remaining) {
      stream.PutFloat(0.0f);
      written += 4;
    }
  }
  return written;
}

// ---- animation ----

KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor() {
  return &s_blendShapeStreamDescriptor;
}
KCOM::COMMUNICATOR_DESCRIPTOR* STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::GetClassDescriptor() {
  return &s_blendShapeOffsetDescriptor;
}

STREAMABLE_BLEND_SHAPE_ANIM::STREAMABLE_BLEND_SHAPE_ANIM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : STREAMABLE(descriptor, handle) {}

STREAMABLE_BLEND_SHAPE_ANIM::~STREAMABLE_BLEND_SHAPE_ANIM() = default;

KCOM::STREAMABLE_PARTITION_WRITER* STREAMABLE_BLEND_SHAPE_ANIM::CreatePartitionWriter() {
  auto* writer = new STREAMABLE_BLEND_SHAPE_ANIM_WRITER(GetTotalDuration(), GetPartitionDuration(),
                                                        COM_INSTANCE(this), GetOffsetTableReference());
  writer->TakeSettingsFromAnimation();
  return writer;
}

// The data begins with 4 bytes for each slave, which are skipped before the block's own header.
// With 2 slaves and 100 bytes the block gets the last 92. The skip is limited to the size, so data
// that is too short leaves the block with fewer than 8 bytes, and BindData then gives it no rows.
// Null data stays null rather than being offset.
KCORE::STREAM_BLOCK* STREAMABLE_BLEND_SHAPE_ANIM::CreateBlock(int32_t k, float startTime, float endTime,
                                                              const uint8_t* data, int32_t size) {
  const int32_t skip = std::min(std::max(size, 0), 4 * GetSlaveCount());
  auto* block = new BLEND_SHAPE_ANIM_BLOCK(k, startTime, endTime, data != nullptr ? data + skip : nullptr,
                                           size - skip);
  block->BindData(m_weightsPerFrame);
  SetLastPartition(k);
  return block;
}

void STREAMABLE_BLEND_SHAPE_ANIM::ReadStreamHeader(KCORE::IO_STREAM& stream) {
  // Three 4-byte values follow, so the length is checked once before any of them is read.
  if (stream.GetSize() - stream.GetPos() < 12) {
    LogWarning("STREAMABLE_BLEND_SHAPE_ANIM %d : \"SBSA_H\" is cut short; the header is kept",
               LogId());
    return;
  }
  int32_t frames = 0;
  int32_t weights = 0;
  float rate = 0.0f;
  stream.GetInt(frames);
  stream.GetInt(weights);
  stream.GetFloat(rate);
  // A width of 0 is accepted: blocks are then not checked against it, and the evaluation limits
  // its output by the block's width alone.
  if (weights < 0 || weights > BLEND_SHAPE_ANIM_BLOCK::MAX_WEIGHTS_PER_FRAME) {
    LogWarning("STREAMABLE_BLEND_SHAPE_ANIM %d : \"SBSA_H\" gives rows of %d weights; the header is kept",
               LogId(), weights);
    return;
  }
  // The members are set together after the checks, so a refused header never leaves a mix of old
  // and new values.
  m_frameCount = frames;
  m_weightsPerFrame = weights;
  m_frameRate = rate;
}

// The order must match ReadStreamHeader: frames, width, rate.
void STREAMABLE_BLEND_SHAPE_ANIM::WriteStreamHeader(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_frameCount);
  stream.PutInt(m_weightsPerFrame);
  stream.PutFloat(m_frameRate);
}

void STREAMABLE_BLEND_SHAPE_ANIM::ReadHeaderChunk(KCORE::IO_STREAM* stream, void* instance) {
  // A null instance or one of another class ends up as a null pointer here, and the chunk is then
  // ignored.
  auto* animation = dynamic_cast<STREAMABLE_BLEND_SHAPE_ANIM*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && animation != nullptr) animation->ReadStreamHeader(*stream);
}

void STREAMABLE_BLEND_SHAPE_ANIM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<STREAMABLE_BLEND_SHAPE_ANIM>;
  // The base describes the fields before offset 100; the ones added here follow it.
  STREAMABLE::BuildImageLayout(layout);
  layout.AddField(FIELDS::String<&STREAMABLE_BLEND_SHAPE_ANIM::m_name>(NAME_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE_BLEND_SHAPE_ANIM::m_frameCount>(FRAME_COUNT_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE_BLEND_SHAPE_ANIM::m_weightsPerFrame>(WEIGHTS_PER_FRAME_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE_BLEND_SHAPE_ANIM::m_frameRate>(FRAME_RATE_OFFSET));
}

// ---- handle ----

STREAM_HANDLE_BLEND_SHAPE_ANIM::~STREAM_HANDLE_BLEND_SHAPE_ANIM() {
  ReleaseBlock();
  m_animation = COM_INSTANCE();
}

void STREAM_HANDLE_BLEND_SHAPE_ANIM::SetAnimation(const COM_INSTANCE& animation) {
  // The block goes back before the reference changes, because HeldBlock reaches the animation
  // through m_animation. In the other order the old block would no longer be recognised and its
  // reference never given back.
  ReleaseBlock();
  m_animation = animation;
}

STREAMABLE_BLEND_SHAPE_ANIM* STREAM_HANDLE_BLEND_SHAPE_ANIM::Animation() const {
  return m_animation.IsNull() ? nullptr
                              : dynamic_cast<STREAMABLE_BLEND_SHAPE_ANIM*>(m_animation.GetCommunicator(0));
}

// Answers the block only if it can still be reached through the animation. The owner is a bare
// pointer, so it is compared with the loaded instance before FindBlock is called on it; if the
// animation was unloaded or replaced, the stored pointer is never followed.
BLEND_SHAPE_ANIM_BLOCK* STREAM_HANDLE_BLEND_SHAPE_ANIM::HeldBlock() const {
  KCORE::STREAM_BLOCK* block = GetBlock();
  if (block == nullptr || m_blockOwner == nullptr) return nullptr;
  COM_HANDLE* handle = m_animation.GetHandle();
  // Only a block the animation still holds for that partition.
  if (handle == nullptr || !handle->IsLoaded() || handle->GetInstance() != m_blockOwner ||
      m_blockOwner->FindBlock(GetPartitionIndex()) != block)
    return nullptr;
  return static_cast<BLEND_SHAPE_ANIM_BLOCK*>(block);
}

void STREAM_HANDLE_BLEND_SHAPE_ANIM::ReleaseBlock() {
  // Unloads only a block that is still held, and does so before the index is reset, since the
  // index names the partition. The fields are cleared in either case.
  if (HeldBlock() != nullptr) m_blockOwner->UnloadPartition(GetPartitionIndex());
  SetBlock(nullptr);
  SetPartitionIndex(-1);
  m_blockOwner = nullptr;
}

bool STREAM_HANDLE_BLEND_SHAPE_ANIM::Evaluate(float t, float* weights, uint32_t count, bool interpolate) {
  // A slaved handle ignores t and takes its time from the clock.
  return IsSlaved() ? EvaluateSlaved(weights, count, interpolate) : EvaluateAt(t, weights, count, interpolate);
}

// Here t is in frames: 45 at 30 frames per second is 1.5 s. A rate that is not above 0, or is NaN,
// answers false before the division.
bool STREAM_HANDLE_BLEND_SHAPE_ANIM::EvaluateAt(float t, float* weights, uint32_t count, bool interpolate) {
  STREAMABLE_BLEND_SHAPE_ANIM* animation = Animation();
  if (animation == nullptr || weights == nullptr || !(animation->GetFrameRate() > 0.0f)) return false;
  const float rate = animation->GetFrameRate();
  const float seconds = t / rate;
  BLEND_SHAPE_ANIM_BLOCK* block = HeldBlock();
  // The held block is reused while the time lies within its range, both ends included, so most
  // successive calls need no new lookup.
  if (block == nullptr || !(block->GetStartTime() <= seconds && seconds <= block->GetEndTime())) {
    const int32_t k = animation->GetPartitionIndexAtTime(seconds);
    bool available = false;
    KCORE::STREAM_BLOCK* found = animation->GetBlock(k, true, available);
    if (found == nullptr) {
      // When the new partition cannot be had, the old block stays. It can still serve times
      // outside the animation, which read as zeros; for other times GetRow decides whether it has
      // the row.
      if (block == nullptr) return false;
    } else {
      // The block held before is given back: the handle holds one.
      ReleaseBlock();
      SetBlock(found);
      SetPartitionIndex(k);
      m_blockOwner = animation;
      block = static_cast<BLEND_SHAPE_ANIM_BLOCK*>(found);
    }
  }
  if (animation->GetWeightsPerFrame() > 0)
    count = std::min(count, static_cast<uint32_t>(animation->GetWeightsPerFrame()));
  // The output is cut to the narrower of the header and the block: with room for 50 weights and
  // rows of 40, the last 10 are not touched.
  count = std::min(count, static_cast<uint32_t>(std::max(block->GetWeightsPerFrame(), 0)));
  // NaN, negative times and times from the frame count on give zeros and count as success.
  if (!(t >= 0.0f) || t >= static_cast<float>(animation->GetNbFrames())) {
    std::fill(weights, weights + count, 0.0f);
    return true;
  }
  // For t = 75.25 and a block whose first frame is 60, the index is 15 and rows 15 and 16 are
  // mixed with f = 0.25. If row 16 is not in the block, next is null and row 15 is used alone.
  const int64_t index = WholeFrames(t) - block->GetFirstFrame();
  const uint8_t* row = block->GetRow(index);
  if (row == nullptr) return false;
  const uint8_t* next = interpolate ? block->GetRow(index + 1) : nullptr;
  BlendRows(row, next, t - std::floor(t), weights, count);
  return true;
}

// Takes no reference and stores no block, so nothing has to be given back afterwards. If the
// partition is not resident the answer is false and the weights are unchanged.
bool STREAM_HANDLE_BLEND_SHAPE_ANIM::EvaluateSlaved(float* weights, uint32_t count, bool interpolate) {
  STREAMABLE_BLEND_SHAPE_ANIM* animation = Animation();
  if (animation == nullptr || weights == nullptr) return false;
  float seconds = GetTime() + SLAVED_LEAD;
  auto* block = static_cast<BLEND_SHAPE_ANIM_BLOCK*>(animation->FindBlock(animation->GetPartitionIndexAtTime(seconds)));
  if (block == nullptr) return false;
  if (animation->GetWeightsPerFrame() > 0)
    count = std::min(count, static_cast<uint32_t>(animation->GetWeightsPerFrame()));
  count = std::min(count, static_cast<uint32_t>(std::max(block->GetWeightsPerFrame(), 0)));
  // The time is limited after the partition has been chosen, so that the lead cannot push the row
  // past the end of the animation.
  seconds = std::min(seconds, animation->GetTotalDuration());
  const float h = seconds * animation->GetFrameRate();
  // With the clock at 1.0 s the time read is 1.175 s, which at 30 frames per second is 35.25. In a
  // block starting at frame 30 that is row 5, mixed a quarter of the way towards row 6.
  const int64_t index = WholeFrames(h) - block->GetFirstFrame();
  const uint8_t* row = block->GetRow(index);
  if (row == nullptr) return false;
  // At or past the frame count the row is taken unmixed. Unlike EvaluateAt, which gives zeros
  // there, the slaved path holds the end row if the block has it.
  const bool blend = interpolate && h < static_cast<float>(animation->GetNbFrames());
  const uint8_t* next = blend ? block->GetRow(index + 1) : nullptr;
  BlendRows(row, next, h - std::floor(h), weights, count);
  return true;
}

}  // namespace VYN::M3D
