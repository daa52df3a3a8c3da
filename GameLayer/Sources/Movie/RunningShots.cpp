#include "GameLayer/Sources/Movie/RunningShots.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

namespace {

struct RUNNING_SHOT_STATE {
  std::vector<COM_INSTANCE> entries;
  // Walks under way (a shot's update may start another walk).
  int32_t walks = 0;
  // The holds of entries removed during a walk, released when it ends.
  std::vector<COM_INSTANCE> removed;
};

// Lives as long as the program: the entries are released by
// ClearRunningShots, never by the exit's destructors.
RUNNING_SHOT_STATE& ShotState() {
  static auto* state = new RUNNING_SHOT_STATE;
  return *state;
}

SHOT* ShotAt(size_t index) {
  const std::vector<COM_INSTANCE>& entries = ShotState().entries;
  if (index >= entries.size() || entries[index].IsNull()) return nullptr;
  return SHOT::From(entries[index]);
}

// Out of the list: during a walk its place is emptied and the hold kept
// until the walk ends.
void RemoveEntryAt(size_t index) {
  RUNNING_SHOT_STATE& state = ShotState();
  if (state.walks > 0) {
    state.removed.push_back(std::move(state.entries[index]));
    state.entries[index].Clear();
    return;
  }
  COM_INSTANCE hold = std::move(state.entries[index]);
  state.entries.erase(state.entries.begin() + static_cast<std::ptrdiff_t>(index));
}

// The end of the outermost walk: emptied places close up, then the removed
// entries' holds go (which may destroy their shots).
void EndWalk() {
  RUNNING_SHOT_STATE& state = ShotState();
  if (--state.walks > 0) return;
  std::erase_if(state.entries, [](const COM_INSTANCE& entry) { return entry.IsNull(); });
  std::vector<COM_INSTANCE> removed = std::move(state.removed);
  state.removed.clear();
}

class RUNNING_SHOT_LIST_LINK : public RUNNING_SHOTS {
 public:
  void UpdateShots() override { SINT::UpdateShots(); }
  void ClearRunningShots() override { SINT::ClearRunningShots(); }
  void AddRunningShot(SHOT* shot) override { SINT::AddRunningShot(shot); }
  void RemoveRunningShot(SHOT* shot) override { SINT::RemoveRunningShot(shot); }
};

class RUNNING_SHOT_CAMERA_LINK : public CAMERA_SHOT_LINK {
 public:
  void StopShotsUsingCamera(const COM_INSTANCE& camera) override { SINT::StopShotsUsingCamera(camera); }
};

RUNNING_SHOT_LIST_LINK s_runningShotListLink;
RUNNING_SHOT_CAMERA_LINK s_runningShotCameraLink;

}  // namespace

void AddRunningShot(SHOT* shot) {
  if (shot == nullptr || shot->GetHandle() == nullptr) return;
  ShotState().entries.emplace_back(shot->GetHandle());
}

void RemoveRunningShot(SHOT* shot) {
  if (shot == nullptr || shot->GetHandle() == nullptr) return;
  const std::vector<COM_INSTANCE>& entries = ShotState().entries;
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].IsNull() && entries[i].GetHandle() == shot->GetHandle()) {
      RemoveEntryAt(i);
      return;
    }
}

void UpdateShots() {
  if (ShotState().entries.empty()) return;
  UpdateShotsBy(GetGameTimeStepMs());
}

void UpdateShotsBy(float dtMs) {
  RUNNING_SHOT_STATE& state = ShotState();
  const size_t n = state.entries.size();
  if (n == 0) return;
  ++state.walks;
  for (size_t i = 0; i < n; ++i)
    if (SHOT* shot = ShotAt(i)) shot->Update(dtMs);
  for (size_t i = n; i-- > 0;)
    if (SHOT* shot = ShotAt(i); shot != nullptr && shot->IsFinished()) RemoveEntryAt(i);
  EndWalk();
}

void ClearRunningShots() {
  RUNNING_SHOT_STATE& state = ShotState();
  if (state.walks > 0) {
    for (size_t i = 0; i < state.entries.size(); ++i)
      if (!state.entries[i].IsNull()) RemoveEntryAt(i);
    return;
  }
  std::vector<COM_INSTANCE> entries = std::move(state.entries);
  state.entries.clear();
}

void StopShotsUsingCamera(const COM_INSTANCE& camera) {
  const std::vector<COM_INSTANCE>& entries = ShotState().entries;
  for (size_t i = 0; i < entries.size();) {
    SHOT* shot = ShotAt(i);
    if (shot != nullptr && shot->GetCamera().GetWord() == camera.GetWord()) {
      const size_t before = entries.size();
      shot->Stop();
      // Its entry went: the same index names the next one.
      if (entries.size() < before) continue;
    }
    ++i;
  }
}

SHOT* GetRunningShot(int32_t index) { return index >= 0 ? ShotAt(static_cast<size_t>(index)) : nullptr; }

int32_t GetRunningShotCount() { return static_cast<int32_t>(ShotState().entries.size()); }

void InstallRunningShots() {
  RUNNING_SHOTS::Install(&s_runningShotListLink);
  CAMERA_SHOT_LINK::Install(&s_runningShotCameraLink);
}

}  // namespace VYN::SINT
