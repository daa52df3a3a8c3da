/*
 * Builds and runs the animated change between two viewport lists. Play checks both lists, lets
 * Prepare fill a working list and one entry for each animated viewport, takes a first step and
 * hands the working list to the display. Update then turns elapsed time into a progress x from 0
 * to 1 and passes it to each entry's cut, slide or fade step, which tests x against the phase
 * bounds shared by all entries. A viewport present in the source list is itself moved to the
 * target's place, so its counterpart is read but not added. Finish drops hidden viewports and
 * takes off the covers.
 */
#include "GameLayer/Sources/Display/ViewportListAnimation.h"

#include <algorithm>

#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Corners run row by row, not around the outline: both corners at second coordinate 0, then both
// at 100.
constexpr float kAnimFullScreen[4][2] = {{0.0f, 0.0f}, {100.0f, 0.0f}, {0.0f, 100.0f}, {100.0f, 100.0f}};
constexpr float kThird = 1.0f / 3.0f;
constexpr float kTwoThirds = 2.0f / 3.0f;

// Null when the reference is no quad, its material slot is empty or the slot holds another class.
// SetQuadAlpha then does nothing and GetQuadAlpha answers -1.
M3D::MATERIAL* QuadMaterial(const COM_INSTANCE& quad) {
  M3D::IHM_ELEMENT_QUAD* element = M3D::IHM_ELEMENT_QUAD::From(quad);
  if (element == nullptr || element->GetMaterialSlot().IsNull()) return nullptr;
  return KCOM::OfClass<M3D::MATERIAL>(element->GetMaterialSlot().GetCommunicator(0));
}

// The material's colour alpha becomes alpha / 255 (its colour stays white).
void SetQuadAlpha(const COM_INSTANCE& quad, int32_t alpha) {
  if (M3D::MATERIAL* material = QuadMaterial(quad))
    material->SetDiffuseColor(COLOR_FLOAT(static_cast<float>(alpha) / 255.0f, 1.0f, 1.0f, 1.0f));
}

// Returns a copy, which Prepare needs: the steps overwrite the viewport's own rectangle, so the
// starting values must be kept apart from it.
VIEWPORT_ANIM_ENTRY::RECT RectOf(const SCRIPT_VIEWPORT& viewport) {
  return {viewport.GetLeft(), viewport.GetTop(), viewport.GetWidth(), viewport.GetHeight()};
}

// The 1 by 1 rectangle at the centre of a viewport.
VIEWPORT_ANIM_ENTRY::RECT CentrePointOf(const VIEWPORT_ANIM_ENTRY::RECT& rect) {
  // The centre becomes the left and top edge of the small rectangle: left 10 and width 40 give
  // left 30, width 1.
  return {rect.left + rect.width / 2.0f, rect.top + rect.height / 2.0f, 1.0f, 1.0f};
}

VIEWPORT_ANIM_ENTRY::MARGINS MarginsOf(const SCRIPT_VIEWPORT& viewport) {
  return {viewport.GetLeftMargin(), viewport.GetRightMargin(), viewport.GetTopMargin(), viewport.GetBottomMargin()};
}

void ApplyRect(SCRIPT_VIEWPORT& viewport, const VIEWPORT_ANIM_ENTRY::RECT& rect) {
  viewport.SetRect(rect.left, rect.top, rect.width, rect.height);
}

// Weighted sum that gives from at t = 0 and to at t = 1; 10 to 30 at t = 0.25 gives 7.5 + 7.5 =
// 15.
float Mix(float from, float to, float t) { return to * t + from * (1.0f - t); }

// COLOR::Scale (to, t) plus COLOR::Scale (from, 1 - t), channel by channel,
// each capped at 255.
COLOR MixColors(COLOR from, COLOR to, float t) {
  const COLOR a = COLOR::Scale(to, t);
  const COLOR b = COLOR::Scale(from, 1.0f - t);
  uint32_t out = 0;
  // Each 8-bit channel is summed apart in 32 bits and capped before it is shifted back, so no
  // carry reaches the next channel: 200 + 100 is stored as 255.
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t sum = ((a.value >> shift) & 0xFFu) + ((b.value >> shift) & 0xFFu);
    out |= (sum > 255u ? 255u : sum) << shift;
  }
  return COLOR(out);
}

// The viewport's background picture switched on with the target's picture
// when the target shows one and the viewport does not.
void TakeTargetBackground(SCRIPT_VIEWPORT& viewport, const SCRIPT_VIEWPORT* target) {
  // A viewport that is its own target also leaves here, since it cannot both show and not show its
  // picture. A picture the viewport already shows is kept.
  if (target == nullptr || !target->IsOverlayShown() || viewport.IsOverlayShown()) return;
  if (&viewport != target) viewport.SetOverlayTexture(target->GetOverlayTexture());
  viewport.ShowOverlay(true);
}

// The alpha byte of a fade: trunc(factor x 255), within [0, 255].
int32_t FadeAlpha(float factor) {
  const float value = factor * 255.0f;
  // Written as a negated test so that a NaN also gives 0 and never reaches the integer cast below.
  if (!(value > 0.0f)) return 0;
  // Truncates rather than rounds: a factor of 0.5 gives 127.5 and so 127.
  return value >= 255.0f ? 255 : static_cast<int32_t>(value);
}

VIEWPORT_LIST_ANIM* CreateViewportListAnimation(const COM_INSTANCE& from, const COM_INSTANCE& to,
                                                int32_t mainTransition, int32_t secondaryTransition,
                                                float durationMs) {
  // The caller owns the result; the display singleton deletes it when the animation ends or is
  // stopped.
  return new VIEWPORT_LIST_ANIMATION(from, to, mainTransition, secondaryTransition, durationMs);
}

}  // namespace

// ---------------------------------------------------------------- entries

SCRIPT_VIEWPORT* VIEWPORT_ANIM_ENTRY::GetViewport() const { return SCRIPT_VIEWPORT::From(viewport); }
SCRIPT_VIEWPORT* VIEWPORT_ANIM_ENTRY::GetSource() const { return SCRIPT_VIEWPORT::From(source); }
SCRIPT_VIEWPORT* VIEWPORT_ANIM_ENTRY::GetTarget() const { return SCRIPT_VIEWPORT::From(target); }

// ---------------------------------------------------------------- life

VIEWPORT_LIST_ANIMATION::VIEWPORT_LIST_ANIMATION(const COM_INSTANCE& from, const COM_INSTANCE& to,
                                                 int32_t mainTransition, int32_t secondaryTransition)
    : m_working(SCRIPT_VIEWPORT_LIST::Create()),
      m_source(from),
      m_target(to),
      m_mainTransition(mainTransition),
      m_secondaryTransition(secondaryTransition) {}

VIEWPORT_LIST_ANIMATION::VIEWPORT_LIST_ANIMATION(const COM_INSTANCE& from, const COM_INSTANCE& to,
                                                 int32_t mainTransition, int32_t secondaryTransition,
                                                 float durationMs)
    : VIEWPORT_LIST_ANIMATION(from, to, mainTransition, secondaryTransition) {
  // Stored unchecked, since Update handles a zero or negative duration itself.
  m_duration = durationMs;
}

VIEWPORT_LIST_ANIMATION::~VIEWPORT_LIST_ANIMATION() {
  // Entries go first, releasing the viewports and covers they hold, then the three lists. The
  // display holds the working list through its own reference, so the list can stay on screen after
  // this object is gone.
  m_entries.clear();
  m_working.Clear();
  m_source.Clear();
  m_target.Clear();
}

VIEWPORT_LIST_ANIM* VIEWPORT_LIST_ANIMATION::Create(const COM_INSTANCE& from, const COM_INSTANCE& to,
                                                    int32_t mainTransition, int32_t secondaryTransition,
                                                    float durationMs) {
  return CreateViewportListAnimation(from, to, mainTransition, secondaryTransition, durationMs);
}

void InstallViewportListAnimation() { VIEWPORT_LIST_ANIM::SetFactory(&CreateViewportListAnimation); }

SCRIPT_VIEWPORT_LIST* VIEWPORT_LIST_ANIMATION::GetWorkingListObject() const {
  return SCRIPT_VIEWPORT_LIST::From(m_working);
}

int32_t VIEWPORT_LIST_ANIMATION::GetQuadAlpha(const COM_INSTANCE& quad) {
  M3D::MATERIAL* material = QuadMaterial(quad);
  if (material == nullptr) return -1;
  // Uses the same truncation as the fade steps, so a clear cover reads 0 and an opaque one 255.
  return FadeAlpha(material->GetOldShader().GetMaterialColors().diffuse.a);
}

// ---------------------------------------------------------------- play

bool VIEWPORT_LIST_ANIMATION::Play() {
  const SCRIPT_VIEWPORT_LIST* source = SCRIPT_VIEWPORT_LIST::From(m_source);
  const SCRIPT_VIEWPORT_LIST* target = SCRIPT_VIEWPORT_LIST::From(m_target);
  // Tested before Prepare, so a refused animation leaves the viewports of both lists untouched.
  // The target's layout is needed again in Finish.
  if (source == nullptr || target == nullptr || source->GetLayout().IsNull() || target->GetLayout().IsNull()) {
    LogWarning("You try to play a Viewport List Animation but one of the Viewport Listes has no Viewport layout "
               "specified");
    return false;
  }
  // The order matters: Prepare creates the entries, the first Update puts them in their state for
  // this frame, and the display receives the list after that. The result of Update is not needed,
  // because a first step answers false even at x = 1.
  Prepare();
  Update(true);
  if (DISPLAY* display = DISPLAY::GetInstancePointer()) display->SetViewportList(m_working);
  return true;
}

void VIEWPORT_LIST_ANIMATION::Prepare() {
  SCRIPT_VIEWPORT_LIST* working = GetWorkingListObject();
  const SCRIPT_VIEWPORT_LIST* source = SCRIPT_VIEWPORT_LIST::From(m_source);
  const SCRIPT_VIEWPORT_LIST* target = SCRIPT_VIEWPORT_LIST::From(m_target);
  if (working == nullptr || source == nullptr || target == nullptr) return;
  // Entries are rebuilt from nothing; the three flags gather which effects occur in any of them,
  // because the phases are shared out once for the whole animation.
  m_entries.clear();
  bool fadeInUsed = false, slideUsed = false, fadeOutUsed = false;

  // 1. The backgrounds, not animated.
  const int32_t backgrounds = std::max(source->GetBackgroundViewportCount(), target->GetBackgroundViewportCount());
  // With 1 source background and 2 target backgrounds, index 0 comes from the source and index 1
  // from the target. No entry is made for them, so the steps leave them alone.
  for (int32_t i = 0; i < backgrounds; ++i) {
    working->AddViewport(i < source->GetBackgroundViewportCount() ? source->GetBackgroundViewport(i)
                                                                  : target->GetBackgroundViewport(i));
  }

  // 2. The main viewport.
  const COM_INSTANCE main = source->GetMainViewport();
  // Without a main viewport in the source list no main entry is made, even if the target list has
  // one.
  if (SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(main)) {
    working->AddViewport(main);
    VIEWPORT_ANIM_ENTRY entry;
    entry.transition = m_mainTransition;
    entry.viewport = main;
    // Viewport and source are the same object here. A non-null source is how the steps recognise a
    // viewport that was already on screen.
    entry.source = main;
    entry.sourceRect = RectOf(*viewport);
    entry.sourceMargins = MarginsOf(*viewport);
    entry.sourceBorder = viewport->GetBorderColor();
    // The target's main viewport is not added to the working list; it supplies the rectangle,
    // margins, border colour and picture that the source viewport takes on.
    entry.target = target->GetMainViewport();
    if (const SCRIPT_VIEWPORT* goal = entry.GetTarget()) entry.targetRect = RectOf(*goal);
    if (m_mainTransition == TRANSITION_FADE) {
      entry.fadeOutQuad = CreateFadeQuad(false);
      // The fade-out cover goes on at once because it starts clear and changes nothing yet. The
      // fade-in cover starts opaque, so it is held in the entry until its phase begins.
      viewport->AddDisplayItem(entry.fadeOutQuad);
      entry.fadeInQuad = CreateFadeQuad(true);
      fadeInUsed = true;
      fadeOutUsed = true;
    } else if (m_mainTransition == TRANSITION_SLIDE) {
      slideUsed = true;
    }
    m_entries.push_back(entry);
  }

  // 3. The secondaries, index by index.
  const int32_t secondaries = std::max(source->GetSecondaryViewportCount(), target->GetSecondaryViewportCount());
  const int32_t transition = m_secondaryTransition;
  for (int32_t j = 0; j < secondaries; ++j) {
    VIEWPORT_ANIM_ENTRY entry;
    entry.transition = transition;
    // The index can run past the end of the shorter list. Which of the two references yields a
    // viewport decides between change, vanish, appear and skip.
    const COM_INSTANCE from = source->GetSecondaryViewport(j);
    const COM_INSTANCE to = target->GetSecondaryViewport(j);
    if (SCRIPT_VIEWPORT* s = SCRIPT_VIEWPORT::From(from)) {
      working->AddViewport(from);
      entry.viewport = from;
      entry.source = from;
      entry.sourceRect = RectOf(*s);
      entry.sourceMargins = MarginsOf(*s);
      entry.sourceBorder = s->GetBorderColor();
      // A cut secondary is hidden from the start and stays so until x reaches 1.
      if (transition == TRANSITION_CUT) s->SetVisible(false);
      if (transition == TRANSITION_FADE) {
        entry.fadeOutQuad = CreateFadeQuad(false);
        s->AddDisplayItem(entry.fadeOutQuad);
        fadeOutUsed = true;
      }
      if (const SCRIPT_VIEWPORT* d = SCRIPT_VIEWPORT::From(to)) {
        entry.target = to;
        entry.targetRect = RectOf(*d);
        if (transition == TRANSITION_FADE) {
          entry.fadeInQuad = CreateFadeQuad(true);
          fadeInUsed = true;
        } else if (transition == TRANSITION_SLIDE) {
          slideUsed = true;
        }
      } else if (transition == TRANSITION_SLIDE) {
        // With no counterpart to move to, the slide shrinks the viewport to its own centre; the
        // end of the slide then hides it.
        entry.targetRect = CentrePointOf(entry.sourceRect);
        slideUsed = true;
      }
    } else if (SCRIPT_VIEWPORT* d = SCRIPT_VIEWPORT::From(to)) {
      // Here the target's own viewport joins the working list. It starts hidden because it was not
      // on screen, and its transition shows it when its phase comes.
      working->AddViewport(to);
      d->SetVisible(false);
      entry.viewport = to;
      entry.target = to;
      entry.targetRect = RectOf(*d);
      entry.sourceBorder = d->GetBorderColor();
      if (transition == TRANSITION_FADE) {
        entry.fadeInQuad = CreateFadeQuad(true);
        fadeInUsed = true;
      } else if (transition == TRANSITION_SLIDE) {
        // The mirror of the vanishing case: the slide grows the viewport from its centre to its
        // full rectangle.
        entry.sourceRect = CentrePointOf(entry.targetRect);
        slideUsed = true;
      }
    } else {
      // Neither list has a viewport at this index, so nothing is added and no entry is kept.
      continue;
    }
    m_entries.push_back(entry);
  }

  // 4. The backgrounds come first.
  const bool mainListed = !m_entries.empty() && m_entries.front().viewport == main && !main.IsNull();
  // The main viewport was added straight after the backgrounds, so with 2 backgrounds its index is
  // 2. If the first entry is not the main viewport, the list is marked as having none.
  working->SetMainViewportIndex(mainListed ? backgrounds : SCRIPT_VIEWPORT_LIST::NO_MAIN_VIEWPORT);
  // 5.
  ComputePhases(fadeInUsed, slideUsed, fadeOutUsed);
}

COM_INSTANCE VIEWPORT_LIST_ANIMATION::CreateFadeQuad(bool opaque) {
  // A cover gets its black from the vertex colours and its strength from the material's alpha, so
  // a fade step has to write just the material.
  COM_INSTANCE quadReference(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance());
  M3D::IHM_ELEMENT_QUAD* quad = M3D::IHM_ELEMENT_QUAD::From(quadReference);
  if (quad == nullptr) return quadReference;
  quad->SetPoints(kAnimFullScreen);
  const COLOR black(255, 0, 0, 0);
  const COLOR colours[4] = {black, black, black, black};
  quad->SetVertexColors(colours);
  COM_INSTANCE materialReference(M3D::MATERIAL::GetClassDescriptor()->CreateInstance());
  if (auto* material = KCOM::OfClass<M3D::MATERIAL>(materialReference.GetCommunicator(0))) {
    material->SetDiffuseColor(COLOR_FLOAT(opaque ? 1.0f : 0.0f, 1.0f, 1.0f, 1.0f));
    // Blending must be on for the alpha to show the view beneath the cover.
    material->SetAlphaBlending(true);
  }
  quad->SetMaterial(materialReference);
  return quadReference;
}

void VIEWPORT_LIST_ANIMATION::ComputePhases(bool fadeInUsed, bool slideUsed, bool fadeOutUsed) {
  struct PHASES {
    float fadeOutEnd, slideStart, slideEnd, fadeInStart, rate;
  };
  PHASES p;
  // The rate is one over the length of a fade phase, so a fade runs from 0 to 1 within it: half
  // the duration gives 2, a third gives 3. Without fade-out the slide starts at 0 and, if there is
  // a fade-in, ends at 0.5.
  if (!fadeOutUsed) {
    p = fadeInUsed ? PHASES{0.0f, 0.0f, 0.5f, 0.5f, 2.0f} : PHASES{0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  } else if (slideUsed) {
    p = fadeInUsed ? PHASES{kThird, kThird, kTwoThirds, kTwoThirds, 3.0f} : PHASES{0.5f, 0.5f, 1.0f, 1.0f, 2.0f};
  } else {
    // Nothing slides, so slide start 1 and slide end 0 form an empty range. The dark stage in
    // InterpolateFade is then skipped and fade-in follows fade-out directly.
    p = fadeInUsed ? PHASES{0.5f, 1.0f, 0.0f, 0.5f, 2.0f} : PHASES{1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
  }
  m_fadeOutEnd = p.fadeOutEnd;
  m_slideStart = p.slideStart;
  m_slideEnd = p.slideEnd;
  m_fadeInStart = p.fadeInStart;
  m_fadeRate = p.rate;
}

// ---------------------------------------------------------------- steps

bool VIEWPORT_LIST_ANIMATION::Update(bool first) {
  float x = 1.0f;
  // A negative duration counts as 0: it ends at once instead of never.
  if (m_duration > 0.0f) {
    const uint32_t frame = GetGameFrameNumber();
    // The first step counts whatever the frame number. With steps of 16 ms and a duration of 1000,
    // Play gives x = 0.016, and a second update in that same frame leaves it there.
    if (first || frame != m_stepFrame) m_elapsed += GetGameTimeStepMs();
    m_stepFrame = frame;
    x = m_elapsed / m_duration;
    // Capping at exactly 1 is what lets the equality test below detect the end. A negative elapsed
    // time also counts as the end.
    if (x > 1.0f || m_elapsed < 0.0f) x = 1.0f;
  }
  // Entries are stepped before Finish because Finish decides by visibility, which the step at x =
  // 1 settles.
  for (VIEWPORT_ANIM_ENTRY& entry : m_entries) Interpolate(entry, x);
  if (x == 1.0f && !first) {
    Finish();
    return true;
  }
  return false;
}

void VIEWPORT_LIST_ANIMATION::Stop() {
  // Makes the next step run at x = 1: exactly 1 if this frame's time is already counted, otherwise
  // capped to 1 after a positive time step is added.
  m_elapsed = m_duration;
  Update(false);
  Finish();
  LogMessage("Stop Viewport List Animation");
}

void VIEWPORT_LIST_ANIMATION::Interpolate(VIEWPORT_ANIM_ENTRY& entry, float x) {
  // The three step methods use the viewport without testing it, so they depend on this check.
  if (entry.GetViewport() == nullptr) return;
  switch (entry.transition) {
    case TRANSITION_CUT: InterpolateCut(entry, x); return;
    case TRANSITION_FADE: InterpolateFade(entry, x); return;
    case TRANSITION_SLIDE: InterpolateSlide(entry, x); return;
    // An unknown transition number leaves the viewport as it is.
    default: return;
  }
}

void VIEWPORT_LIST_ANIMATION::InterpolateCut(VIEWPORT_ANIM_ENTRY& entry, float x) {
  SCRIPT_VIEWPORT* viewport = entry.GetViewport();
  if (x < 1.0f) {
    // A viewport that comes from the target list was already hidden in Prepare.
    if (!entry.source.IsNull()) viewport->SetVisible(false);
    return;
  }
  // With no target the viewport stays hidden, and Finish then removes it from the working list.
  if (!entry.target.IsNull()) {
    ApplyRect(*viewport, entry.targetRect);
    viewport->SetVisible(true);
  }
}

void VIEWPORT_LIST_ANIMATION::InterpolateSlide(VIEWPORT_ANIM_ENTRY& entry, float x) {
  SCRIPT_VIEWPORT* viewport = entry.GetViewport();
  const SCRIPT_VIEWPORT* target = entry.GetTarget();
  // Before the slide phase nothing matches, so the viewport waits in place while others fade out.
  if (x >= m_slideStart && x < m_slideEnd) {
    // Shown once, on the first slide step, at nearly the size of a point.
    if (entry.source.IsNull() && entry.shown == 0) {
      viewport->SetVisible(true);
      TakeTargetBackground(*viewport, target);
      entry.shown = 1;
    }
    // Progress within the slide phase alone: for a phase from 0.5 to 1, x = 0.75 gives t = 1 -
    // 0.25 / 0.5 = 0.5.
    const float t = 1.0f - (m_slideEnd - x) / (m_slideEnd - m_slideStart);
    const VIEWPORT_ANIM_ENTRY::RECT& a = entry.sourceRect;
    const VIEWPORT_ANIM_ENTRY::RECT& b = entry.targetRect;
    viewport->SetRect(Mix(a.left, b.left, t), Mix(a.top, b.top, t), Mix(a.width, b.width, t),
                      Mix(a.height, b.height, t));
    // Margins and border colour need values at both ends, so a viewport that appears or vanishes
    // changes just its rectangle.
    if (!entry.source.IsNull() && target != nullptr) {
      const VIEWPORT_ANIM_ENTRY::MARGINS& m = entry.sourceMargins;
      viewport->SetMargins(Mix(m.left, target->GetLeftMargin(), t), Mix(m.right, target->GetRightMargin(), t),
                           Mix(m.top, target->GetTopMargin(), t), Mix(m.bottom, target->GetBottomMargin(), t));
      viewport->SetBorderColor(MixColors(entry.sourceBorder, target->GetBorderColor(), t));
      // The background picture cross-fades.
      const bool mine = viewport->IsOverlayShown();
      const bool theirs = target->IsOverlayShown();
      if (mine && !theirs) {
        SetQuadAlpha(viewport->GetOverlayQuad(), FadeAlpha(1.0f - t));
      } else if (theirs && !mine) {
        viewport->SetOverlayTexture(target->GetOverlayTexture());
        viewport->ShowOverlay(true);
        SetQuadAlpha(viewport->GetOverlayQuad(), FadeAlpha(t));
      }
    }
    return;
  }
  if (x >= m_slideEnd) {
    // This part runs again on each step after the slide phase, for instance during a fade-in. The
    // hidden flag keeps a vanished viewport from being shown again; the direct call also covers an
    // animation whose first step is already past the slide.
    if (entry.hidden == 0) viewport->SetVisible(true);
    ApplyRect(*viewport, entry.targetRect);
    if (!entry.source.IsNull() && entry.target.IsNull()) {
      viewport->SetVisible(false);
      entry.hidden = 1;
    }
  }
}

void VIEWPORT_LIST_ANIMATION::InterpolateFade(VIEWPORT_ANIM_ENTRY& entry, float x) {
  SCRIPT_VIEWPORT* viewport = entry.GetViewport();
  const SCRIPT_VIEWPORT* target = entry.GetTarget();
  const COLOR targetBorder = target != nullptr ? target->GetBorderColor() : entry.sourceBorder;
  // No fade-out cover means that the viewport was not in the source list.
  if (entry.fadeOutQuad.IsNull()) {
    // A viewport that comes into view.
    if (x <= m_fadeInStart) return;
    // Done once: the viewport is shown and covered in the same step, so its view is not seen
    // uncovered.
    if (entry.shown == 0) {
      viewport->SetVisible(true);
      TakeTargetBackground(*viewport, target);
      viewport->AddDisplayItem(entry.fadeInQuad);
      entry.shown = 1;
    }
    // With rate 2 and x = 0.75 the alpha is 127, and the border has about half its brightness. At
    // x = 1 the cover is clear and the border has its full colour.
    const int32_t m = FadeAlpha(m_fadeRate * (1.0f - x));
    SetQuadAlpha(entry.fadeInQuad, m);
    viewport->SetBorderColor(COLOR::Scale(targetBorder, 1.0f - static_cast<float>(m) / 255.0f));
    return;
  }
  // The cover darkens while the border dims by the same amount, as the cover is not what darkens
  // the border: rate 2 and x = 0.25 give alpha 127 and a border at about half brightness.
  if (x < m_fadeOutEnd) {
    const int32_t m = FadeAlpha(x * m_fadeRate);
    SetQuadAlpha(entry.fadeOutQuad, m);
    viewport->SetBorderColor(COLOR::Scale(entry.sourceBorder, 1.0f - static_cast<float>(m) / 255.0f));
    return;
  }
  // Both bounds are strict. At exactly the slide start the step falls through to the next test and
  // leaves the darkened cover in place.
  if (x > m_slideStart && x < m_slideEnd) {
    // Dark while the others slide.
    if (entry.hidden == 0) {
      viewport->RemoveDisplayItem(entry.fadeOutQuad);
      viewport->SetVisible(false);
      entry.hidden = 1;
    }
    return;
  }
  if (x < m_fadeInStart) return;
  if (entry.fadeInQuad.IsNull()) {
    // It vanishes.
    if (entry.hidden == 0) {
      viewport->RemoveDisplayItem(entry.fadeOutQuad);
      viewport->SetVisible(false);
      entry.hidden = 1;
    }
    return;
  }
  // One-time switch to the target view. If the dark stage hid the viewport, its cover is already
  // off and it has to be shown again; otherwise the cover comes off here, and hidden then records
  // just that removal.
  if (entry.shown == 0) {
    if (entry.hidden != 0) {
      viewport->SetVisible(true);
      TakeTargetBackground(*viewport, target);
    } else {
      viewport->RemoveDisplayItem(entry.fadeOutQuad);
      entry.hidden = 1;
    }
    // The rectangle and margins jump to the target's values in one step, which goes unseen because
    // the fade-in cover added below is still nearly opaque.
    ApplyRect(*viewport, entry.targetRect);
    if (target != nullptr)
      viewport->SetMargins(target->GetLeftMargin(), target->GetRightMargin(), target->GetTopMargin(),
                           target->GetBottomMargin());
    viewport->AddDisplayItem(entry.fadeInQuad);
    entry.shown = 1;
  }
  // The cover clears as x nears 1, where the alpha is 0 and the border has the target's full
  // colour.
  const int32_t m = FadeAlpha((1.0f - x) * m_fadeRate);
  SetQuadAlpha(entry.fadeInQuad, m);
  viewport->SetBorderColor(COLOR::Scale(targetBorder, 1.0f - static_cast<float>(m) / 255.0f));
}

// Searches by viewport, since positions in the entries and in the working list differ: backgrounds
// have no entry, and removals shift the list. A null viewport finds nothing.
VIEWPORT_ANIM_ENTRY* VIEWPORT_LIST_ANIMATION::FindEntry(const SCRIPT_VIEWPORT* viewport) {
  for (VIEWPORT_ANIM_ENTRY& entry : m_entries)
    if (viewport != nullptr && entry.GetViewport() == viewport) return &entry;
  return nullptr;
}

void VIEWPORT_LIST_ANIMATION::Finish() {
  SCRIPT_VIEWPORT_LIST* working = GetWorkingListObject();
  if (working == nullptr) return;
  int32_t i = 0;
  while (i < working->GetViewportCount()) {
    const COM_INSTANCE reference = working->GetViewportEntry(i);
    SCRIPT_VIEWPORT* viewport = SCRIPT_VIEWPORT::From(reference);
    // Applies to backgrounds too: an invisible one also leaves the list. If the removal fails, the
    // index must move on or the loop would not end.
    if (viewport == nullptr || !viewport->IsVisible()) {
      // The walk goes on with the viewport that takes its place.
      if (working->RemoveViewport(reference)) continue;
      ++i;
      continue;
    }
    if (!viewport->IsBackgroundViewport()) {
      // The entry of this viewport, wherever the removals moved it.
      if (VIEWPORT_ANIM_ENTRY* entry = FindEntry(viewport)) {
        // An entry may lack either cover: a viewport that appeared has no fade-out cover, one that
        // vanished has no fade-in cover, and cuts and slides have neither.
        if (!entry->fadeOutQuad.IsNull()) viewport->RemoveDisplayItem(entry->fadeOutQuad);
        if (!entry->fadeInQuad.IsNull()) viewport->RemoveDisplayItem(entry->fadeInQuad);
      }
    }
    ++i;
  }
  if (const SCRIPT_VIEWPORT_LIST* target = SCRIPT_VIEWPORT_LIST::From(m_target)) {
    // Held across: the layout reference may go with the list's.
    const COM_INSTANCE layout = target->GetLayout();
    // Set last, once the list holds just the viewports that remain.
    working->SetLayout(layout, false);
  }
}

}  // namespace VYN::SINT
