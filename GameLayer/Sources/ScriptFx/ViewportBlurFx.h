#pragma once
// SINT::VIEWPORT_BLUR_FX (class id 4179, a SCRIPT_FX_ABC): replaces a script
// viewport's multi-pass blur settings by its own for the effect's duration
// and switches the blur on; at its end the settings from before come back.
//
// Start records the viewport's blur settings and blur switch, then writes
// the effect's: pass count (by its low byte), combined, strength, the
// horizontal and vertical steps and the blurred area. Stop takes the last
// record of the same viewport back (settings and switch), so blur effects
// on two viewports restore each its own, and effects on one viewport
// restore last-in first-out: stopping the first of two puts its settings
// back while the second runs, and the second's stop then restores those
// from before the first. The update at which the elapsed time reaches the
// duration stops the effect; destroying a running effect stops it too. A
// Stop of an effect that is not running restores nothing. Without a script
// viewport the effect does not start (warned; marked stopped).
//
// No script methods of its own; setters per field (SetPassCount ignores
// values of 16 and above, SetStrength clamps to [0, 1]). Chunk "VPBLRFX"
// version 1: pass count (int32), combined (byte), strength (float),
// horizontal and vertical step (bytes), left, right, top, bottom (floats);
// the viewport is not stored. A chunk cut short changes nothing.
//
// Stored image (32-bit layout): the effect's 32 bytes, viewport 32 (packed
// id), pass count 36, combined 40, strength 44, horizontal step 48, vertical
// step 49, left 52, right 56, top 60, bottom 64; 68 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"

namespace VYN {
namespace SINT {

class VIEWPORT_BLUR_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4179;
  static constexpr int32_t MAX_PASS_COUNT = 15;
  static constexpr uint32_t VIEWPORT_OFFSET = 32;
  static constexpr uint32_t PASS_COUNT_OFFSET = 36;
  static constexpr uint32_t COMBINED_OFFSET = 40;
  static constexpr uint32_t STRENGTH_OFFSET = 44;
  static constexpr uint32_t HORIZONTAL_STEP_OFFSET = 48;
  static constexpr uint32_t VERTICAL_STEP_OFFSET = 49;
  static constexpr uint32_t AREA_OFFSET = 52;
  static constexpr uint32_t IMAGE_SIZE = 68;

  // One pass, combined, strength 1, steps 2, the whole viewport.
  VIEWPORT_BLUR_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // A running effect is stopped (its viewport's settings restored).
  ~VIEWPORT_BLUR_FX() override;

  // The stored viewport becomes a reference.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override {}

  void Start() override;
  void Stop() override;
  void Update() override;

  void SetViewport(const COM_INSTANCE& viewport) { m_viewport = viewport; }
  const COM_INSTANCE& GetViewportReference() const { return m_viewport; }
  // Values of 16 and above leave the count as it was.
  void SetPassCount(uint8_t count);
  int32_t GetPassCount() const { return m_passCount; }
  void SetCombined(bool on) { m_combined = on; }
  bool IsCombined() const { return m_combined; }
  // Clamped to [0, 1].
  void SetStrength(float strength);
  float GetStrength() const { return m_strength; }
  void SetHorizontalStep(uint8_t step) { m_horizontalStep = step; }
  uint8_t GetHorizontalStep() const { return m_horizontalStep; }
  void SetVerticalStep(uint8_t step) { m_verticalStep = step; }
  uint8_t GetVerticalStep() const { return m_verticalStep; }
  // Percent of the viewport.
  void SetArea(float left, float right, float top, float bottom);
  float GetLeft() const { return m_left; }
  float GetRight() const { return m_right; }
  float GetTop() const { return m_top; }
  float GetBottom() const { return m_bottom; }

  // Records kept for a viewport (tests and the debug view).
  static int32_t GetRecordCount(const COM_INSTANCE& viewport);

  static VIEWPORT_BLUR_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // "VPBLRFX" version 1.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);

 private:
  COM_INSTANCE m_viewport;
  int32_t m_passCount = 1;
  bool m_combined = true;
  float m_strength = 1.0f;
  uint8_t m_horizontalStep = 2;
  uint8_t m_verticalStep = 2;
  float m_left = 0.0f;
  float m_right = 100.0f;
  float m_top = 0.0f;
  float m_bottom = 100.0f;
};

}  // namespace SINT
}  // namespace VYN
