#pragma once
// SINT::STICK_INPUT_BACKGRND_FX (class id 4192, a SCRIPT_FX_ABC): shows the
// two grey stick-feedback boxes of the interactive sequences (the first at
// the box of stick slot -1, the second at slot -2 of the game
// configuration, with its direction-arrow base as material) and fades them
// in and out over the effect's duration. The boxes are made at the first
// Start and kept; they are on the display from Start (when the
// configuration's input-feedback switch is on) to Stop.
//
// Alpha of the boxes (D the duration, t the time since Start; clamped to
// [0, 255], truncated): for D <= 400, u = t x 100 / D in [0, 100] gives
// u x 255 / 50 below 50 and (2 - u / 50) x 255.5 above (a triangle); for
// D > 400, 255 x t / 200 over the first 200 ms, (D - t) x 1.275 over the
// last 200, 255 between. A duration of 0 or less shows nothing and the
// effect stops at its first update.
//
// No chunk and no script methods of its own. Stored image (32-bit layout):
// the effect's 32 bytes, first box 32, second box 36 (neither read: the
// boxes are made at run time), time 40; 44 bytes. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"

namespace VYN {
namespace M3D {
class IHM_ELEMENT_BITMAP;
}
namespace SINT {

class STICK_INPUT_BACKGRND_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4192;
  static constexpr uint32_t FIRST_BOX_OFFSET = 32;
  static constexpr uint32_t SECOND_BOX_OFFSET = 36;
  static constexpr uint32_t TIME_OFFSET = 40;
  static constexpr uint32_t IMAGE_SIZE = 44;

  STICK_INPUT_BACKGRND_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Stop, then the boxes are released.
  ~STICK_INPUT_BACKGRND_FX() override;

  void InstanciateReferences(int32_t value) override {}
  // Both boxes are taken off the display and released.
  void ReleaseReferences() override;

  // The base's Start; the boxes made the first time (alpha 0); time 0; the
  // boxes on the display when the input-feedback switch is on.
  void Start() override;
  // The base's Stop; the boxes off the display; time -1.
  void Stop() override;
  // Stops once the time is negative or past the duration (or the duration
  // is 0 or less); otherwise the boxes take their rectangles and alpha
  // again. The time then advances by the game time step.
  void Update() override;

  float GetTime() const { return m_time; }
  void SetTime(float ms) { m_time = ms; }
  // Slot -1 (index 0) or -2 (index 1); null before the first Start.
  M3D::IHM_ELEMENT_BITMAP* GetBox(int32_t index) const;
  const COM_INSTANCE& GetBoxReference(int32_t index) const { return index == 0 ? m_firstBox : m_secondBox; }

  // The boxes' alpha for the duration at the time.
  static int32_t ComputeAlpha(int32_t duration, float time);

  static STICK_INPUT_BACKGRND_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void RefreshBoxes(int32_t alpha);

  COM_INSTANCE m_firstBox;
  COM_INSTANCE m_secondBox;
  float m_time = -1.0f;
};

}  // namespace SINT
}  // namespace VYN
