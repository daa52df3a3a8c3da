#pragma once
// SINT::MOTION_BLUR_FX (class id 4152, a SCRIPT_FX_ABC): switches a script
// viewport's motion blur on for the effect's duration. Its amount and the
// offsets of the blurred copy ramp in from the rest amount 0.6 and offset 0
// to the start values, travel to the end values and ramp out to 0.6 and 0
// again; each ramp lasts 20 thirtieths of a second (666.67 ms), or a third
// of the duration when that is shorter. The offsets are continuous across
// the phases. The viewport takes the blur kind + 1 as its motion-blur mode.
//
// The update at which the elapsed time reaches the duration stops the
// effect; Stop (and the destructor) switch the viewport's motion blur off.
// Without a script viewport the effect does not start (warned; marked
// stopped).
//
// Script methods 19 (SetViewport), 20 (SetBlurKind), 21 (SetAmounts: start,
// end), 22 (SetHorizontalOffsets: start, end), 23 (SetVerticalOffsets:
// start, end). Chunk "BLUR_FX" version 1: blur kind, start and end amounts
// (floats), horizontal offsets, vertical offsets; a chunk cut short or with
// an amount that is no number changes nothing.
//
// Stored image (32-bit layout): the effect's 32 bytes, viewport 32 (packed
// id), blur kind 36, start amount 40, end amount 44, horizontal offsets 48
// and 52, vertical offsets 56 and 60; 64 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"

namespace VYN {
namespace SINT {

class SCRIPT_VIEWPORT;

class MOTION_BLUR_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4152;
  static constexpr uint32_t VIEWPORT_OFFSET = 32;
  static constexpr uint32_t BLUR_KIND_OFFSET = 36;
  static constexpr uint32_t START_AMOUNT_OFFSET = 40;
  static constexpr uint32_t END_AMOUNT_OFFSET = 44;
  static constexpr uint32_t HORIZONTAL_OFFSETS_OFFSET = 48;
  static constexpr uint32_t VERTICAL_OFFSETS_OFFSET = 56;
  static constexpr uint32_t IMAGE_SIZE = 64;

  // The amount before the ramp-in and after the ramp-out.
  static constexpr float REST_AMOUNT = 0.6f;
  // 20 thirtieths of a second.
  static constexpr float RAMP_MS = 20.0f * 1000.0f / 30.0f;

  enum METHOD : int32_t {
    METHOD_SET_VIEWPORT = 19,
    METHOD_SET_BLUR_KIND,
    METHOD_SET_AMOUNTS,
    METHOD_SET_HORIZONTAL_OFFSETS,
    METHOD_SET_VERTICAL_OFFSETS,
  };

  // Kind 0, amounts 0.6, offsets 0.
  MOTION_BLUR_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Stops the effect (the viewport's motion blur off).
  ~MOTION_BLUR_FX() override;

  // The stored viewport becomes a reference.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  void Start() override;
  void Stop() override;
  void Update() override;

  // The length of each ramp for a duration (ms): RAMP_MS, or a third of the
  // duration when that is shorter.
  static float RampTime(float duration);
  // What the update at elapsed time e (ms) gives the viewport.
  struct FRAME {
    float amount;
    int32_t horizontal;
    int32_t vertical;
  };
  FRAME ComputeFrame(float elapsed) const;

  void SetViewport(const COM_INSTANCE& viewport) { m_viewport = viewport; }
  const COM_INSTANCE& GetViewportReference() const { return m_viewport; }
  void SetBlurKind(int32_t kind) { m_blurKind = kind; }
  int32_t GetBlurKind() const { return m_blurKind; }
  void SetAmounts(float start, float end) {
    m_startAmount = start;
    m_endAmount = end;
  }
  float GetStartAmount() const { return m_startAmount; }
  float GetEndAmount() const { return m_endAmount; }
  void SetHorizontalOffsets(int32_t start, int32_t end) {
    m_horizontalStart = start;
    m_horizontalEnd = end;
  }
  int32_t GetHorizontalStart() const { return m_horizontalStart; }
  int32_t GetHorizontalEnd() const { return m_horizontalEnd; }
  void SetVerticalOffsets(int32_t start, int32_t end) {
    m_verticalStart = start;
    m_verticalEnd = end;
  }
  int32_t GetVerticalStart() const { return m_verticalStart; }
  int32_t GetVerticalEnd() const { return m_verticalEnd; }

  static MOTION_BLUR_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "BLUR_FX" version 1.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  void Apply(SCRIPT_VIEWPORT& viewport, const FRAME& frame) const;

  COM_INSTANCE m_viewport;
  int32_t m_blurKind = 0;
  float m_startAmount = REST_AMOUNT;
  float m_endAmount = REST_AMOUNT;
  int32_t m_horizontalStart = 0;
  int32_t m_horizontalEnd = 0;
  int32_t m_verticalStart = 0;
  int32_t m_verticalEnd = 0;
};

}  // namespace SINT
}  // namespace VYN
