#pragma once
// SINT::DIALOG_AUTOMAT_EVENT_END_TIMER (class id 4113, a dialogue event): a
// delay that fires once the movie time is its duration past the event's
// start time, shown meanwhile as a bar that shrinks from the right towards
// its left edge, inside a frame, beside an icon.
//
// Activate: active, bar duration 0; when the timer bars are hidden (the
// process-wide switch of the dialogue automaton's methods 43 and 44) that is
// all. Otherwise, in this order, each element added to the display
// (flagged): the frame (a bitmap of the game configuration's timer-frame
// material, 5.3 to 94.7 by 12.45 to 16.6); the bar (a quad of a new
// colour-per-vertex material over the configuration's bar texture, grey
// 127 opaque at its corners (12, 13.4), (95, 13.4), (12, 14.5), (95, 14.5));
// the icon (a bitmap of the first icon material when style bit 0 is set,
// the second otherwise, 8 to 10.25 by 13.2 to 16.2); then bar shown and bar
// duration = duration. Without a bar texture activation stops after the
// frame: no bar, no icon, bar duration 0; the event still fires on time.
// Showing the bars again does not build them for an event already active.
//
// IsTriggered(t): false when not active; otherwise e = t - start time
// (32-bit wrap-around), the bar's two right corners moved to
// right - width x clamp(e / bar duration, 0, 1) (nothing moves while the
// bars are hidden, without a bar, or once e is past the bar duration), and
// the answer is e >= duration. No element is made or dropped while the delay
// runs.
//
// Deactivate (only when active): the bar, icon and frame that are set are
// taken off the display and dropped; bar duration 0; not active.
//
// Chunk "DAE_ENDT": version 1 uint32 duration; version 2 uint32 duration,
// int32 style. A chunk cut short changes nothing (warned).
//
// Stored image (32-bit layout): the dialogue event's 52 bytes, duration 52,
// a word 56, bar shown 60 (byte), bar 64, icon 68, frame 72 (packed ids),
// bar duration 76, bar left 80, top 84, right 88, bottom 92, width 96,
// height 100, style 104; 108 bytes. No script methods. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Automat/DialogAutomatEvent.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace M3D {
class IHM_ELEMENT_BITMAP;
class IHM_ELEMENT_QUAD;
}  // namespace M3D
namespace SINT {

class DIALOG_AUTOMAT_EVENT_END_TIMER : public DIALOG_AUTOMAT_EVENT {
 public:
  static constexpr int32_t CLASS_ID = 4113;
  static constexpr uint32_t DURATION_OFFSET = DIALOG_AUTOMAT_EVENT::IMAGE_SIZE;
  static constexpr uint32_t WORD_OFFSET = DURATION_OFFSET + 4;
  static constexpr uint32_t BAR_SHOWN_OFFSET = WORD_OFFSET + 4;
  static constexpr uint32_t BAR_OFFSET = BAR_SHOWN_OFFSET + 4;
  static constexpr uint32_t ICON_OFFSET = BAR_OFFSET + 4;
  static constexpr uint32_t FRAME_OFFSET = ICON_OFFSET + 4;
  static constexpr uint32_t BAR_DURATION_OFFSET = FRAME_OFFSET + 4;
  static constexpr uint32_t BAR_RECT_OFFSET = BAR_DURATION_OFFSET + 4;
  static constexpr uint32_t STYLE_OFFSET = BAR_RECT_OFFSET + 24;
  static constexpr uint32_t IMAGE_SIZE = STYLE_OFFSET + 4;

  // Screen percent.
  static constexpr float FRAME_LEFT = 5.3f, FRAME_RIGHT = 94.7f, FRAME_TOP = 12.45f, FRAME_BOTTOM = 16.6f;
  static constexpr float BAR_LEFT = 12.0f, BAR_RIGHT = 95.0f, BAR_TOP = 13.4f, BAR_BOTTOM = 14.5f;
  static constexpr float ICON_LEFT = 8.0f, ICON_RIGHT = 10.25f, ICON_TOP = 13.2f, ICON_BOTTOM = 16.2f;
  static constexpr uint8_t BAR_GREY = 127;

  DIALOG_AUTOMAT_EVENT_END_TIMER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Deactivated first: nothing of it stays on the display.
  ~DIALOG_AUTOMAT_EVENT_END_TIMER() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static DIALOG_AUTOMAT_EVENT_END_TIMER* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // The elements' stored ids become references.
  void InstanciateReferences(int32_t value) override;
  // The elements become null.
  void ReleaseReferences() override;

  void Activate(AUTOMAT_STATE* state, const VYN_STRING& language,
                KSERV::LOCALIZATION_CONTAINER* context) override;
  void Deactivate() override;
  bool IsTriggered(uint32_t movieTime) override;

  // The process-wide switch: while set, activations build no bar and bars
  // are not moved.
  static void SetTimerBarsHidden(bool hidden);
  static bool AreTimerBarsHidden();

  uint32_t GetDuration() const { return m_duration; }
  void SetDuration(uint32_t ms) { m_duration = ms; }
  int32_t GetStyle() const { return m_style; }
  void SetStyle(int32_t style) { m_style = style; }
  int32_t GetBarDuration() const { return m_barDuration; }
  bool IsBarShown() const { return m_barShown != 0; }
  const COM_INSTANCE& GetBar() const { return m_bar; }
  const COM_INSTANCE& GetIcon() const { return m_icon; }
  const COM_INSTANCE& GetFrame() const { return m_frame; }
  // The right edge the bar shows now.
  float GetBarRightNow() const;

  // "DAE_ENDT" versions 1 and 2.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  void UpdateBar(int32_t elapsed);

  uint32_t m_duration = 0;
  uint32_t m_word = 0;
  uint8_t m_barShown = 0;
  COM_INSTANCE m_bar;
  COM_INSTANCE m_icon;
  COM_INSTANCE m_frame;
  int32_t m_barDuration = 0;
  float m_barLeft = 0.0f;
  float m_barTop = 0.0f;
  float m_barRight = 0.0f;
  float m_barBottom = 0.0f;
  float m_barWidth = 0.0f;
  float m_barHeight = 0.0f;
  int32_t m_style = 0;
};

}  // namespace SINT
}  // namespace VYN
