/*
 * Keeps loading events in a list, writes the list to a stream and reads it back, then works out
 * which loads went unused. The singleton and the recording flag are separate state: switching
 * recording neither creates the recorder nor touches its events. Events stay in the order they
 * were added, through Save and Load too, because the search for wasted loadings looks only forward
 * from each load.
 */
#include "KernelCom/Sources/Database/LoadingsRecorder.h"

#include <vector>

#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

LOADINGS_RECORDER* g_recorder = nullptr;
bool g_recording = false;

// The position is the event type, so the order must follow EVENT_TYPE: index 3, "First use", is
// FIRST_USE.
constexpr const char* EVENT_NAMES[] = {"Object loading", "Force loading", "User loading", "First use",
                                       "Unloading",      "Script use",    "Code use",     "Stop use",
                                       "PC Texture",     "Retrieve Data", "Outside DB"};
constexpr int32_t EVENT_TYPE_COUNT = sizeof(EVENT_NAMES) / sizeof(EVENT_NAMES[0]);

// A stored string: int32 length, then the characters; false when the stream
// does not hold them.
bool ReadText(KCORE::IO_STREAM& stream, VYN_STRING& text) {
  // The length is checked against what is left before the buffer is allocated, so a corrupt one
  // cannot ask for a huge block. With 10 bytes left, 4 go to the length, and a length of 7 fails
  // because 7 > 6. On failure text keeps its old value.
  const int32_t left = stream.GetSize() - stream.GetPos();
  int32_t length = -1;
  if (left < 4) return false;
  stream.GetInt(length);
  if (length < 0 || length > left - 4) return false;
  text.Clear();
  if (length == 0) return true;
  std::vector<char> bytes(static_cast<size_t>(length));
  stream.GetBytes(bytes.data(), length);
  text.Assign(bytes.data(), length);
  return true;
}

void WriteText(KCORE::IO_STREAM& stream, const VYN_STRING& text) {
  stream.PutInt(text.GetSize());
  if (text.GetSize() > 0) stream.PutBytes(text.GetBuffer(), text.GetSize());
}

// The count is 64 bits wide so that a stored count times a record size does not wrap: 536870912
// pairs of 8 bytes make 4294967296, which would be 0 in 32 bits.
bool HasBytes(KCORE::IO_STREAM& stream, int64_t n) { return stream.GetSize() - stream.GetPos() >= n; }

}  // namespace

LOADINGS_RECORDER* LOADINGS_RECORDER::Instance() {
  if (!g_recorder) g_recorder = new LOADINGS_RECORDER();
  return g_recorder;
}

bool LOADINGS_RECORDER::Exists() { return g_recorder != nullptr; }

void LOADINGS_RECORDER::Release() {
  delete g_recorder;
  g_recorder = nullptr;
}

void LOADINGS_RECORDER::SetRecording(bool on) { g_recording = on; }
bool LOADINGS_RECORDER::IsRecording() { return g_recording; }

void LOADINGS_RECORDER::AddEvent(int32_t type, const COM_ID* id) {
  LOADING_EVENT event;
  event._nType = type;
  if (id) event._Id = *id;
  event._sCallStack = VM_SERVICE::GetScriptCallStack();
  event._sCallStack += "\nC++ Callstack :\nDisabled";
  KCORE::TIME* time = KCORE::TIME::Instance();
  event._rTime = time ? time->GetTime() : 0.0f;
  _events.push_back(event);
}

bool LOADINGS_RECORDER::GetEventTypeName(int32_t type, VYN_STRING& text) {
  if (type < 0 || type >= EVENT_TYPE_COUNT) return false;
  text = EVENT_NAMES[type];
  return true;
}

void LOADINGS_RECORDER::Clear() {
  _events.clear();
  _pairs.clear();
}

void LOADINGS_RECORDER::AddPair(int32_t a, int32_t b) {
  for (const PAIR& pair : _pairs)
    if (pair.first == a) return;
  _pairs.push_back({a, b});
}

// Load reads the fields in exactly this order, so the two must change together. The wasted
// loadings are not written, since Load computes them again.
void LOADINGS_RECORDER::Save(KCORE::IO_STREAM& stream) const {
  WriteText(stream, VYN_STRING(VERSION));
  stream.PutInt(static_cast<int32_t>(_pairs.size()));
  for (const PAIR& pair : _pairs) {
    stream.PutInt(pair.first);
    stream.PutInt(pair.second);
  }
  stream.PutInt(static_cast<int32_t>(_events.size()));
  for (const LOADING_EVENT& event : _events) {
    stream.PutInt(event._Id.GetClassId());
    stream.PutInt(event._Id.GetObjectId());
    WriteText(stream, event._sCallStack);
    stream.PutInt(event._nType);
    stream.PutFloat(event._rTime);
  }
}

bool LOADINGS_RECORDER::Load(KCORE::IO_STREAM& stream, float from, float to) {
  Clear();
  _wasted.clear();
  VYN_STRING version;
  if (!ReadText(stream, version) || version != VERSION) return false;
  int32_t pairs = 0;
  if (!HasBytes(stream, 4)) return false;
  stream.GetInt(pairs);
  if (pairs < 0 || !HasBytes(stream, static_cast<int64_t>(pairs) * 8)) {
    LogWarning("LOADINGS_RECORDER::Load() : %d pairs announced", pairs);
    return false;
  }
  for (int32_t i = 0; i < pairs; ++i) {
    int32_t a = 0, b = 0;
    stream.GetInt(a);
    stream.GetInt(b);
    // A repeated first value in the stream is dropped: (5, 1) then (5, 2) leaves (5, 1).
    AddPair(a, b);
  }
  int32_t events = 0;
  if (!HasBytes(stream, 4)) {
    Clear();
    return false;
  }
  stream.GetInt(events);
  const bool all = from < 0.0f || to < 0.0f;
  bool whole = events >= 0;
  for (int32_t i = 0; whole && i < events; ++i) {
    LOADING_EVENT event;
    int32_t classId = 0, objectId = 0;
    whole = HasBytes(stream, 8);
    if (!whole) break;
    stream.GetInt(classId);
    stream.GetInt(objectId);
    whole = ReadText(stream, event._sCallStack) && HasBytes(stream, 8);
    if (!whole) break;
    stream.GetInt(event._nType);
    stream.GetFloat(event._rTime);
    event._Id = COM_ID(classId, objectId);
    // An event outside the range is still read in full, since the next one starts right behind it.
    // A first use left out here is unknown to CollectWastedLoadings: with a range of 10 to 20, a
    // load at 15 first used at 25 counts as wasted.
    if (all || (event._rTime >= from && event._rTime <= to)) _events.push_back(event);
  }
  if (!whole) {
    LogWarning("LOADINGS_RECORDER::Load() : the recording is cut short");
    Clear();
    return false;
  }
  CollectWastedLoadings();
  return true;
}

void LOADINGS_RECORDER::CollectWastedLoadings() {
  _wasted.clear();
  // Each load needs a first use after it in the list. For one object with types 0, 3, 0 the first
  // load is matched by the 3, while the second has nothing behind it and is wasted.
  for (size_t i = 0; i < _events.size(); ++i) {
    const LOADING_EVENT& event = _events[i];
    if (event._nType != OBJECT_LOADING && event._nType != USER_LOADING) continue;
    bool used = false;
    for (size_t j = i + 1; j < _events.size() && !used; ++j)
      used = _events[j]._nType == FIRST_USE && _events[j]._Id == event._Id;
    if (!used) _wasted.push_back(event);
  }
}

}  // namespace VYN
