#pragma once
// SINT::VIEWPORT_LIST_ANIMATION: the display singleton's animated change of
// screen layout, behind VIEWPORT_LIST_ANIM's factory (installed at start-up
// by InstallViewportListAnimation). It carries the screen from a source
// viewport list to a target list over a duration in a working list of its
// own, which becomes the displayed list when it starts and stays displayed
// after it ends (with the target list's layout):
//   - background viewports are taken as they are (the source's, else the
//     target's, index by index);
//   - the main viewport (main transition) and the secondary viewports
//     (secondary transition, index by index) are animated: 0 cut (hidden
//     until the end, then at the target rectangle), 1 fade through black
//     (a black cover darkens the source view, the viewport moves under it
//     and a second cover clears over the target view), 2 slide (rectangle,
//     border margins, border colour and background picture interpolated);
//   - a secondary with no counterpart in the target list vanishes (it
//     shrinks to its centre when sliding) and leaves the working list at the
//     end; one with no counterpart in the source list appears (it grows from
//     its centre when sliding).
// Fade-out, slide and fade-in share the duration in phases (ComputePhases).
//
// Time is the game time step of the frame (the time source's scaled frame
// delta), taken once a frame: Play takes the step of the frame it is called
// in, and the display singleton's update in that same frame (a script plays
// the animation before it) does not take it again. A duration of 0 or below
// ends on the first update after Play.
// At the end every fade cover is taken out of the viewport that holds it,
// each found by its viewport. The animation holds the viewports it animates
// and their counterparts, and captures the source sides' rectangles, border
// margins and border colours when it starts. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Display/ViewportListAnim.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN::SINT {

class SCRIPT_VIEWPORT;
class SCRIPT_VIEWPORT_LIST;

// One animated viewport.
struct VIEWPORT_ANIM_ENTRY {
  struct RECT {
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
  };
  struct MARGINS {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  };

  int32_t transition = 0;
  // The viewport animated (a member of the working list).
  COM_INSTANCE viewport;
  // Its counterparts in the source and target lists; null for a viewport
  // that comes into view or vanishes.
  COM_INSTANCE source;
  COM_INSTANCE target;
  RECT sourceRect;
  RECT targetRect;
  MARGINS sourceMargins;
  COLOR sourceBorder{0};
  COM_INSTANCE fadeOutQuad;
  COM_INSTANCE fadeInQuad;
  uint8_t shown = 0;
  uint8_t hidden = 0;

  SCRIPT_VIEWPORT* GetViewport() const;
  SCRIPT_VIEWPORT* GetSource() const;
  SCRIPT_VIEWPORT* GetTarget() const;
};

class VIEWPORT_LIST_ANIMATION : public VIEWPORT_LIST_ANIM {
 public:
  enum TRANSITION : int32_t { TRANSITION_CUT = 0, TRANSITION_FADE = 1, TRANSITION_SLIDE = 2 };
  static constexpr float DEFAULT_DURATION_MS = 1000.0f;

  // A new working list; duration 1000 ms until set.
  VIEWPORT_LIST_ANIMATION(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t mainTransition,
                          int32_t secondaryTransition);
  VIEWPORT_LIST_ANIMATION(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t mainTransition,
                          int32_t secondaryTransition, float durationMs);
  ~VIEWPORT_LIST_ANIMATION() override;
  VIEWPORT_LIST_ANIMATION(const VIEWPORT_LIST_ANIMATION&) = delete;
  VIEWPORT_LIST_ANIMATION& operator=(const VIEWPORT_LIST_ANIMATION&) = delete;

  // The factory that InstallViewportListAnimation installs.
  static VIEWPORT_LIST_ANIM* Create(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t mainTransition,
                                    int32_t secondaryTransition, float durationMs);

  // False (warned) when a list has no viewport layout; else Prepare, a first
  // Update and the working list handed to the display singleton.
  bool Play() override;
  // One step: true once the end is reached on a call that is not the first
  // (then Finish has run).
  bool Update(bool first) override;
  // Jumps to the end: every entry at its end state, Finish, logged.
  void Stop() override;

  // ---- steps ----
  void Prepare();
  // The phase bounds from what the entries use.
  void ComputePhases(bool fadeInUsed, bool slideUsed, bool fadeOutUsed);
  void Interpolate(VIEWPORT_ANIM_ENTRY& entry, float x);
  // A black quad over the viewport whose material is opaque or clear.
  static COM_INSTANCE CreateFadeQuad(bool opaque);
  // Invisible viewports leave the working list; the fade quads leave the
  // viewports that stay; the working list takes the target's layout.
  void Finish();

  // ---- state ----
  const COM_INSTANCE& GetWorkingList() const { return m_working; }
  SCRIPT_VIEWPORT_LIST* GetWorkingListObject() const;
  float GetDuration() const { return m_duration; }
  void SetDuration(float ms) { m_duration = ms; }
  float GetElapsed() const { return m_elapsed; }
  int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  const VIEWPORT_ANIM_ENTRY& GetEntry(int32_t i) const { return m_entries[static_cast<size_t>(i)]; }
  float GetFadeOutEnd() const { return m_fadeOutEnd; }
  float GetFadeInStart() const { return m_fadeInStart; }
  float GetSlideStart() const { return m_slideStart; }
  float GetSlideEnd() const { return m_slideEnd; }
  float GetFadeRate() const { return m_fadeRate; }
  // The alpha (0 to 255) of a quad's material, -1 without one.
  static int32_t GetQuadAlpha(const COM_INSTANCE& quad);

 private:
  void InterpolateCut(VIEWPORT_ANIM_ENTRY& entry, float x);
  void InterpolateSlide(VIEWPORT_ANIM_ENTRY& entry, float x);
  void InterpolateFade(VIEWPORT_ANIM_ENTRY& entry, float x);
  VIEWPORT_ANIM_ENTRY* FindEntry(const SCRIPT_VIEWPORT* viewport);

  COM_INSTANCE m_working;
  COM_INSTANCE m_source;
  COM_INSTANCE m_target;
  int32_t m_mainTransition = TRANSITION_CUT;
  int32_t m_secondaryTransition = TRANSITION_CUT;
  float m_duration = DEFAULT_DURATION_MS;
  float m_elapsed = 0.0f;
  // The time source's frame whose step elapsed holds.
  uint32_t m_stepFrame = 0;
  std::vector<VIEWPORT_ANIM_ENTRY> m_entries;
  float m_fadeOutEnd = 0.0f;
  float m_fadeInStart = 1.0f;
  float m_slideStart = 0.0f;
  float m_slideEnd = 1.0f;
  float m_fadeRate = 1.0f;
};

// Installs VIEWPORT_LIST_ANIMATION::Create as the display singleton's
// animation factory (start-up).
void InstallViewportListAnimation();

}  // namespace VYN::SINT
