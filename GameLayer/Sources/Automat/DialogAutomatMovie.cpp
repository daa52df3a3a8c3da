/*
 * Ties a dialogue state to one movie, held as a counted reference that may name a movie that is
 * not loaded yet. Code that pauses, resumes, stops or queries the movie asks for it only when it
 * is loaded, so none of these operations triggers a load. SetMovie is the way in for a new movie,
 * and ReadChunk passes the one it reads from the stream through it. When the movie ends,
 * OnMovieEnded finds the state through the callback argument, a raw address, which is why the
 * state withdraws the callback before it drops its reference.
 */
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"

#include <new>
#include <utility>

#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/Automat/DialogAutomatEvent.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Row 17 is METHOD_GET_MOVIE, answered by CallMethod in this class; a call with number 16 goes on
// to AUTOMAT_STATE.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE DIALOG_AUTOMAT_MOVIE_METHODS[] = {
    {16, "", 's'},
    {17, "", 'r'},
};

// Declared ahead because the descriptor below takes its address, while its body needs the
// descriptor as a template argument.
void InitDialogAutomatMovieClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_dialogAutomatMovieDescriptor(VYN_STRING(""), DIALOG_AUTOMAT_MOVIE::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(DIALOG_AUTOMAT_MOVIE)),
                                                             &InitDialogAutomatMovieClass, VYN_STRING(""),
                                                             AUTOMAT_STATE::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_dialogAutomatMovieImage(KCORE::IMAGE_FAMILY_CLASS,
                                                               DIALOG_AUTOMAT_MOVIE::CLASS_ID,
                                                               DIALOG_AUTOMAT_MOVIE::IMAGE_SIZE, "DIALOG_AUTOMAT_MOVIE",
                                                               &DIALOG_AUTOMAT_MOVIE::BuildImageLayout);

// The object a reference names when it is loaded (never loads).
KCOM::COMMUNICATOR* LoadedDialogStateObjectOf(const COM_INSTANCE& reference) {
  // The handle field can hold a packed id instead of a pointer, so the address test must come
  // before IsLoaded dereferences it. IsLoaded in turn comes before GetCommunicator, which would
  // load the object.
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle) || !handle->IsLoaded()) return nullptr;
  return handle->GetCommunicator(0);
}

void InitDialogAutomatMovieClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<DIALOG_AUTOMAT_MOVIE, &s_dialogAutomatMovieDescriptor>(descriptor);
  KSERV::AddScriptMethod(descriptor, DIALOG_AUTOMAT_MOVIE::METHOD_GET_MOVIE,
                         &KCOM::CLASS_REGISTRATION::Method<DIALOG_AUTOMAT_MOVIE, DIALOG_AUTOMAT_MOVIE::METHOD_GET_MOVIE>,
                         MOVIE::GetClassDescriptor());
  // The sequence names the versions of the chunk that get a reader, here 1 alone.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<DIALOG_AUTOMAT_MOVIE>(descriptor, "DAM",
                                                                  std::integer_sequence<int32_t, 1>());
}

}  // namespace

DIALOG_AUTOMAT_MOVIE::DIALOG_AUTOMAT_MOVIE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : AUTOMAT_STATE(descriptor, handle) {}

DIALOG_AUTOMAT_MOVIE::~DIALOG_AUTOMAT_MOVIE() {
  // Stop and the callback's withdrawal both find the movie through m_movie, so the reference is
  // cleared last.
  if (MOVIE* movie = GetLoadedMovie()) movie->Stop();
  TakeBackEndCallback();
  m_movie.Clear();
}

DIALOG_AUTOMAT_MOVIE& DIALOG_AUTOMAT_MOVIE::operator=(const DIALOG_AUTOMAT_MOVIE& other) {
  if (this == &other) return *this;
  AUTOMAT_STATE::operator=(other);
  m_movie = other.m_movie;
  return *this;
}

KCOM::COMMUNICATOR_DESCRIPTOR* DIALOG_AUTOMAT_MOVIE::GetClassDescriptor() { return &s_dialogAutomatMovieDescriptor; }

DIALOG_AUTOMAT_MOVIE* DIALOG_AUTOMAT_MOVIE::FromLoaded(const COM_INSTANCE& reference) {
  return KCOM::OfClass<DIALOG_AUTOMAT_MOVIE>(LoadedDialogStateObjectOf(reference));
}

DIALOG_AUTOMAT_MOVIE* DIALOG_AUTOMAT_MOVIE::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<DIALOG_AUTOMAT_MOVIE>(handle->GetCommunicator(0));
}

void DIALOG_AUTOMAT_MOVIE::InstanciateReferences(int32_t value) {
  InstanciateIfPacked(m_movie);
  AUTOMAT_STATE::InstanciateReferences(value);
}

void DIALOG_AUTOMAT_MOVIE::ReleaseReferences() {
  // Needs m_movie still set; after Clear the movie could no longer be found and would keep the
  // address of this state.
  TakeBackEndCallback();
  m_movie.Clear();
  AUTOMAT_STATE::ReleaseReferences();
}

MOVIE* DIALOG_AUTOMAT_MOVIE::GetMovieObject() const { return MOVIE::From(m_movie); }

MOVIE* DIALOG_AUTOMAT_MOVIE::GetLoadedMovie() const { return KCOM::OfClass<MOVIE>(LoadedDialogStateObjectOf(m_movie)); }

bool DIALOG_AUTOMAT_MOVIE::IsMoviePlaying() const {
  const MOVIE* movie = GetLoadedMovie();
  return movie != nullptr && movie->IsRunning();
}

DIALOG_AUTOMAT_EVENT* DIALOG_AUTOMAT_MOVIE::GetDialogEvent(int32_t i) const {
  return DIALOG_AUTOMAT_EVENT::From(GetEvent(i));
}

void DIALOG_AUTOMAT_MOVIE::SetMovie(const COM_INSTANCE& movie) {
  // Acts on the outgoing movie, so it has to run before m_movie is overwritten.
  TakeBackEndCallback();
  m_movie = movie;
  // A movie not loaded yet is marked by its own data.
  if (MOVIE* object = GetLoadedMovie()) object->SetDialogAutomatMovie(true);
}

void DIALOG_AUTOMAT_MOVIE::TakeBackEndCallback() {
  MOVIE* movie = GetLoadedMovie();
  // Both the function and the argument must match: a movie whose callback was set by other code,
  // or for another state, keeps it.
  if (movie != nullptr && movie->GetEndCallback() == &DIALOG_AUTOMAT_MOVIE::OnMovieEnded &&
      movie->GetEndArgument() == reinterpret_cast<uintptr_t>(this))
    movie->SetEndCallback(nullptr, 0);
}

void DIALOG_AUTOMAT_MOVIE::PauseState() {
  if (MOVIE* movie = GetLoadedMovie()) movie->Pause();
  // By index: an event's pause may reach script code.
  for (int32_t i = 0; i < GetEventCount(); ++i)
    if (AUTOMAT_EVENT_ABC* event = GetEventObject(i)) event->Pause();
}

void DIALOG_AUTOMAT_MOVIE::ResumeState() {
  if (MOVIE* movie = GetLoadedMovie()) movie->Resume();
  // The count is read again on each pass, so a list that shrinks during a Resume is not walked
  // past its end.
  for (int32_t i = 0; i < GetEventCount(); ++i)
    if (AUTOMAT_EVENT_ABC* event = GetEventObject(i)) event->Resume();
}

void DIALOG_AUTOMAT_MOVIE::StopMovieAndEvents() {
  if (MOVIE* movie = GetLoadedMovie()) {
    // The stop may run script events: the movie is found again after it.
    movie->Stop();
    // A null here means the stop left no loaded movie, and there is nothing to release.
    if (MOVIE* still = GetLoadedMovie()) still->ReleaseDialogPreloads();
  }
  // Entries of another class come back null from GetDialogEvent and are skipped, whereas pausing
  // and resuming go through GetEventObject and reach them too.
  for (int32_t i = 0; i < GetEventCount(); ++i)
    if (DIALOG_AUTOMAT_EVENT* event = GetDialogEvent(i)) event->Deactivate();
}

void DIALOG_AUTOMAT_MOVIE::OnMovieEnded(uintptr_t state) {
  auto* self = reinterpret_cast<DIALOG_AUTOMAT_MOVIE*>(state);
  if (self == nullptr) return;
  // Entries before the first end-of-movie event fail the class test and are passed over; with none
  // in the list the call does nothing.
  for (int32_t i = 0; i < self->GetEventCount(); ++i) {
    if (auto* ending = KCOM::OfClass<DIALOG_AUTOMAT_EVENT_END_MOVIE>(self->GetEventObject(i))) {
      ending->MarkEnded();
      return;
    }
  }
}

void DIALOG_AUTOMAT_MOVIE::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const AUTOMAT_CHUNK_PLACE place{"DIALOG_AUTOMAT_MOVIE", LogId(), "DAM", version};
  COM_INSTANCE movie;
  // Any other read result leaves the current movie and its callback untouched.
  if (ReadAutomatEmbedded(stream, MOVIE::CLASS_ID, movie, place) == EMBEDDED_READ::MADE) SetMovie(movie);
}

void DIALOG_AUTOMAT_MOVIE::CallMethod(int32_t number, const void* arguments, void* result) {
  if (number != METHOD_GET_MOVIE) {
    AUTOMAT_STATE::CallMethod(number, arguments, result);
    return;
  }
  // The result is a new counted reference the caller releases.
  KSERV::StoreReferenceResult(result, m_movie);
}

void DIALOG_AUTOMAT_MOVIE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  AUTOMAT_STATE::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<DIALOG_AUTOMAT_MOVIE, &DIALOG_AUTOMAT_MOVIE::m_movie>(
      MOVIE_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* DIALOG_AUTOMAT_MOVIE::GetMethodSignatures(int32_t& count) {
  // Two rows give 2; the count follows the table when a row is added.
  count = static_cast<int32_t>(sizeof(DIALOG_AUTOMAT_MOVIE_METHODS) / sizeof(DIALOG_AUTOMAT_MOVIE_METHODS[0]));
  return DIALOG_AUTOMAT_MOVIE_METHODS;
}

}  // namespace VYN::SINT
