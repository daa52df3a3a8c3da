/*
 * Matches the player's button releases, right-stick moves and mouse drags against a list of
 * tracks, and lets scripts fill that list and poll the outcome. ReadChunk and AddTrack fill
 * m_tracks, SampleStick rebuilds m_samples from one snapshot, and FindTrackForInput compares the
 * two, so SampleStick has to run first. Script calls arrive through SequenceMethod and go on to
 * CallMethod, except the static method 33. Here Start alone sets the state, to running; later
 * values come from derived classes or SetSequenceState, and GetResult translates them for scripts.
 */
#include "GameLayer/Sources/Sequence/JoypadSequence.h"

#include <algorithm>
#include <new>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/Sequence/JoypadSequenceChunks.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCore/Sources/Math/Vector2.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while its body needs the method
// and chunk templates defined further down.
void InitJoypadSequenceClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_joypadSequenceDescriptor(
    VYN_STRING(""), JOYPAD_SEQUENCE_ACTION_ABC::CLASS_ID, nullptr,
    static_cast<int32_t>(sizeof(JOYPAD_SEQUENCE_ACTION_ABC)), &InitJoypadSequenceClass, VYN_STRING(""),
    USER_ACTION_ABC::GetClassDescriptor());

// The mouse path of the gesture in progress, shared by every sequence.
float s_mouseDeltaX = 0.0f;
// Raw sums of mouse movement, kept unclamped. Only the stick position derived from them is
// clamped, so a drag far past the rim has to come back by the same distance before the stick
// leaves the rim.
float s_mouseDeltaY = 0.0f;

// Method number, argument letters, result letter. The letters have to agree with what CallMethod
// reads and stores: f a float, i an int, r a reference, b a bool, '-' no result. The 13 rows also
// have to agree with the METHOD enum and the count given to AddSequenceMethods.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SEQUENCE_METHODS[] = {
    {21, "f", '-'}, {22, "r", 'i'}, {23, "", 'i'}, {24, "", 'b'},  {25, "", 'b'}, {26, "", 'b'}, {27, "", '-'},
    {28, "ii", 'r'}, {29, "", '-'}, {30, "", 'i'}, {31, "i", 'i'}, {32, "", '-'}, {33, "ff", '-'},
};

// Abstract: method 0 makes nothing.
int32_t ConstructSequence(void*, void*, void*) { return 0; }

int32_t DestructSequence(void* self, void*, void*) {
  // The pointer is taken as a COMMUNICATOR first, so that the second cast can adjust it to the
  // derived object. The destructor is virtual, so a derived sequence is destroyed whole; the
  // memory itself is not released here.
  static_cast<JOYPAD_SEQUENCE_ACTION_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~JOYPAD_SEQUENCE_ACTION_ABC();
  return 0;
}

// The version is a template argument because a chunk reader receives just the stream and the
// instance; each version thus needs a function of its own.
template <int32_t V>
void ReadSequenceChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* sequence = KCOM::OfClass<JOYPAD_SEQUENCE_ACTION_ABC>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    sequence->ReadChunk(*stream, V);
}

// One function is made for each method number, since the callback is not told which method was
// called.
template <int32_t N>
int32_t SequenceMethod(void* self, void* result, void* arguments) {
  if constexpr (N == JOYPAD_SEQUENCE_ACTION_ABC::METHOD_SET_MOUSE_SENSITIVITY) {
    // Static: no object needed.
    KSERV::ARGUMENT_READER in(arguments);
    // Read in two statements to fix the order, x before y; two reads inside one argument list
    // could run in either order.
    const float x = in.Float();
    const float y = in.Float();
    // Written as negated comparisons so that NaN is refused along with 0 and negative values.
    if (!(x > 0.0f) || !(y > 0.0f)) {
      LogWarning("JOYPAD_SEQUENCE_ACTION_ABC, method 33 : mouse sensitivities (%f, %f) refused; they must be above 0",
                 static_cast<double>(x), static_cast<double>(y));
      return 0;
    }
    GAME_CONFIG::Instance()->SetMouseSensitivity(x / 2.0f, y / 2.0f);
    return 0;
  } else {
    // Here self is a reference to the object, unlike in DestructSequence, which gets the object
    // itself. A null reference, or one to another class, makes the call do nothing.
    auto* reference = static_cast<COM_INSTANCE*>(self);
    if (reference == nullptr) return 0;
    if (JOYPAD_SEQUENCE_ACTION_ABC* sequence = JOYPAD_SEQUENCE_ACTION_ABC::From(*reference))
      sequence->CallMethod(N, arguments, result);
    return 0;
  }
}

// The indices 0 to 12 become methods 21 to 33. Method 28 alone passes a class descriptor, that of
// the display reference it returns.
template <int32_t... N>
void AddSequenceMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, N + 21, &SequenceMethod<N + 21>,
                          N + 21 == JOYPAD_SEQUENCE_ACTION_ABC::METHOD_GET_TRACK_KEY_DISPLAY
                              ? JOYPAD_DISPLAY_ABC::GetClassDescriptor()
                              : nullptr),
   ...);
}

void InitJoypadSequenceClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSequence, &DestructSequence);
  descriptor->SetAbstract();
  AddSequenceMethods(descriptor, std::make_integer_sequence<int32_t, 13>());
  // Has to follow AddSequenceMethods, which registers method 33. Being static, it is handled in
  // SequenceMethod without looking at self.
  if (METHOD_DESCRIPTOR* method =
          descriptor->GetOwnMethodDescriptor(JOYPAD_SEQUENCE_ACTION_ABC::METHOD_SET_MOUSE_SENSITIVITY))
    method->SetStatic(true);
  descriptor->AddChunkReader("JP_SQ_ACT", 1, &ReadSequenceChunk<1>);
  descriptor->AddChunkReader("JP_SQ_ACT", 2, &ReadSequenceChunk<2>);
}

// Bytes of a version's head and the least an embedded track takes.
constexpr int32_t SEQUENCE_CHUNK_HEAD_BYTES = 8;
constexpr int32_t EMBEDDED_TRACK_BYTES = 4;

}  // namespace

JOYPAD_SEQUENCE_ACTION_ABC::JOYPAD_SEQUENCE_ACTION_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : USER_ACTION_ABC(descriptor, handle) {}

JOYPAD_SEQUENCE_ACTION_ABC::~JOYPAD_SEQUENCE_ACTION_ABC() {
  m_tracks.clear();
  m_samples.clear();
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* JOYPAD_SEQUENCE_ACTION_ABC::GetClassDescriptor() {
  return &s_joypadSequenceDescriptor;
}

JOYPAD_SEQUENCE_ACTION_ABC* JOYPAD_SEQUENCE_ACTION_ABC::From(const COM_INSTANCE& reference) {
  // The stored value is checked to be a handle address before GetCommunicator is asked for the
  // object behind it.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<JOYPAD_SEQUENCE_ACTION_ABC>(reference.GetCommunicator(0));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* JOYPAD_SEQUENCE_ACTION_ABC::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(SEQUENCE_METHODS) / sizeof(SEQUENCE_METHODS[0]));
  return SEQUENCE_METHODS;
}

// ---------------------------------------------------------------- communicator

void JOYPAD_SEQUENCE_ACTION_ABC::InstanciateReferences(int32_t) {
  // In place of the user action's: the same references, the paused bit
  // left as it is.
  COMMUNICATOR_CONTAINER::InstanciateReferences();
  // Needed here because the call above bypasses USER_ACTION_ABC's version, which would otherwise
  // handle the event processor.
  m_eventProcessor.InstanciateFromPackedID();
  for (COM_INSTANCE& track : m_tracks) track.InstanciateFromPackedID();
}

void JOYPAD_SEQUENCE_ACTION_ABC::ReleaseReferences() {
  // The entries become null but stay in the list, so GetTrackCount is unchanged, unlike after
  // ClearTracks.
  for (COM_INSTANCE& track : m_tracks) track.Clear();
  USER_ACTION_ABC::ReleaseReferences();
}

// ---------------------------------------------------------------- user action

void JOYPAD_SEQUENCE_ACTION_ABC::Start() {
  // Reset is virtual and may change the state, so it runs before the running state is set; the
  // other way round an override could undo it.
  Reset();
  m_sequenceState = SEQUENCE_RUNNING;
  m_mouseButtonHeld = 0;
  // Starting from the real stick position keeps a stick that is already pushed from looking like a
  // fresh move in the first samples. Without a snapshot the previous position stays.
  if (const COM_INSTANCE* snapshot = GetJoypadSnapshot(); snapshot != nullptr && !snapshot->IsNull()) {
    if (const JOYPAD_STATE* joypad = JOYPAD_STATE::From(*snapshot)) {
      m_stickX = joypad->GetRightX();
      m_stickY = joypad->GetRightY();
    }
  }
  // Comes last so that the action is listed with its state and stick position already set.
  USER_ACTION_ABC::Start();
}

void JOYPAD_SEQUENCE_ACTION_ABC::Stop() {
  // Reset does nothing in this class, so what happens to m_sequenceState on a stop is up to the
  // derived class's override.
  Reset();
  COM_HANDLE* handle = GetHandle();
  if (handle != nullptr && handle->IsDatabankObject() && LOADINGS_RECORDER::IsRecording())
    LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::STOP_USE, &handle->GetComId());
}

void JOYPAD_SEQUENCE_ACTION_ABC::PrepareDisplays() {
  USER_ACTION_ABC::PrepareDisplays();
  // A copy: attaching loads displays, and the list must stay as it was for
  // the walk.
  const std::vector<COM_INSTANCE> tracks = m_tracks;
  for (const COM_INSTANCE& track : tracks)
    if (JOYPAD_TRACK* object = JOYPAD_TRACK::From(track)) object->AttachDisplays(this);
}

// ---------------------------------------------------------------- validity, result

bool JOYPAD_SEQUENCE_ACTION_ABC::IsValid(VYN_STRING&) {
  if (m_tracks.empty()) return false;
  // Both ends are allowed and NaN fails. The range is wider than the one script method 21 accepts,
  // and it also covers radii that ReadChunk or SetDeadZoneRadius stored unchecked.
  if (!(m_deadZoneRadius >= 0.0f && m_deadZoneRadius <= 100.0f)) return false;
  // Walks a copy because CanAcceptTrack is virtual and not const: an override could change
  // m_tracks during the loop.
  const std::vector<COM_INSTANCE> tracks = m_tracks;
  for (const COM_INSTANCE& track : tracks) {
    JOYPAD_TRACK* object = JOYPAD_TRACK::From(track);
    if (object == nullptr || !object->IsReady() || !CanAcceptTrack(&track)) return false;
  }
  return true;
}

bool JOYPAD_SEQUENCE_ACTION_ABC::CanAcceptTrack(const COM_INSTANCE* track) {
  JOYPAD_TRACK* object = track != nullptr ? JOYPAD_TRACK::From(*track) : nullptr;
  // An override may be stricter or looser, but AddTrack and IsValid test IsReady themselves as
  // well, so it cannot let in a track that is not ready.
  return object != nullptr && object->GetKeyCount() > 0 && object->IsReady();
}

int32_t JOYPAD_SEQUENCE_ACTION_ABC::GetResult() {
  // Bits are tested instead of comparing the whole value, so the latches do not disturb the
  // result: 0x110 fails the tests for 0x1, 0x2 and 0xC, then matches 0x10 and gives 4.
  if ((m_sequenceState & SEQUENCE_IDLE) != 0) return SEQUENCE_RESULT_IDLE;
  if ((m_sequenceState & SEQUENCE_RUNNING) != 0) return IsInputStarted() ? SEQUENCE_RESULT_RECEIVING : SEQUENCE_RESULT_WAITING;
  if ((m_sequenceState & (SEQUENCE_SUCCEEDING | SEQUENCE_FAILING)) != 0) return SEQUENCE_RESULT_RECEIVING;
  if ((m_sequenceState & SEQUENCE_COMPLETED) != 0) return SEQUENCE_RESULT_COMPLETED;
  if ((m_sequenceState & SEQUENCE_FAILED) != 0) return SEQUENCE_RESULT_FAILED;
  return SEQUENCE_RESULT_IDLE;
}

// ---------------------------------------------------------------- tracks

JOYPAD_TRACK* JOYPAD_SEQUENCE_ACTION_ABC::GetTrack(int32_t index) const {
  if (index < 0 || index >= GetTrackCount()) {
    LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d : track %d is outside its %d tracks", LogId(), index, GetTrackCount());
    return nullptr;
  }
  return JOYPAD_TRACK::From(m_tracks[static_cast<size_t>(index)]);
}

COM_INSTANCE JOYPAD_SEQUENCE_ACTION_ABC::GetTrackKeyDisplay(int32_t track, int32_t key) const {
  JOYPAD_TRACK* object = GetTrack(track);
  return object != nullptr ? object->GetKeyDisplay(key) : COM_INSTANCE();
}

int32_t JOYPAD_SEQUENCE_ACTION_ABC::IndexOfTrack(const COM_INSTANCE& track) const {
  for (int32_t i = 0; i < GetTrackCount(); ++i)
    if (m_tracks[static_cast<size_t>(i)] == track) return i;
  return -1;
}

int32_t JOYPAD_SEQUENCE_ACTION_ABC::AddTrack(const COM_INSTANCE& track) {
  if (IndexOfTrack(track) >= 0) {
    LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d : AddTrack refuses a track it holds already", LogId());
    return -1;
  }
  JOYPAD_TRACK* object = JOYPAD_TRACK::From(track);
  if (object == nullptr || object->GetKeyCount() < 1 || !object->IsReady() || !CanAcceptTrack(&track)) {
    LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d : AddTrack refuses a track without keys, not ready or not accepted",
               LogId());
    return -1;
  }
  // Stored at the end, so the index returned is the old count: with two tracks listed, the new one
  // gets 2.
  m_tracks.push_back(track);
  return GetTrackCount() - 1;
}

void JOYPAD_SEQUENCE_ACTION_ABC::RemoveTrack(int32_t index) {
  // An empty list is left alone without a warning, whatever the index.
  if (m_tracks.empty()) return;
  if (index < 0 || index >= GetTrackCount()) {
    LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d : RemoveTrack (%d) is outside its %d tracks", LogId(), index,
               GetTrackCount());
    return;
  }
  // The tracks behind the removed one move down by one, so indices obtained earlier from AddTrack
  // may no longer fit: after removing 1 of 3 tracks, index 2 becomes 1.
  m_tracks.erase(m_tracks.begin() + index);
}

void JOYPAD_SEQUENCE_ACTION_ABC::CopyFrom(const JOYPAD_SEQUENCE_ACTION_ABC& other) {
  if (&other == this) return;
  // The references are copied, so both sequences name the same track objects. State, samples and
  // stick position are not taken over.
  m_tracks = other.m_tracks;
  m_deadZoneRadius = other.m_deadZoneRadius;
}

// ---------------------------------------------------------------- input

int32_t JOYPAD_SEQUENCE_ACTION_ABC::FindTrackForButton(const JOYPAD_STATE* joypad, int32_t track, int32_t key) const {
  if (joypad == nullptr) return -1;
  int32_t result = -1;
  for (int32_t e = 0; e < joypad->GetEventCount(); ++e) {
    if (joypad->GetEventKind(e) != JOYPAD_EVENT::BUTTON_RELEASED) continue;
    // Remembers that a release came, in case no later one matches. If the first release fits no
    // track and the second fits track 0, the result is 0; if neither fits, it stays -2.
    result = -2;
    const int32_t button = joypad->GetEventButton(e);
    // A given track narrows the walk to that single index. If it lies past the end, the loop body
    // never runs and a release yields -2.
    const int32_t first = track < 0 ? 0 : track;
    const int32_t last = track < 0 ? GetTrackCount() - 1 : track;
    for (int32_t t = first; t <= last && t < GetTrackCount(); ++t) {
      const JOYPAD_TRACK* object = JOYPAD_TRACK::From(m_tracks[static_cast<size_t>(t)]);
      // IsKeyIndex comes first so that GetKeyCode is asked only for a key the track has.
      if (object != nullptr && object->IsKeyIndex(key) && object->GetKeyCode(key) == button) return t;
    }
  }
  return result;
}

int32_t JOYPAD_SEQUENCE_ACTION_ABC::FindTrackForInput(const JOYPAD_STATE* joypad) const {
  const int32_t button = FindTrackForButton(joypad, -1, 0);
  // A release outranks a gesture even when it matches nothing: -2 is returned at once, and the
  // samples are examined only after -1.
  if (button == -2 || button >= 0) return button;
  // Walks neighbouring pairs, so fewer than two samples give -1. Segments are the outer loop, so
  // the earliest gesture wins over the lowest track: if segment 1 fits track 2 and segment 2 fits
  // track 0, the answer is 2.
  for (size_t i = 1; i < m_samples.size(); ++i) {
    const STICK_SAMPLE& from = m_samples[i - 1];
    const STICK_SAMPLE& to = m_samples[i];
    const GESTURE_SEGMENT type = ClassifyStickSegment(from.x, from.y, to.x, to.y, m_deadZoneRadius);
    // Skipped so that a segment without a gesture can never match a track by its key value.
    if (type == GESTURE_NONE) continue;
    for (int32_t t = 0; t < GetTrackCount(); ++t) {
      const JOYPAD_TRACK* object = JOYPAD_TRACK::From(m_tracks[static_cast<size_t>(t)]);
      if (object != nullptr && object->GetKeyCount() > 0 && object->GetKeyValue(0) == type) return t;
    }
  }
  return -1;
}

bool JOYPAD_SEQUENCE_ACTION_ABC::SampleStick(const JOYPAD_STATE* joypad, const MOUSE_STATE* mouse) {
  m_samples.clear();
  // Carries the last position over from the previous call. Without it a frame with a single mouse
  // movement would hold one sample and FindTrackForInput would have no pair to classify.
  m_samples.push_back({m_stickX, m_stickY});
  if (IsMouseInputMode()) {
    if (mouse == nullptr) return true;
    for (int32_t e = 0; e < mouse->GetEventCount(); ++e) {
      const int32_t kind = mouse->GetEventKind(e);
      // While a gameplay steers with the mouse, a press falls to the movement branch below, where
      // it is dropped unless the button is already held.
      if (kind == MOUSE_EVENT::LEFT_DOWN && !IsMouseSteering()) {
        s_mouseDeltaX = 0.0f;
        s_mouseDeltaY = 0.0f;
        m_mouseButtonHeld = 1;
        // Samples taken before the press are discarded, so that no segment joins the old stick
        // position to the new gesture's centre.
        m_samples.clear();
        m_samples.push_back({0.0f, 0.0f});
        m_stickX = 0.0f;
        m_stickY = 0.0f;
      } else if (kind == MOUSE_EVENT::LEFT_UP) {
        m_mouseButtonHeld = 0;
        // The walk ends here. False lets the caller tell a release from a quiet frame, which
        // returns true, and the empty list leaves no segment to match.
        m_samples.clear();
        return false;
      } else if (kind == MOUSE_EVENT::MOVEMENT || kind == MOUSE_EVENT::LEFT_DOWN) {
        if (m_mouseButtonHeld == 0) continue;
        s_mouseDeltaX += static_cast<float>(mouse->GetEventDeltaX(e));
        s_mouseDeltaY += static_cast<float>(mouse->GetEventDeltaY(e));
        // The whole sum is converted, not the single event, so each sample is a position:
        // movements of 10 and then 5 are converted as 10 and 15.
        VECTOR2 stick(MouseToStickX(s_mouseDeltaX), MouseToStickY(s_mouseDeltaY));
        ClampToStickDisc(stick);
        m_stickX = stick.x;
        m_stickY = stick.y;
        m_samples.push_back({m_stickX, m_stickY});
      }
    }
    return true;
  }
  if (joypad == nullptr) return true;
  const int32_t count = joypad->GetEventCount();
  for (int32_t e = 0; e < count; ++e) {
    const uint8_t kind = joypad->GetEventKind(e);
    if (kind != JOYPAD_EVENT::RIGHT_X && kind != JOYPAD_EVENT::RIGHT_Y) continue;
    const float x = joypad->GetEventRightX(e);
    float y = joypad->GetEventRightY(e);
    // The pair is merged so that a diagonal move is not seen as two steps along the axes: from (0,
    // 0), x 60 followed by y 30 is one move to (60, 30), not a stop at (60, 0) first. The extra
    // increment consumes the y event; a y event followed by an x event stays two moves.
    if (kind == JOYPAD_EVENT::RIGHT_X && e + 1 < count && joypad->GetEventKind(e + 1) == JOYPAD_EVENT::RIGHT_Y) {
      y = joypad->GetEventRightY(e + 1);
      ++e;
    }
    // Has to be computed before the stored position is overwritten. A move from (0, 0) to (80, 40)
    // appends (40, 20) and then (80, 40), giving two segments to classify.
    m_samples.push_back({(m_stickX + x) * 0.5f, (m_stickY + y) * 0.5f});
    m_stickX = x;
    m_stickY = y;
    m_samples.push_back({x, y});
  }
  return true;
}

void JOYPAD_SEQUENCE_ACTION_ABC::GetMouseAccumulators(float& dx, float& dy) {
  // These are the raw sums, before conversion to stick units and clamping. They keep their last
  // values after a release, until the next gesture starts.
  dx = s_mouseDeltaX;
  dy = s_mouseDeltaY;
}

// ---------------------------------------------------------------- script

void JOYPAD_SEQUENCE_ACTION_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  // Each read moves on to the next argument, so reads have to follow the order in the signature
  // table.
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_DEAD_ZONE_RADIUS: {
      const float radius = in.Float();
      // Both limits are excluded, and NaN fails the test too; a refused value leaves the previous
      // radius in place.
      if (radius > 0.0f && radius < 50.0f) {
        m_deadZoneRadius = radius;
      } else {
        LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d, method 21 : dead-zone radius %f refused (0 < r < 50)", LogId(),
                   static_cast<double>(radius));
      }
      return;
    }
    case METHOD_ADD_TRACK: {
      const uint32_t word = in.Word();
      COM_HANDLE* handle = KSERV::ARGUMENT_READER::HandleOfWord(word);
      // Stays -1 when no object is named, so the script gets a result on every path.
      int32_t index = -1;
      if (handle != nullptr) {
        index = AddTrack(COM_INSTANCE(handle));
      } else if (word == 0) {
        // (A word that names no object was warned by the reader.)
        LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d, method 22 : the argument is no track", LogId());
      }
      KSERV::StoreResult<int32_t>(result, index);
      return;
    }
    case METHOD_GET_RESULT: KSERV::StoreResult<int32_t>(result, GetResult()); return;
    case METHOD_IS_IDLE: KSERV::StoreBoolResult(result, IsIdle()); return;
    case METHOD_IS_WAITING_FOR_INPUT: KSERV::StoreBoolResult(result, IsWaitingForInput()); return;
    case METHOD_IS_RECEIVING_INPUT: KSERV::StoreBoolResult(result, IsReceivingInput()); return;
    case METHOD_STOP: Stop(); return;
    case METHOD_GET_TRACK_KEY_DISPLAY: {
      const int32_t track = in.Int();
      const int32_t key = in.Int();
      const COM_INSTANCE display = GetTrackKeyDisplay(track, key);
      KSERV::StoreReferenceResult(result, display);
      return;
    }
    case METHOD_GET_TRACK_COUNT: KSERV::StoreResult<int32_t>(result, GetTrackCount()); return;
    case METHOD_GET_TRACK_KEY_COUNT: {
      const int32_t track = in.Int();
      const JOYPAD_TRACK* object = GetTrack(track);
      KSERV::StoreResult<int32_t>(result, object != nullptr ? object->GetKeyCount() : -1);
      return;
    }
    // Methods 29 and 32 end here with the result untouched. Method 33 does not come this way from
    // scripts, because SequenceMethod handles it.
    default: return;
  }
}

// ---------------------------------------------------------------- chunk

void JOYPAD_SEQUENCE_ACTION_ABC::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Emptied before any check, so a damaged chunk never leaves the earlier tracks in place.
  m_tracks.clear();
  if (SEQUENCE_CHUNKS::BytesLeft(stream) < SEQUENCE_CHUNK_HEAD_BYTES) {
    LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d : \"JP_SQ_ACT\" version %d chunk cut short", LogId(), version);
    return;
  }
  float radius = 0.0f;
  int32_t count = 0;
  stream.GetFloat(radius);
  stream.GetInt(count);
  // Version 1 still reads its radius from the stream, since the track count lies behind it.
  m_deadZoneRadius = version == 1 ? DEFAULT_DEAD_ZONE_RADIUS : radius;
  // Dividing the bytes left avoids the overflow that multiplying a huge count could cause. With 40
  // bytes left, at most 10 tracks are believed, as a null track takes just its 4-byte class id.
  if (count < 0 || count > SEQUENCE_CHUNKS::BytesLeft(stream) / EMBEDDED_TRACK_BYTES) {
    LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d : \"JP_SQ_ACT\" version %d announces %d tracks, more than its bytes hold",
               LogId(), version, count);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    COM_INSTANCE track;
    if (!track.ReadEmbedded(stream, JOYPAD_TRACK::CLASS_ID)) {
      LogWarning("JOYPAD_SEQUENCE_ACTION_ABC %d : \"JP_SQ_ACT\" version %d chunk stops at track %d", LogId(), version,
                 i);
      // The tracks read before the failing one stay in the list, as does the radius.
      return;
    }
    m_tracks.push_back(track);
  }
}

// ---------------------------------------------------------------- image

namespace {

const KCORE::IMAGE_LAYOUT& StickSampleLayout() {
  // Built on the first call and kept, so the returned reference stays valid and the fields are
  // added once.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 8, "STICK_SAMPLE");
    element.AddField(KCORE::IMAGE_FIELDS<STICK_SAMPLE>::Value<&STICK_SAMPLE::x>(0));
    element.AddField(KCORE::IMAGE_FIELDS<STICK_SAMPLE>::Value<&STICK_SAMPLE::y>(4));
    return element;
  }();
  return layout;
}

}  // namespace

void JOYPAD_SEQUENCE_ACTION_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<JOYPAD_SEQUENCE_ACTION_ABC>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  // The parent's fields come first, as they fill the image up to offset 60. The offsets that
  // follow are those of the stored 32-bit image, not of this object in memory: each vector takes
  // 12 bytes there, hence 64, 76 and 88.
  USER_ACTION_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&JOYPAD_SEQUENCE_ACTION_ABC::m_sequenceState>(SEQUENCE_STATE_OFFSET));
  layout.AddField(FIELDS::Vector<&JOYPAD_SEQUENCE_ACTION_ABC::m_samples, &StickSampleLayout>(SAMPLES_OFFSET));
  layout.AddField(FIELDS::Vector<&JOYPAD_SEQUENCE_ACTION_ABC::m_tracks, &ReferenceElementLayout>(TRACKS_OFFSET));
  layout.AddField(FIELDS::Value<&JOYPAD_SEQUENCE_ACTION_ABC::m_deadZoneRadius>(DEAD_ZONE_OFFSET));
  layout.AddField(FIELDS::Value<&JOYPAD_SEQUENCE_ACTION_ABC::m_stickX>(STICK_OFFSET));
  layout.AddField(FIELDS::Value<&JOYPAD_SEQUENCE_ACTION_ABC::m_stickY>(STICK_OFFSET + 4));
  layout.AddField(FIELDS::Value<&JOYPAD_SEQUENCE_ACTION_ABC::m_mouseButtonHeld>(MOUSE_BUTTON_HELD_OFFSET));
}

}  // namespace VYN::SINT
