// The movie's class registration: chunk readers and script methods 16 to 49.
#include <utility>

#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/Movie/Timecode.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Each row holds a method number, its argument letters and its result letter, '-' for none. The
// letters must agree with what CallMethod reads, in the same order: r is read by Object, b by
// Bool, f by Float, i by Int and s by Text. The add-event row "rfr" is thus read as entity, start
// and action.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE MOVIE_METHODS[] = {
    {16, "rb", '-'}, {17, "", '-'},    {18, "", '-'},   {19, "", '-'},  {20, "", '-'},  {21, "rfr", '-'},
    {22, "iss", '-'}, {23, "ss", 'b'}, {24, "", '-'},   {25, "b", '-'}, {26, "", 'b'},  {27, "", 'b'},
    {28, "", 'f'},   {29, "", 's'},    {30, "b", '-'},  {31, "b", '-'}, {32, "s", '-'}, {33, "rbss", '-'},
    {34, "", '-'},   {35, "iii", '-'}, {36, "i", '-'},  {37, "", 'b'},  {38, "", 'b'},  {39, "f", '-'},
    {40, "f", '-'},  {41, "i", 'r'},   {42, "", 'i'},   {43, "f", '-'}, {44, "", 'f'},  {45, "", '-'},
    {46, "", '-'},   {47, "", 'i'},    {48, "", '-'},   {49, "", 'i'},
};

constexpr int32_t kMovieFirstMethod = MOVIE::METHOD_PLAY;
// The range must be without gaps, because AddMovieMethods registers each number in it. For 16 to
// 49 this gives 49 - 16 + 1 = 34 methods, one for each row of the table above.
constexpr int32_t kMovieMethodCount = MOVIE::METHOD_GET_PLAYING_MOVIE_COUNT - MOVIE::METHOD_PLAY + 1;

// These methods act on all movies or on shared counters and need no movie object. A number added
// here needs a case in CallStaticMovieMethod as well; without one the call ends in the default and
// does nothing.
bool IsStaticMovieMethod(int32_t number) {
  return number == MOVIE::METHOD_STOP_ALL_MOVIES || number == MOVIE::METHOD_FINISH_ALL_MOVIES ||
         number == MOVIE::METHOD_GET_UNANSWERED_STICK_PROMPT_COUNT ||
         number == MOVIE::METHOD_RESET_STICK_PROMPT_COUNTERS || number == MOVIE::METHOD_GET_PLAYING_MOVIE_COUNT;
}

void CallStaticMovieMethod(int32_t number, void* result) {
  switch (number) {
    case MOVIE::METHOD_STOP_ALL_MOVIES: StopAllMovies(); return;
    case MOVIE::METHOD_FINISH_ALL_MOVIES: FinishAllMovies(); return;
    case MOVIE::METHOD_GET_UNANSWERED_STICK_PROMPT_COUNT:
      // The count is the prompts started less those matched, so 5 started and 3 matched give 2.
      // While the switch is on, the answer is 0 whatever the counters hold.
      KSERV::StoreResult<int32_t>(result, MOVIE::GetStickPromptCountSwitch()
                                              ? 0
                                              : GetStickInputStarted() - GetStickInputMatched());
      return;
    case MOVIE::METHOD_RESET_STICK_PROMPT_COUNTERS: ResetStickInputCounters(); return;
    case MOVIE::METHOD_GET_PLAYING_MOVIE_COUNT: KSERV::StoreResult<int32_t>(result, GetPlayingMovieCount()); return;
    default: return;
  }
}

// The registered callback receives no method number, so one function is made for each number and
// carries it as N. Static methods are told apart first and never look at self; the others go
// through the registration's call on the object.
template <int32_t N>
int32_t MovieMethod(void* self, void* result, void* arguments) {
  if (IsStaticMovieMethod(N)) {
    CallStaticMovieMethod(N, result);
    return 0;
  }
  return KCOM::CLASS_REGISTRATION::Method<MOVIE, N>(self, result, arguments);
}

// Only a method that returns an object or a text has a result class; null stands for plain values
// and for no result.
KCOM::CLASS_DESCRIPTOR* MovieResultClass(int32_t number) {
  if (number == MOVIE::METHOD_GET_DURATION_TEXT) return GetStringType();
  if (number == MOVIE::METHOD_GET_SHOT) return KCOM::COMMUNICATOR::GetClassDescriptor();
  return nullptr;
}

// The sequence counts from 0, so N = 0 registers METHOD_PLAY, and the comma fold adds the methods
// in rising order.
template <int32_t... N>
void AddMovieMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, kMovieFirstMethod + N, &MovieMethod<kMovieFirstMethod + N>,
                          MovieResultClass(kMovieFirstMethod + N)),
   ...);
}

// Builds the movie in storage the caller provides, so nothing is allocated here; the argument
// pointer is the handle of the new object.
int32_t ConstructMovie(void* self, void*, void* arguments) {
  new (self) MOVIE(static_cast<COM_HANDLE*>(arguments));
  return 0;
}

}  // namespace

// The methods have to be added before their descriptors are looked up to be flagged, since a
// descriptor not found is skipped without a message.
void InitMovieClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructMovie, &KCOM::CLASS_REGISTRATION::Destruct<MOVIE>);
  AddMovieMethods(descriptor, std::make_integer_sequence<int32_t, kMovieMethodCount>());
  // The top's method is an event a script class gives its body to.
  if (METHOD_DESCRIPTOR* method = descriptor->GetOwnMethodDescriptor(MOVIE::METHOD_ON_TOP)) method->SetFlag800(true);
  // Two script events with empty native bodies, marked as such.
  for (const int32_t number : {MOVIE::METHOD_EVENT_33, MOVIE::METHOD_EVENT_35})
    if (METHOD_DESCRIPTOR* method = descriptor->GetOwnMethodDescriptor(number)) method->SetRight8(true);
  // One reader is registered for each tag and version, so data written in an earlier version still
  // finds its own reader. A new version needs a new line here, not a change to the reader of an
  // old one.
  descriptor->AddChunkReader("MOV_ENT", 1, &MOVIE::ReadEntitiesV1);
  descriptor->AddChunkReader("MOV_ENT", 2, &MOVIE::ReadEntitiesV2);
  descriptor->AddChunkReader("MOV_ENT", 3, &MOVIE::ReadEntitiesV3);
  descriptor->AddChunkReader("MOV_ENT", 4, &MOVIE::ReadEntitiesV4);
  descriptor->AddChunkReader("MOV_EVT", 1, &MOVIE::ReadEventsV1);
  descriptor->AddChunkReader("MOV_EVT", 2, &MOVIE::ReadEventsV2);
  descriptor->AddChunkReader("MOV_TOP", 1, &MOVIE::ReadTopsV1);
  descriptor->AddChunkReader("MOV_FX", 1, &MOVIE::ReadEffectsV1);
  descriptor->AddChunkReader("MOV_GUID", 1, &MOVIE::ReadGuidV1);
  descriptor->AddChunkReader("MOV_MISC", 1, &MOVIE::ReadMiscV1);
  descriptor->AddChunkReader("MOV_MISC", 2, &MOVIE::ReadMiscV2);
}

const KSERV::SCRIPT_METHOD_SIGNATURE* MOVIE::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(MOVIE_METHODS) / sizeof(MOVIE_METHODS[0]));
  return MOVIE_METHODS;
}

// Runs the method of this number on the movie. The reader moves forward with each argument taken,
// so the calls on it must follow the signature's order. Results are written through the Store
// functions, and methods without a result leave the result pointer alone.
void MOVIE::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_PLAY: {
      // The viewport is taken in a statement of its own because C++ does not fix the order in
      // which the arguments of one call are evaluated; read inside the Play call, the two could be
      // swapped.
      const COM_INSTANCE viewport = in.Object();
      Play(viewport, in.Bool());
      return;
    }
    case METHOD_STOP: Stop(); return;
    case METHOD_PAUSE: Pause(); return;
    case METHOD_RESUME: Resume(); return;
    case METHOD_REWIND: Rewind(); return;
    case METHOD_ADD_EVENT: {
      // Three separate statements keep the order entity, start, action.
      const COM_INSTANCE entity = in.Object();
      const float start = in.Float();
      const COM_INSTANCE action = in.Object();
      // The event is added with the identity that the playable object itself reports, so the
      // entity must resolve here. An empty reference or an object of another class leaves playable
      // null, and the movie is not changed.
      const MOVIE_PLAYABLE_ABC* playable = nullptr;
      if (COM_HANDLE* handle = entity.GetHandle())
        playable = KCOM::OfClass<MOVIE_PLAYABLE_ABC>(handle->GetCommunicator(0));
      if (playable == nullptr) {
        LogWarning("MOVIE %d, method %d : the entity is no playable object; no event added", LogId(), number);
        return;
      }
      AddEvent(entity, playable->GetMovieIdentity(), start, action);
      return;
    }
    case METHOD_PRELOAD_WITH_LANGUAGES: PreloadEvents(in.Int(), 0); return;
    case METHOD_IS_PRELOADED: {
      // The text language comes first and the voice language second, as IsPreloaded expects them.
      const VYN_STRING text = in.Text();
      const VYN_STRING voice = in.Text();
      KSERV::StoreBoolResult(result, IsPreloaded(text, voice));
      return;
    }
    case METHOD_RELEASE_SOUND_PRELOADS: ReleaseSoundPreloads(); return;
    case METHOD_SET_SHOW_TIMECODE: SetShowTimecode(in.Bool()); return;
    case METHOD_IS_TIMECODE_SHOWN: KSERV::StoreBoolResult(result, IsTimecodeShown()); return;
    case METHOD_IS_PLAYING: KSERV::StoreBoolResult(result, IsPlaying()); return;
    case METHOD_GET_DURATION: KSERV::StoreResult<float>(result, ComputeDuration()); return;
    case METHOD_GET_DURATION_TEXT: KSERV::StoreTextResult(result, FormatTimecode(m_duration)); return;
    case METHOD_SET_RESET_CAMERA_BEHAVIOUR: SetResetCameraBehaviour(in.Bool()); return;
    case METHOD_SET_CAMERA_FREE_BEHAVIOUR: SetCameraFreeBehaviour(in.Bool()); return;
    case METHOD_ON_TOP: LogWarning("[WARNING] : "); return;
    case METHOD_EVENT_33:
    case METHOD_EVENT_35: return;
    case METHOD_PRELOAD: PreloadEvents(in.Int(), 0); return;
    case METHOD_IS_PAUSED: KSERV::StoreBoolResult(result, IsPaused()); return;
    case METHOD_HAS_SHOT_TRACK: KSERV::StoreBoolResult(result, HasShotTrack()); return;
    case METHOD_SET_START_POSITION: m_startPosition = in.Float(); return;
    case METHOD_SET_STOP_TIME: m_stopTime = in.Float(); return;
    case METHOD_GET_SHOT: {
      // The local reference holds the shot until the result has been stored.
      const COM_INSTANCE shot = GetShot(in.Int());
      KSERV::StoreReferenceResult(result, shot);
      return;
    }
    case METHOD_GET_SHOT_COUNT: KSERV::StoreResult<int32_t>(result, GetShotCount()); return;
    case METHOD_SET_PRELOAD_WINDOW: m_preloadWindow = in.Float(); return;
    case METHOD_GET_PRELOAD_WINDOW: KSERV::StoreResult<float>(result, m_preloadWindow); return;
    case METHOD_FINISH: Finish(); return;
    default:
      // A static number that arrives through an object gives the same answer as through
      // MovieMethod; any other unknown number is ignored and leaves the result unwritten.
      if (IsStaticMovieMethod(number)) CallStaticMovieMethod(number, result);
      return;
  }
}

}  // namespace VYN::SINT
