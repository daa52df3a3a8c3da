#pragma once
// SINT::VIEWPORT_LIST_ANIM: the timed change from one script viewport list
// to another that the display singleton runs (at most one at a time). The
// animation itself belongs to the screen layout; the display singleton makes
// one through the factory that the screen layout installs at start-up, and
// without one no animation can start (PlayViewportListAnim answers false).
// Main thread only.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
namespace SINT {

class VIEWPORT_LIST_ANIM {
 public:
  // (source list, target list, main transition, secondary transition,
  // duration in milliseconds).
  using FACTORY = VIEWPORT_LIST_ANIM* (*)(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t mainTransition,
                                         int32_t secondaryTransition, float durationMs);

  virtual ~VIEWPORT_LIST_ANIM() = default;
  // Starts it: false (logged by the animation) when one of the lists has no
  // viewport layout; else its working list becomes the displayed one.
  virtual bool Play() = 0;
  // One step (forced on the first): true once it has ended.
  virtual bool Update(bool first) = 0;
  // Jumps to the end state.
  virtual void Stop() = 0;

  // A new animation from the installed factory, or null without one.
  static VIEWPORT_LIST_ANIM* Create(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t mainTransition,
                                    int32_t secondaryTransition, float durationMs);
  static void SetFactory(FACTORY factory);
};

}  // namespace SINT
}  // namespace VYN
