/*
 * Owns the single manager and advances its tracks, erasing each one that reports its end. Create
 * must come before GetInstancePointer gives anything but null, and Destroy brings it back to null,
 * so callers such as LIGHT_TRACK::Start test the pointer.
 */
#include "3DEngine/Sources/SceneGraph/Lightsets/LightsetManager.h"

#include <new>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {
LIGHTSET_MANAGER* s_lightsetManager = nullptr;
}

LIGHTSET_MANAGER* LIGHTSET_MANAGER::Create() {
  if (s_lightsetManager == nullptr) s_lightsetManager = new (std::nothrow) LIGHTSET_MANAGER;
  return s_lightsetManager;
}

LIGHTSET_MANAGER* LIGHTSET_MANAGER::GetInstancePointer() { return s_lightsetManager; }

void LIGHTSET_MANAGER::Destroy() {
  delete s_lightsetManager;
  s_lightsetManager = nullptr;
}

void LIGHTSET_MANAGER::AddTrack(const COM_INSTANCE& track) {
  if (!track.IsNull()) m_tracks.push_back(TRACK{track});
}

void LIGHTSET_MANAGER::Update() { Update(KCORE::TIME::Instance()->GetMainClock().GetDeltaMs()); }

void LIGHTSET_MANAGER::Update(float dt) {
  for (size_t i = 0; i < m_tracks.size();) {
    TRACK& entry = m_tracks[i];
    KCOM::COMMUNICATOR* object = entry.reference.GetCommunicatorConst();
    // The cast is repeated only when the object changes. A reference without an object leaves
    // update null, and its entry stays listed.
    if (object != entry.object) {
      entry.object = object;
      entry.update = dynamic_cast<LIGHT_TRACK_UPDATE*>(object);
    }
    LIGHT_TRACK_UPDATE* track = entry.update;
    bool finished = false;
    if (track != nullptr) track->Update(dt, finished);
    // After an erase the index stays put: if entry 1 of 3 ends, the former entry 2 moves to 1 and
    // is updated in this same frame.
    if (finished)
      m_tracks.erase(m_tracks.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

}  // namespace VYN::M3D
