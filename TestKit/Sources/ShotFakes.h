#pragma once
// A running-shot list for tests (GameLayer/Sources/ScriptManager/
// GameLayerLists.h, RUNNING_SHOTS), standing in for the cut-scenes' running
// shots, which fill it in the program: AddRunningShot appends a counted
// reference, RemoveRunningShot erases the first entry of the shot, and each
// UpdateShots (one frame) calls SHOT::Update with the frame's dt_ms on the
// entries present when the walk starts, then drops, last to first, the shots
// whose finished flag is set. A shot removed during the walk is not called
// after its removal; one added waits for the next frame.
// INSTALLED_RUNNING_SHOTS installs one for its lifetime (after any other
// fake of the lists). Header only: its users link the game layer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::TEST {

class RUNNING_SHOT_LIST : public SINT::RUNNING_SHOTS {
 public:
  // The frame's dt_ms: the game time step, or the step set here.
  void UpdateShots() override { UpdateShotsBy(m_fixedDt >= 0.0f ? m_fixedDt : SINT::GetGameTimeStepMs()); }
  void UpdateShotsBy(float dtMs) {
    ++m_walks;
    const size_t n = entries.size();
    for (size_t i = 0; i < n && i < entries.size(); ++i) {
      if (entries[i].IsNull()) continue;
      if (SINT::SHOT* shot = SINT::SHOT::From(entries[i])) shot->Update(dtMs);
    }
    --m_walks;
    // The places emptied during the walk close up; then the finished shots
    // of the walk go, last to first.
    for (size_t i = std::min(n, entries.size()); i-- > 0;) {
      SINT::SHOT* shot = entries[i].IsNull() ? nullptr : SINT::SHOT::From(entries[i]);
      if (shot == nullptr || shot->IsFinished()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  void ClearRunningShots() override { entries.clear(); }
  void AddRunningShot(SINT::SHOT* shot) override {
    if (shot != nullptr && shot->GetHandle() != nullptr) entries.push_back(COM_INSTANCE(shot->GetHandle()));
  }
  void RemoveRunningShot(SINT::SHOT* shot) override {
    if (shot == nullptr || shot->GetHandle() == nullptr) return;
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].GetHandle() == shot->GetHandle()) {
        // During a walk the place is emptied; the list closes up after it.
        if (m_walks > 0)
          entries[i].Clear();
        else
          entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }
  // Every frame then advances by dtMs (a negative value: the game time
  // step again).
  void SetFrameStep(float dtMs) { m_fixedDt = dtMs; }
  int32_t CountOf(const SINT::SHOT* shot) const {
    int32_t count = 0;
    for (const COM_INSTANCE& entry : entries) count += !entry.IsNull() && entry.GetHandle() == shot->GetHandle();
    return count;
  }

  std::vector<COM_INSTANCE> entries;

 private:
  int32_t m_walks = 0;
  float m_fixedDt = -1.0f;
};

struct INSTALLED_RUNNING_SHOTS {
  INSTALLED_RUNNING_SHOTS() { SINT::RUNNING_SHOTS::Install(&list); }
  ~INSTALLED_RUNNING_SHOTS() {
    list.entries.clear();
    SINT::RUNNING_SHOTS::Install(nullptr);
  }
  INSTALLED_RUNNING_SHOTS(const INSTALLED_RUNNING_SHOTS&) = delete;
  INSTALLED_RUNNING_SHOTS& operator=(const INSTALLED_RUNNING_SHOTS&) = delete;

  RUNNING_SHOT_LIST list;
};

}  // namespace VYN::TEST
