/*
 * Keeps a table of blend-shape weights, one row per frame, and samples it at a fractional frame.
 * The table comes from a chunk, a stored image or SetWeights, and all three derive the frame count
 * by dividing the number of values by the row length. Sampling depends on that count to stay
 * inside the table. Refused input leaves the old table in place for the chunk and SetWeights, but
 * empties the animation for the image.
 */
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::M3D {

namespace {

void InitBlendShapePcClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_blendShapePcDescriptor(VYN_STRING(""), BLEND_SHAPE_PC::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(BLEND_SHAPE_PC)),
                                                       &InitBlendShapePcClass, VYN_STRING(""));

const KCORE::REGISTERED_IMAGE_LAYOUT s_blendShapePcImage(KCORE::IMAGE_FAMILY_CLASS, BLEND_SHAPE_PC::CLASS_ID,
                                                         BLEND_SHAPE_PC::IMAGE_SIZE, "BLEND_SHAPE_PC",
                                                         &BLEND_SHAPE_PC::BuildImageLayout);

int32_t ConstructBlendShapePc(void* self, void*, void* arguments) {
  new (self) BLEND_SHAPE_PC(&s_blendShapePcDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructBlendShapePc(void* self, void*, void*) {
  static_cast<BLEND_SHAPE_PC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BLEND_SHAPE_PC();
  return 0;
}

void InitBlendShapePcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBlendShapePc, &DestructBlendShapePc);
  descriptor->AddChunkReader("BLSHDATA", 1, &BLEND_SHAPE_PC::ReadChunkV1);
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* BLEND_SHAPE_PC::GetClassDescriptor() { return &s_blendShapePcDescriptor; }

BLEND_SHAPE_PC::BLEND_SHAPE_PC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

BLEND_SHAPE_PC::~BLEND_SHAPE_PC() = default;

// The answer says whether there is a table to sample, not whether t lies inside it: a time out of
// range fills zeros and still gives true. With a null out the call is just that test.
bool BLEND_SHAPE_PC::GetWeightsAt(float t, float* out, uint32_t count, bool interpolate) const {
  // Entries of out past the row length are not written: with rows of 4 and a count of 6, out[4]
  // and out[5] keep their values.
  if (m_weightsPerFrame > 0) count = std::min(count, static_cast<uint32_t>(m_weightsPerFrame));
  if (m_weights.empty() || m_weightsPerFrame <= 0) return false;
  if (out == nullptr) return true;
  // Written as a negation so that NaN, which fails every comparison, also gets zeros and never
  // reaches the integer cast below.
  if (!(t >= 0.0f) || t >= static_cast<float>(m_frameCount)) {
    std::fill(out, out + count, 0.0f);
    return true;
  }
  // t is not negative here, so the cast rounds down and agrees with the floor used for the blend
  // factor.
  const auto frame = static_cast<int32_t>(t);
  const float* row = m_weights.data() + static_cast<size_t>(frame) * static_cast<size_t>(m_weightsPerFrame);
  if (!interpolate) {
    std::copy(row, row + count, out);
    return true;
  }
  const float a = t - std::floor(t);
  // The last frame has no next row: it holds.
  const float* next = frame + 1 < m_frameCount ? row + m_weightsPerFrame : row;
  // For t = 2.25, a is 0.25: a weight of 0.4 in row 2 and 0.8 in row 3 gives 0.4 * 0.75 + 0.8 *
  // 0.25 = 0.5.
  for (uint32_t j = 0; j < count; ++j) out[j] = row[j] * (1.0f - a) + next[j] * a;
  return true;
}

int32_t BLEND_SHAPE_PC::SetWeights(const float* values, int32_t valueCount, int32_t weightsPerFrame) {
  if (weightsPerFrame <= 0 || valueCount < 0 || (valueCount > 0 && values == nullptr)) {
    LogWarning("BLEND_SHAPE_PC %d : a table of %d values in rows of %d is refused", LogId(),
               valueCount, weightsPerFrame);
    // An accepted table shorter than one row also answers 0, but that one does replace the old
    // table, with an empty one.
    return 0;
  }
  m_weightsPerFrame = weightsPerFrame;
  // The division drops an incomplete last row: 10 values in rows of 4 give 2 frames and 8 stored
  // values.
  m_frameCount = valueCount / weightsPerFrame;
  m_valueCount = m_frameCount * weightsPerFrame;
  m_weights.assign(values, values + m_valueCount);
  return m_frameCount;
}

void BLEND_SHAPE_PC::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* animation = dynamic_cast<BLEND_SHAPE_PC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || animation == nullptr) return;
  const int64_t left = static_cast<int64_t>(stream->GetSize()) - stream->GetPos();
  int32_t header = 0;
  int32_t perFrame = 0;
  int32_t values = 0;
  float rate = 0.0f;
  if (left >= 12) {
    stream->GetInt(header);
    stream->GetInt(perFrame);
    stream->GetInt(values);
  }
  // The values and the 4-byte rate must fit behind the 12-byte header. With 56 bytes left, 10
  // values just fit: 10 * 4 + 4 = 44 = 56 - 12. The product is made in 64 bits so that a huge
  // count cannot overflow and pass.
  if (left < 12 || perFrame <= 0 || values < 0 || static_cast<int64_t>(values) * 4 + 4 > left - 12) {
    LogWarning("BLEND_SHAPE_PC %d : \"BLSHDATA\" with %d weights per frame and %d values does not fit its chunk; the "
               "animation keeps its table",
               animation->LogId(), perFrame, values);
    return;
  }
  // Filled completely before any member changes, so the counts and the table are replaced
  // together.
  std::vector<float> weights(static_cast<size_t>(values));
  for (float& w : weights) stream->GetFloat(w);
  stream->GetFloat(rate);
  animation->m_headerValue = header;
  animation->m_weightsPerFrame = perFrame;
  animation->m_valueCount = values;
  // Unlike SetWeights, this keeps the values of an incomplete last row in the table, but the frame
  // count leaves them out, so sampling does not reach them.
  animation->m_frameCount = values / perFrame;
  animation->m_weights = std::move(weights);
  animation->m_frameRate = rate;
}

void BLEND_SHAPE_PC::WriteChunkV1(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_headerValue);
  stream.PutInt(m_weightsPerFrame);
  // Taken from the table itself, so the count matches the values that follow.
  stream.PutInt(static_cast<int32_t>(m_weights.size()));
  for (float w : m_weights) stream.PutFloat(w);
  stream.PutFloat(m_frameRate);
}

// ---- stored image ----

void BLEND_SHAPE_PC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<BLEND_SHAPE_PC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&BLEND_SHAPE_PC::m_frameRate>(FRAME_RATE_OFFSET));
  layout.AddField(FIELDS::Value<&BLEND_SHAPE_PC::m_valueCount>(VALUE_COUNT_OFFSET));
  layout.AddField(FIELDS::Value<&BLEND_SHAPE_PC::m_frameCount>(FRAME_COUNT_OFFSET));
  layout.AddField(FIELDS::Value<&BLEND_SHAPE_PC::m_headerValue>(HEADER_OFFSET));
  layout.AddField(FIELDS::Value<&BLEND_SHAPE_PC::m_weightsPerFrame>(WEIGHTS_PER_FRAME_OFFSET));
  // Last: the table is checked against the counts read before it.
  layout.AddField(KCORE::IMAGE_FIELD{WEIGHTS_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
                                     &BLEND_SHAPE_PC::DecodeWeights, &BLEND_SHAPE_PC::EncodeWeights});
}

void BLEND_SHAPE_PC::DecodeWeights(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
  auto* animation = static_cast<BLEND_SHAPE_PC*>(live);
  animation->m_weights.clear();
  uint32_t stored = 0;
  std::memcpy(&stored, source, 4);
  const int32_t values = animation->m_valueCount;
  const int32_t perFrame = animation->m_weightsPerFrame;
  const uint8_t* block = nullptr;
  // The upper limit on values keeps the byte size, values * 4, within 32 bits; the test on
  // perFrame also protects the division at the end.
  if (stored != 0 && context != nullptr && values > 0 && values <= INT32_MAX / 4 && perFrame > 0)
    block = context->ResolveBlock(stored, static_cast<uint32_t>(values) * 4);
  if (block == nullptr) {
    // No pointer and no values is simply an empty table and passes without a warning.
    if (stored != 0 || values != 0)
      LogWarning("BLEND_SHAPE_PC : a stored table of %d values in rows of %d is refused; the animation is empty",
                 values, perFrame);
    animation->m_valueCount = animation->m_frameCount = 0;
    return;
  }
  animation->m_weights.resize(static_cast<size_t>(values));
  std::memcpy(animation->m_weights.data(), block, static_cast<size_t>(values) * 4);
  // The frame count follows from the table, whatever the image said.
  animation->m_frameCount = values / perFrame;
}

void BLEND_SHAPE_PC::EncodeWeights(const void* live, uint8_t* destination, uint32_t,
                                   KCORE::IMAGE_ENCODE_CONTEXT* context) {
  const auto* animation = static_cast<const BLEND_SHAPE_PC*>(live);
  // Stays 0 for an empty table, which DecodeWeights reads as none. The length is not stored here:
  // decoding sizes the block by m_valueCount, so that member must equal the table's size.
  uint32_t first = 0;
  uint32_t end = 0;
  if (!animation->m_weights.empty() && context != nullptr)
    context->EncodeBlock(animation->m_weights.data(), static_cast<uint32_t>(animation->m_weights.size() * 4), first,
                         end);
  std::memcpy(destination, &first, 4);
}

}  // namespace VYN::M3D
