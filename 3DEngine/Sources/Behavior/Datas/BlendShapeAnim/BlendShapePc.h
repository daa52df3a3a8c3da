#pragma once
// M3D::BLEND_SHAPE_PC (class id 2031): a blend-shape animation loaded whole,
// a table of weights with one row per frame and one column per blend-shape
// target, sampled at a frame time. Read from "BLSHDATA" version 1 or from a
// databank image.
//
// Damaged data: a "BLSHDATA" whose weights per frame is 0 or less, whose
// value count is negative or beyond the chunk's bytes, is refused (reported)
// and leaves the table as it was. Interpolated sampling in the last frame
// holds that frame. Main thread only.
//
// Stored image (32-bit layout, 44 bytes): the communicator header (20),
// frame rate 20, weights pointer 24, value count 28, frame count 32, header
// value 36, weights per frame 40.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCORE {
class IMAGE_DECODE_CONTEXT;
class IMAGE_ENCODE_CONTEXT;
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE

namespace M3D {

class BLEND_SHAPE_PC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2031;
  static constexpr uint32_t FRAME_RATE_OFFSET = 20;
  static constexpr uint32_t WEIGHTS_OFFSET = 24;
  static constexpr uint32_t VALUE_COUNT_OFFSET = 28;
  static constexpr uint32_t FRAME_COUNT_OFFSET = 32;
  static constexpr uint32_t HEADER_OFFSET = 36;
  static constexpr uint32_t WEIGHTS_PER_FRAME_OFFSET = 40;
  static constexpr uint32_t IMAGE_SIZE = 44;

  BLEND_SHAPE_PC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~BLEND_SHAPE_PC() override;

  void InstanciateReferences(int32_t value) override {}

  // Writes min(count, weights per frame) weights for time t; zeros outside
  // [0, frame count). False, nothing written, without a table.
  virtual bool GetWeightsAt(float t, float* out, uint32_t count, bool interpolate) const;

  int32_t GetNbFrames() const { return m_frameCount; }
  float GetFrameRate() const { return m_frameRate; }
  void SetFrameRate(float rate) { m_frameRate = rate; }
  int32_t GetWeightsPerFrame() const { return m_weightsPerFrame; }
  int32_t GetHeaderValue() const { return m_headerValue; }
  // Replaces the table from memory (whole frames of valueCount values);
  // answers the frame count. weightsPerFrame <= 0 is refused (0 answered).
  int32_t SetWeights(const float* values, int32_t valueCount, int32_t weightsPerFrame);
  const std::vector<float>& GetWeights() const { return m_weights; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunkV1(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  static void DecodeWeights(void* live, const uint8_t* source, uint32_t width, KCORE::IMAGE_DECODE_CONTEXT* context);
  static void EncodeWeights(const void* live, uint8_t* destination, uint32_t width,
                            KCORE::IMAGE_ENCODE_CONTEXT* context);

  float m_frameRate = 0.0f;
  std::vector<float> m_weights;
  int32_t m_valueCount = 0;
  int32_t m_frameCount = 0;
  int32_t m_headerValue = 0;
  int32_t m_weightsPerFrame = 0;
};

}  // namespace M3D
}  // namespace VYN
