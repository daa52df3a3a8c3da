#pragma once
// SINT::DIALOG_AUTOMAT (class id 4051, an AUTOMAT): branching dialogue. Each
// state (DIALOG_AUTOMAT_MOVIE) plays one movie, looping, in the viewport
// given to Start; while it plays, the state's events (DIALOG_AUTOMAT_EVENT)
// are tested against the movie's time, and the first that fires ends the
// state and names the next one. The automaton raises the four notifications
// of its base (AUTOMAT::Raise..., by method number through its own class's
// descriptor) so that a script class derived from it can veto events and
// follow the states, and it starts a script thread of its own, named by its
// script key, when it starts.
//
// Running: Start puts the automaton into the running list
// (RunningDialogAutomats.h), whose frame walk calls Update:
//  1. nothing while paused (flag bit 1);
//  2. without a current state or a movie for it, the run ends;
//  3. a pending transition (next state != current state): a null next state
//     ends the run after OnStateLeft; otherwise the transition waits until
//     the next state's movie is preloaded, raises OnStateLeft and goes on
//     with the new state in the same step;
//  4. entering (bit 0 clear): waits until the movie is preloaded, then
//     OnStateEntered, bit 0, movie time 0, the movie's options from bits 2
//     to 4, its end callback and dialogue context, and the movie plays in a
//     loop; a state already entered reads the movie's played time (whole
//     milliseconds);
//  5. the event scan in list order with t = the movie time: an event whose
//     start time (unsigned) lies after t is skipped, then IsEventEnabled
//     (false unless the handler answers true), activation when not active,
//     IsTriggered(t) (a triggered jump is held back while the movie's
//     current time is past its played time); the first to fire raises
//     OnEventTriggered, stops the state's movie and events, and sets the
//     next state (none for an empty target, which ends the run; an unknown
//     name ends it too) whose movie starts preloading. The transition itself
//     is the next step's.
// A handler may stop, start, pause or unload automata, this one included:
// the step ends after a notification whose handler destroyed, paused or
// took this automaton out of the running list.
//
// StopPlayback resumes the automaton first (no movie stays paused), stops
// every loaded state's movie and events, ends the script thread and clears
// bit 0; the states and the list membership stay. An automaton leaves the
// list when its run ends, by Stop (method 39), when its references are
// released and when it is destroyed.
//
// Flag bits (besides AUTOMAT's 0 and 1): 2 show the time code (movie flag
// 0x100), 3 attach the driven entities to the movie world (movie flag
// 0x2000), 4 use the viewport's own camera (movie flag 0x10), 5 the event
// context is the automaton's own texts. Construction and Reset clear bits
// 2 and 3 and set bits 4 and 5.
//
// Chunk "DIAL_AUT", every version starting with the label: 1 two int32
// dropped; 2 two strings dropped; 3 two strings dropped and the script key
// (16 bytes); 4 the script key; 5 the script key, then the class id and
// object id of the texts (a LOCALIZATION_CONTAINER; taken when both are not
// 0). Versions 1 to 4 clear bit 5, version 5 sets it. Strings are at most
// 255 bytes; a chunk that cannot be read whole changes nothing (warned).
// The states come from the "AUTOMAT" chunk.
//
// Script methods 27 to 46 (after AUTOMAT's 16 to 26): 27 GetLabel, 28
// GetMovieTime, 29 ShowTimecode, 30 HideTimecode, 31 Start (viewport), 32
// to 38 nothing natively (script classes supply them; access flag 8), 39
// Stop, 40 StopAll (static), 41 IsRunning, 42 Preload (priority), 43
// HideTimerBars, 44 ShowTimerBars, 45 EnableMultiChoiceUpdate (bool), 46
// GetRunningCount (static).
//
// Save-game state (SaveState / LoadState, the script's object-state
// instructions): version 1; the current state, then the next state, each
// as its index in the state list (-1 for none) and its name (an int32
// length of at most 255 and the bytes); a byte, 1 when the automaton was
// running. Loading stops a running automaton (it leaves the running list),
// takes each state back (the state at the index when it still bears the
// name, else the first of that name, none for -1 or an unknown name) and
// clears bit 0; it does not start the automaton again, which needs a
// viewport. A record of another version or cut short changes nothing
// (warned).
//
// Stored image (32-bit layout): the automaton's 76 bytes, script key 76
// (16 bytes), label 92 (an engine string), movie time 104, viewport 108 and
// texts 116 (packed ids), script thread 112; 120 bytes. Main thread only.

#include <cstdint>
#include <memory>

#include "GameLayer/Sources/Automat/Automat.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Services/ScriptThreadSlot.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
class READ_TASK;
}  // namespace KCOM
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class DIALOG_AUTOMAT_MOVIE;

class DIALOG_AUTOMAT : public AUTOMAT {
 public:
  static constexpr int32_t CLASS_ID = 4051;
  static constexpr uint32_t FLAG_SHOW_TIMECODE = 0x4;
  static constexpr uint32_t FLAG_MOVIE_WORLD = 0x8;
  static constexpr uint32_t FLAG_VIEWPORT_CAMERA = 0x10;
  static constexpr uint32_t FLAG_OWN_TEXTS = 0x20;

  static constexpr uint32_t SCRIPT_KEY_OFFSET = AUTOMAT::IMAGE_SIZE;
  static constexpr uint32_t LABEL_OFFSET = SCRIPT_KEY_OFFSET + 16;
  static constexpr uint32_t MOVIE_TIME_OFFSET = LABEL_OFFSET + 12;
  static constexpr uint32_t VIEWPORT_OFFSET = MOVIE_TIME_OFFSET + 4;
  static constexpr uint32_t SCRIPT_THREAD_OFFSET = VIEWPORT_OFFSET + 4;
  static constexpr uint32_t TEXTS_OFFSET = SCRIPT_THREAD_OFFSET + 4;
  static constexpr uint32_t IMAGE_SIZE = TEXTS_OFFSET + 4;
  static constexpr int32_t STATE_VERSION = 1;

  enum METHOD : int32_t {
    METHOD_GET_LABEL = 27,  // -> string
    METHOD_GET_MOVIE_TIME,  // -> int
    METHOD_SHOW_TIMECODE,
    METHOD_HIDE_TIMECODE,
    METHOD_START,           // object (viewport)
    METHOD_SCRIPT_32,       // -> string
    METHOD_SCRIPT_33,       // string
    METHOD_SCRIPT_34,       // -> string
    METHOD_SCRIPT_35,       // string
    METHOD_SCRIPT_36,       // int
    METHOD_SCRIPT_37,       // int
    METHOD_SCRIPT_38,
    METHOD_STOP,
    METHOD_STOP_ALL,                     // static
    METHOD_IS_RUNNING,                   // -> bool
    METHOD_PRELOAD,                      // int priority
    METHOD_HIDE_TIMER_BARS,              // static
    METHOD_SHOW_TIMER_BARS,              // static
    METHOD_ENABLE_MULTI_CHOICE_UPDATE,   // static, bool
    METHOD_GET_RUNNING_COUNT,            // static, -> int
  };

  DIALOG_AUTOMAT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the running list (its playback stopped), lets the loaded
  // states' movies prepare their unload, then the references go.
  ~DIALOG_AUTOMAT() override;
  // Copies the automaton (AUTOMAT), the script key, label, movie time,
  // viewport and texts; the script thread and the list membership stay
  // this object's own.
  DIALOG_AUTOMAT& operator=(const DIALOG_AUTOMAT& other);

  // Bits 2 and 3 cleared, 4 and 5 set, empty label, movie time 0, no
  // viewport, no script thread.
  void Reset();

  // ---- communicator operations ----
  // The texts, then the states (AUTOMAT); the first state's movie, when it
  // is loaded, gets the texts as its dialogue context.
  void InstanciateReferences(int32_t value) override;
  // No viewport, no texts; out of the running list; then AUTOMAT's.
  void ReleaseReferences() override;
  // Instead of queueing the children: Preload at the priority of the read
  // task being served.
  void QueueChildrenReadTasks(KCOM::READ_TASK* parent) override;
  // The save-game state (see the header).
  void SaveState(const VYN_STRING& section, int32_t key) override;
  void WriteState(KCORE::IO_STREAM& stream) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;
  void ReadState(KCORE::IO_STREAM& stream) override;

  // ---- automaton operations ----
  // The frame step (above).
  void Update() override;
  // Nothing when paused; otherwise the current state pauses, then bit 1.
  void Pause() override;
  // Nothing when not paused; otherwise the current state resumes, then bit
  // 1 is cleared.
  void Resume() override;
  // For every loaded state whose movie is loaded, the movie's
  // PrepareUnload.
  virtual void PrepareUnloadMovies();

  // Nothing for a null viewport or without states. Otherwise: bit 0
  // cleared, the viewport kept, current and next state = the first state,
  // Preload(1), the script thread, StartDialogAutomat, Resume. The script's
  // first run happens inside the start, with the automaton listed: a stop
  // it makes (its stop, a stop of every automaton) holds, the automaton
  // then plays no step; a start it makes does the rest of the start.
  void Start(const COM_INSTANCE& viewport);
  // Nothing while a thread runs or without a script key; otherwise the
  // script method named by the key (upper-case GUID text) runs on the
  // automaton, and its thread id (or -1) is kept.
  void StartScriptThread();
  void StopPlayback();
  // The first state's movie preloads at the priority with the current
  // languages and the texts as dialogue context; nothing without states.
  void Preload(int32_t priority);
  // Every state's movie collects its children, which become the
  // automaton's children (owned, no duplicates); last the texts.
  void CollectChildren();

  // ---- fields ----
  const GUID& GetScriptKey() const { return m_scriptKey; }
  void SetScriptKey(const GUID& key) { m_scriptKey.Assign(key); }
  const VYN_STRING& GetLabel() const { return m_label; }
  void SetLabel(const VYN_STRING& label) { m_label = label; }
  int32_t GetMovieTime() const { return m_movieTime; }
  const COM_INSTANCE& GetViewport() const { return m_viewport; }
  int32_t GetScriptThread() const { return m_scriptThread.GetId(); }
  const COM_INSTANCE& GetTexts() const { return m_texts; }
  void SetTexts(const COM_INSTANCE& texts) { m_texts = texts; }
  // The current state as a dialogue state (loaded on demand); null when
  // none or of another class.
  DIALOG_AUTOMAT_MOVIE* GetCurrentDialogState() const;

  // "DIAL_AUT" versions 1 to 5.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  // Script methods by number (16 to 46).
  void CallMethod(int32_t number, const void* arguments, void* result);

  static DIALOG_AUTOMAT* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  // The steps of Update.
  struct STEP;
  bool TakePendingTransition(STEP& step);
  bool EnterState(STEP& step);
  void ScanEvents(STEP& step);
  // After a notification: whether the step may go on.
  bool StepGoesOn(const STEP& step) const;

  GUID m_scriptKey{};
  VYN_STRING m_label;
  int32_t m_movieTime = 0;
  COM_INSTANCE m_viewport;
  SCRIPT_THREAD_SLOT m_scriptThread;
  // The starts asked: a start whose script's first run started the
  // automaton again leaves the rest to that start.
  uint32_t m_starts = 0;
  COM_INSTANCE m_texts;
  // False once the automaton is destroyed: a handler may unload the
  // automaton whose step raised it.
  std::shared_ptr<bool> m_alive;
};

}  // namespace SINT
}  // namespace VYN
