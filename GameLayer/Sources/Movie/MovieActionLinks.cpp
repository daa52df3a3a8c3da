// What the movie does to the dialogue and sound actions of its events beyond
// the action interface: dialogue lines shortened where they overlap, the
// prepared and released marks shared by the sound actions on one sound data,
// and their release delays.
#include <algorithm>
#include <vector>

#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::SINT {

namespace {

// The sound data the sound action names, or null.
const COM_HANDLE* MovieSoundDataOf(const PLAY_SOUND_ACTION* action) {
  if (action == nullptr) return nullptr;
  const COM_HANDLE* handle = action->GetSoundData().GetHandle();
  return handle != nullptr && COM_HANDLE::IsHandleAddress(handle) ? handle : nullptr;
}

}  // namespace

void MOVIE::ShortenDialogLine(MOVIE_EVENT& event, float overlapMs) {
  PLAY_DIALOG_ACTION* action = PLAY_DIALOG_ACTION::From(event.GetAction());
  SCRIPT_DIALOG* line = action != nullptr ? action->GetDialog() : nullptr;
  if (line != nullptr) line->SetSubtitleDuration(line->GetSubtitleDuration() - overlapMs);
}

void MOVIE::MarkSoundActions(const COM_INSTANCE& action, bool prepared) {
  const COM_HANDLE* data = MovieSoundDataOf(PLAY_SOUND_ACTION::From(action));
  if (data == nullptr) return;
  for (size_t i = 0; i < m_events.size(); ++i) {
    PLAY_SOUND_ACTION* sound = PLAY_SOUND_ACTION::From(m_events[i]->GetAction());
    if (MovieSoundDataOf(sound) != data) continue;
    if (prepared)
      sound->SetPrepared(true);
    else
      sound->SetPreloadReleased(true);
  }
}

void MOVIE::AssignSoundReleaseDelays() {
  std::vector<const COM_HANDLE*> done;
  for (size_t i = 0; i < m_events.size(); ++i) {
    const COM_HANDLE* data = MovieSoundDataOf(PLAY_SOUND_ACTION::From(m_events[i]->GetAction()));
    if (data == nullptr || std::find(done.begin(), done.end(), data) != done.end()) continue;
    done.push_back(data);
    // Every event of that sound data keeps none; the latest (the first of
    // equal starts) gets 0.
    PLAY_SOUND_ACTION* last = nullptr;
    float lastStart = 0.0f;
    for (size_t j = i; j < m_events.size(); ++j) {
      PLAY_SOUND_ACTION* sound = PLAY_SOUND_ACTION::From(m_events[j]->GetAction());
      if (MovieSoundDataOf(sound) != data) continue;
      sound->SetReleaseDelay(-1.0f);
      if (last == nullptr || m_events[j]->GetStart() > lastStart) {
        last = sound;
        lastStart = m_events[j]->GetStart();
      }
    }
    if (last != nullptr) last->SetReleaseDelay(0.0f);
  }
}

void MOVIE::ReleaseSoundPreloads() {
  for (size_t i = 0; i < m_events.size(); ++i) {
    // An action that is not in memory holds no preload (and is not read
    // again for it while the databank goes).
    const COM_HANDLE* handle = m_events[i]->GetAction().GetHandle();
    if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle) || handle->GetInstance() == nullptr) continue;
    PLAY_SOUND_ACTION* sound = PLAY_SOUND_ACTION::From(m_events[i]->GetAction());
    if (sound != nullptr && sound->ReleasePreparedSound()) MarkSoundActions(m_events[i]->GetAction(), false);
  }
}

}  // namespace VYN::SINT
