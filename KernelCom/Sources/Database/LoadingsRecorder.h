#pragma once
// A log of object loading events for the studio's tools: which object was
// loaded, used or released, from which script call stack, at what time.
// Recording sites ask IsRecording first and only then hand an event over;
// recording is off unless something switches it on.
//
// Stream form (Save / Load, little-endian): the version text "V2" as a
// string (int32 length, characters); int32 pair count, then each pair's two
// int32; int32 event count, then per event class id, object id, the call
// stack as a string, the type (int32) and the time (float32).

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace KCORE {
class IO_STREAM;
}

struct LOADING_EVENT {
  int32_t _nType = 0;
  COM_ID _Id;
  VYN_STRING _sCallStack;
  float _rTime = 0.0f;
};

class LOADINGS_RECORDER {
 public:
  enum EVENT_TYPE : int32_t {
    OBJECT_LOADING = 0,
    FORCE_LOADING = 1,
    USER_LOADING = 2,
    FIRST_USE = 3,
    UNLOADING = 4,
    SCRIPT_USE = 5,
    CODE_USE = 6,
    STOP_USE = 7,
    PC_TEXTURE = 8,
    RETRIEVE_DATA = 9,
    OUTSIDE_DB = 10,
  };
  static constexpr const char* VERSION = "V2";

  // Created on first use.
  static LOADINGS_RECORDER* Instance();
  // Whether the singleton exists (without creating it).
  static bool Exists();
  // Destroys the singleton (tests and shutdown).
  static void Release();
  static void SetRecording(bool on);
  static bool IsRecording();

  // Appends {type, id, script call stack + "\nC++ Callstack :\nDisabled",
  // time}. Records whatever IsRecording says.
  void AddEvent(int32_t type, const COM_ID* id);
  // The text of types 0 to 10; false (text unchanged) for any other.
  static bool GetEventTypeName(int32_t type, VYN_STRING& text);
  void Clear();
  // Appends the pair unless one with the same first value exists.
  void AddPair(int32_t a, int32_t b);
  void Save(KCORE::IO_STREAM& stream) const;
  // Reads a recording; events are kept when their time lies in [from, to]
  // or when from or to is negative. Nothing is kept for another version or
  // a stream that does not hold what it announces. Answers whether the
  // stream was read whole.
  bool Load(KCORE::IO_STREAM& stream, float from, float to);
  // The events of type 0 or 2 with no later first use (type 3) of the same
  // object.
  void CollectWastedLoadings();

  const std::vector<LOADING_EVENT>& GetEvents() const { return _events; }
  const std::vector<LOADING_EVENT>& GetWastedLoadings() const { return _wasted; }
  struct PAIR {
    int32_t first;
    int32_t second;
  };
  const std::vector<PAIR>& GetPairs() const { return _pairs; }

 private:
  LOADINGS_RECORDER() = default;

  std::vector<LOADING_EVENT> _events;
  std::vector<LOADING_EVENT> _wasted;
  std::vector<PAIR> _pairs;
};

}  // namespace VYN
