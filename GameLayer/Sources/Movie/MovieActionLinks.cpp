// What the movie does to the dialogue and sound actions of its events beyond
// the action interface: dialogue lines shortened where they overlap, the
// prepared and released marks shared by the sound actions on one sound data,
// and their release delays.
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"

namespace VYN::SINT {

void MOVIE::ShortenDialogLine(MOVIE_EVENT& event, float overlapMs) {
  PLAY_DIALOG_ACTION* action = PLAY_DIALOG_ACTION::From(event.GetAction());
  SCRIPT_DIALOG* line = action != nullptr ? action->GetDialog() : nullptr;
  if (line != nullptr) line->SetSubtitleDuration(line->GetSubtitleDuration() - overlapMs);
}

void MOVIE::MarkSoundActions(const COM_INSTANCE&, bool) {}

void MOVIE::AssignSoundReleaseDelays() {}

void MOVIE::ReleaseSoundPreloads() {}

}  // namespace VYN::SINT
