#include "GameLayer/Sources/Movie/MovieEvent.h"

#include <algorithm>

#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

MOVIE_EVENT::MOVIE_EVENT() = default;

MOVIE_EVENT::MOVIE_EVENT(const COM_INSTANCE& entity, const COM_INSTANCE& action, float startMs)
    : m_entity(entity), m_action(action), m_start(startMs) {}

MOVIE_EVENT::MOVIE_EVENT(const MOVIE_EVENT& other) = default;

MOVIE_EVENT& MOVIE_EVENT::operator=(const MOVIE_EVENT& other) {
  if (this == &other) return *this;
  m_entity = other.m_entity;
  m_action = other.m_action;
  m_start = other.m_start;
  m_started = other.m_started;
  return *this;
}

MOVIE_EVENT::~MOVIE_EVENT() = default;

MOVIE_PLAYABLE_ABC* MOVIE_EVENT::GetPlayable() const {
  COM_HANDLE* handle = m_entity.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return dynamic_cast<MOVIE_PLAYABLE_ABC*>(handle->GetCommunicator(0));
}

ACTION_ABC* MOVIE_EVENT::GetActionObject() const {
  COM_HANDLE* handle = m_action.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return dynamic_cast<ACTION_ABC*>(handle->GetCommunicator(0));
}

bool MOVIE_EVENT::IsEntityLoaded() const {
  const COM_HANDLE* handle = m_entity.GetHandle();
  return handle != nullptr && COM_HANDLE::IsHandleAddress(handle) && handle->IsLoaded();
}

float MOVIE_EVENT::GetDuration() const { return 0.0f; }

float MOVIE_EVENT::GetEndTime() const { return m_start + GetDuration(); }

void MOVIE_EVENT::Start(const COM_INSTANCE&, const COM_INSTANCE&, float, const COM_INSTANCE&, bool) {}
void MOVIE_EVENT::Stop(bool) {}
void MOVIE_EVENT::Revert() {}
void MOVIE_EVENT::Pause() {}
void MOVIE_EVENT::Resume() {}
bool MOVIE_EVENT::Prepare(int32_t, const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&, int32_t) {
  return false;
}
void MOVIE_EVENT::ReleasePrepared(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) {}
bool MOVIE_EVENT::IsReady(const VYN_STRING&, const VYN_STRING&) const { return true; }
bool MOVIE_EVENT::IsFinished() const { return true; }
void MOVIE_EVENT::OnMovieUnload() {}
void MOVIE_EVENT::PrepareEntity(bool) {}
void MOVIE_EVENT::AttachEntityToSG(M3D::NODE*, bool) {}
void MOVIE_EVENT::DetachEntityFromSG(bool) {}
void MOVIE_EVENT::AddDependencies(KCOM::COMMUNICATOR_CONTAINER*) {}

void MOVIE_EVENT::InstanciateReferences() {
  InstanciateIfPacked(m_entity);
  InstanciateIfPacked(m_action);
}

void MOVIE_EVENT::ReleaseReferences() {
  m_entity.Clear();
  m_action.Clear();
}

void MOVIE_EVENT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOVIE_EVENT>;
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<MOVIE_EVENT, &MOVIE_EVENT::m_entity>(ENTITY_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<MOVIE_EVENT, &MOVIE_EVENT::m_action>(ACTION_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_EVENT::m_start>(START_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_EVENT::m_started>(STARTED_OFFSET));
}

const KCORE::IMAGE_LAYOUT& MOVIE_EVENT::ImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT l(0, IMAGE_SIZE, "MOVIE_EVENT");
    BuildImageLayout(l);
    return l;
  }();
  return layout;
}

}  // namespace VYN::SINT
