/*
 * Plays one effect of a movie on its time line by passing each movie step to the effect object
 * behind a counted reference. The effect is looked up again on each call and not kept, so a
 * changed reference takes effect at once. When the lookup gives nothing the call has no effect, or
 * answers with a neutral value. The started byte and start time are mirrored in the movie's cue
 * slot, so code that changes either must write the cue too. A track loaded from an image needs
 * InstanciateReferences before its effect can be found.
 */
#include "GameLayer/Sources/Movie/MovieFx.h"

#include <algorithm>

#include "GameLayer/Sources/Movie/FxAbc.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

MOVIE_FX::MOVIE_FX() = default;

MOVIE_FX::MOVIE_FX(const COM_INSTANCE& effect, float startMs) : m_effect(effect), m_start(startMs) {}

MOVIE_FX::MOVIE_FX(const MOVIE_FX& other) = default;

// The cue binding is left out of the copy on purpose: this track keeps its own slot, and WriteCue
// then puts the copied start and started byte into it.
MOVIE_FX& MOVIE_FX::operator=(const MOVIE_FX& other) {
  if (this == &other) return *this;
  m_effect = other.m_effect;
  m_start = other.m_start;
  m_started = other.m_started;
  WriteCue();
  return *this;
}

MOVIE_FX::~MOVIE_FX() = default;

FX_ABC* MOVIE_FX::GetEffectObject() const { return FX_ABC::From(m_effect); }

int32_t MOVIE_FX::GetKind() const {
  const FX_ABC* effect = GetEffectObject();
  return effect != nullptr ? effect->GetKind() : -1;
}

void MOVIE_FX::Start(const COM_INSTANCE& camera, const COM_INSTANCE& viewport, float startPosition) {
  // The byte is set before the effect is looked up, so a track without an effect also counts as
  // started and is not tried again.
  SetStarted(true);
  FX_ABC* effect = GetEffectObject();
  if (effect == nullptr) return;
  const float offset = std::max(0.0f, startPosition - m_start);
  // With m_start 1000 and a duration of 500, position 1200 starts the effect 200 ms in, position
  // 900 starts it with offset 0, and position 1500 starts nothing.
  if (startPosition < m_start + effect->GetDuration()) effect->Start(camera, viewport, offset);
}

void MOVIE_FX::Stop() {
  SetStarted(false);
  if (FX_ABC* effect = GetEffectObject()) effect->Stop();
}

void MOVIE_FX::Pause() {
  if (FX_ABC* effect = GetEffectObject()) effect->Pause();
}

void MOVIE_FX::Resume() {
  if (FX_ABC* effect = GetEffectObject()) effect->Resume();
}

// Unlike Stop, this leaves the started byte and the cue as they are.
void MOVIE_FX::Revert() {
  if (FX_ABC* effect = GetEffectObject()) effect->Revert();
}

bool MOVIE_FX::IsFinished() const {
  FX_ABC* effect = GetEffectObject();
  return effect == nullptr || effect->IsFinished();
}

float MOVIE_FX::GetDuration() const {
  FX_ABC* effect = GetEffectObject();
  return effect != nullptr ? effect->GetDuration() : 0.0f;
}

float MOVIE_FX::GetEndTime() const { return m_start + GetDuration(); }

void MOVIE_FX::Prepare(int32_t readPriority) {
  if (FX_ABC* effect = GetEffectObject()) effect->Prepare(readPriority);
}

void MOVIE_FX::OnMovieUnload() {
  if (FX_ABC* effect = GetEffectObject()) effect->OnMovieUnload();
}

void MOVIE_FX::AddDependencies(KCOM::COMMUNICATOR_CONTAINER* movie) {
  if (FX_ABC* effect = GetEffectObject()) effect->AddDependencies(movie);
}

void MOVIE_FX::InstanciateReferences() { InstanciateIfPacked(m_effect); }

void MOVIE_FX::ReleaseReferences() { m_effect.Clear(); }

void MOVIE_FX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOVIE_FX>;
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<MOVIE_FX, &MOVIE_FX::m_effect>(EFFECT_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_FX::m_start>(START_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_FX::m_started>(STARTED_OFFSET));
}

const KCORE::IMAGE_LAYOUT& MOVIE_FX::ImageLayout() {
  // Built on the first call and shared afterwards; the returned reference stays valid for the rest
  // of the program.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, IMAGE_SIZE, "MOVIE_FX");
    BuildImageLayout(l);
    return l;
  }();
  return layout;
}

}  // namespace VYN::SINT
