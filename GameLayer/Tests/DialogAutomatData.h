#pragma once
// Dialogue automata as their data gives them, for the tests that read one
// into an automaton: states whose movies play a recording action (or a
// dialogue line), and events of the engine's kinds or of the test kind
// 7101 (a class of the test's own, whose "TST_DEV" chunk gives the time it
// fires at).

#include <cstdint>
#include <string>
#include <vector>

#include "GameLayer/Sources/Automat/DialogAutomatEventEndTimer.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Tests/MoviePlaybackSupport.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "TestKit/Sources/MovieActionFakes.h"
#include "TestKit/Sources/MovieFakes.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace DIALOG_AUTOMAT_DATA {

using SINT::DIALOG_AUTOMAT_MOVIE;
using SINT::MOVIE;

constexpr int32_t kTestEventClass = 7101;
constexpr uint32_t kNever = 0xFFFFFFFFu;

inline std::vector<uint8_t> Text(const std::string& text) {
  return BYTES().Int(static_cast<int32_t>(text.size())).Raw(std::vector<uint8_t>(text.begin(), text.end()));
}
inline std::vector<uint8_t> Embedded(int32_t classId, const std::vector<uint8_t>& chunks) {
  return BYTES().Int(classId).Int(static_cast<int32_t>(chunks.size())).Raw(chunks);
}

// An event of the test kind, or of one of the engine's kinds (end of
// movie, jump, timer with its duration in triggerAt).
struct EVENT_SPEC {
  std::string name;
  std::string target;
  uint32_t start = 0;
  uint32_t triggerAt = kNever;
  int32_t classId = kTestEventClass;
};

inline std::vector<uint8_t> EventData(const EVENT_SPEC& event) {
  OBJECT_DATA data;
  data.Chunk("AUT_EVENT", 1, BYTES().Raw(Text(event.target)).Raw(Text(event.name)))
      .Chunk("D_AUT_EV", 2, BYTES().Int(static_cast<int32_t>(event.start)));
  switch (event.classId) {
    case SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE::CLASS_ID: data.Chunk("DAE_ENDM", 1); break;
    case SINT::DIALOG_AUTOMAT_EVENT_GOTO::CLASS_ID: data.Chunk("DAE_GOTO", 1); break;
    case SINT::DIALOG_AUTOMAT_EVENT_END_TIMER::CLASS_ID:
      data.Chunk("DAE_ENDT", 1, BYTES().Int(static_cast<int32_t>(event.triggerAt)));
      break;
    default: data.Chunk("TST_DEV", 1, BYTES().Int(static_cast<int32_t>(event.triggerAt))); break;
  }
  return Embedded(event.classId, data);
}

// A movie driving one playable (key -1, 5) with one action of the class
// (a recording action lasting durationMs, or a dialogue line of 1,000 ms).
inline std::vector<uint8_t> MovieData(int32_t actionClass, float durationMs) {
  const std::vector<uint8_t> playable =
      Embedded(TEST_PLAYABLE::CLASS_ID, OBJECT_DATA().Chunk("MPA_CHK", 1, BYTES().Int(5)));
  const std::vector<uint8_t> action =
      Embedded(actionClass, actionClass == RECORDING_MOVIE_ACTION::CLASS_ID ? RECORDING_MOVIE_ACTION::Data(durationMs)
                                                                             : std::vector<uint8_t>());
  return OBJECT_DATA()
      .Chunk("MOV_ENT", 1, BYTES().Int(1).Raw(playable))
      .Chunk("MOV_EVT", 2, BYTES().Int(1).Float(0.0f).Int(-1).Int(5).Raw(action));
}

struct STATE_ROW {
  std::string name;
  std::vector<EVENT_SPEC> events;
  // The movie's action: a dialogue line waits for its preload.
  bool dialogLine = false;
  float durationMs = 300.0f;
};

inline std::vector<uint8_t> StateData(const STATE_ROW& state) {
  BYTES events;
  events.Raw(Text(state.name)).Int(static_cast<int32_t>(state.events.size()));
  for (const EVENT_SPEC& event : state.events) events.Raw(EventData(event));
  const int32_t actionClass = state.dialogLine ? kDialogLineClass : RECORDING_MOVIE_ACTION::CLASS_ID;
  return Embedded(DIALOG_AUTOMAT_MOVIE::CLASS_ID,
                  OBJECT_DATA()
                      .Chunk("AUT_STA", 1, events)
                      .Chunk("DAM", 1, Embedded(MOVIE::CLASS_ID, MovieData(actionClass, state.durationMs))));
}

inline std::vector<uint8_t> GuidBytes(const GUID& guid) {
  BYTES bytes;
  bytes.Int(static_cast<int32_t>(guid.data1))
      .Byte(guid.data2 & 0xFF)
      .Byte(guid.data2 >> 8)
      .Byte(guid.data3 & 0xFF)
      .Byte(guid.data3 >> 8);
  for (uint8_t byte : guid.data4) bytes.Byte(byte);
  return bytes;
}

inline std::vector<uint8_t> AutomatData(const std::vector<STATE_ROW>& states, const GUID* key = nullptr) {
  BYTES list;
  list.Int(static_cast<int32_t>(states.size()));
  for (const STATE_ROW& state : states) list.Raw(StateData(state));
  GUID none;
  none.Clear();
  return OBJECT_DATA()
      .Chunk("DIAL_AUT", 4, BYTES().Raw(Text("label")).Raw(GuidBytes(key != nullptr ? *key : none)))
      .Chunk("AUTOMAT", 1, list);
}

}  // namespace DIALOG_AUTOMAT_DATA
}  // namespace VYN::TEST
