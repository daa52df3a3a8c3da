/*
 * Gives scripts a one-shot timer and drives the running ones each frame. Script calls arrive at
 * the free callbacks, which turn the script's self into a timer and forward to its methods; Start
 * and Stop keep the timer's flags and the shared running list in step. UpdateScriptTimers walks
 * that list with one time step and hands each entry to UpdateScriptTimer, which advances it or
 * takes it out and raises the time-out. The script manager reaches the update and the clearing
 * through a small hook object, so InstallScriptTimers has to run first.
 */
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"

#include <cmath>
#include <new>

#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/WalkedList.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

namespace VYN::SINT {

namespace {

// Rows, METHOD enum and the callback array in InitScriptTimerClass follow the same order, 16 to
// 29, so a new method needs a place in all three. The last letter matches what the callback
// stores: b a bool, i an int, f a float, - nothing.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SCRIPT_TIMER_METHODS[] = {
    {16, "", '-'}, {17, "", '-'}, {18, "", '-'}, {19, "", 'b'}, {20, "", 'b'}, {21, "", '-'}, {22, "", 'i'},
    {23, "i", '-'}, {24, "", '-'}, {25, "", '-'}, {26, "", 'f'}, {27, "", '-'}, {28, "", '-'}, {29, "", '-'},
};

// Declared ahead because the descriptor below takes its address, while its body needs the
// callbacks defined further down.
void InitScriptTimerClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_scriptTimerDescriptor(VYN_STRING(""), SCRIPT_TIMER::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(SCRIPT_TIMER)),
                                                      &InitScriptTimerClass, VYN_STRING(""));

// The size here is the fixed 32 bytes of the stored image, not sizeof, because the live object may
// be laid out differently.
const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptTimerImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_TIMER::CLASS_ID,
                                                        SCRIPT_TIMER::IMAGE_SIZE, "SCRIPT_TIMER",
                                                        &SCRIPT_TIMER::BuildImageLayout);

// The running timers in start order.
using RUNNING_TIMER_LIST = KCORE::WALKED_LIST<SCRIPT_TIMER>;

// A local static is built at the first call, so the list exists even when another file's static
// initialisation gets here early.
RUNNING_TIMER_LIST& RunningTimers() {
  static RUNNING_TIMER_LIST list;
  return list;
}

// Kept apart from each timer's m_paused: clearing it sets going only the timers that were not
// paused on their own.
bool s_allTimersPaused = false;

void TimerListAppend(SCRIPT_TIMER* timer) { RunningTimers().Append(timer); }

// The first entry of the timer leaves the list.
void TimerListRemove(SCRIPT_TIMER* timer) { RunningTimers().RemoveFirst(timer); }

// Builds the timer in memory the caller provides; arguments carries the handle of the new object.
int32_t ConstructScriptTimer(void* self, void*, void* arguments) {
  new (self) SCRIPT_TIMER(&s_scriptTimerDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// The way through COMMUNICATOR matters: self points at that base, and only a cast from the base
// type adjusts the address properly. Only the destructor runs here; the memory is not freed.
int32_t DestructScriptTimer(void* self, void*, void*) {
  static_cast<SCRIPT_TIMER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_TIMER();
  return 0;
}

// The self of a script call points at a reference, not at the timer. The answer is null for a null
// self, an empty reference or a handle address that fails the test, so each callback that uses it
// checks before going on.
SCRIPT_TIMER* ScriptTimerOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return SCRIPT_TIMER::From(reference);
}

int32_t TimerStartMethod(void* self, void*, void*) {
  if (SCRIPT_TIMER* timer = ScriptTimerOf(self)) timer->Start();
  return 0;
}
int32_t TimerStopMethod(void* self, void*, void*) {
  if (SCRIPT_TIMER* timer = ScriptTimerOf(self)) timer->Stop();
  return 0;
}
int32_t TimerPauseMethod(void* self, void*, void*) {
  if (SCRIPT_TIMER* timer = ScriptTimerOf(self)) timer->Pause();
  return 0;
}
// The result is written even when self gives no timer; the script then reads false.
int32_t TimerIsPausedMethod(void* self, void* result, void*) {
  SCRIPT_TIMER* timer = ScriptTimerOf(self);
  KSERV::StoreBoolResult(result, timer != nullptr && timer->IsPaused());
  return 0;
}
int32_t TimerIsRunningMethod(void* self, void* result, void*) {
  SCRIPT_TIMER* timer = ScriptTimerOf(self);
  KSERV::StoreBoolResult(result, timer != nullptr && timer->IsRunning());
  return 0;
}
int32_t TimerResumeMethod(void* self, void*, void*) {
  if (SCRIPT_TIMER* timer = ScriptTimerOf(self)) timer->Resume();
  return 0;
}
int32_t TimerGetDelayMethod(void* self, void* result, void*) {
  SCRIPT_TIMER* timer = ScriptTimerOf(self);
  KSERV::StoreResult<int32_t>(result, timer != nullptr ? timer->GetDelay() : 0);
  return 0;
}
int32_t TimerSetDelayMethod(void* self, void*, void* arguments) {
  SCRIPT_TIMER* timer = ScriptTimerOf(self);
  if (timer == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  timer->SetDelay(in.Int());
  return 0;
}
// The time-out event: a script class derived from the timer gives it its
// body.
int32_t TimerOnTimeOutMethod(void*, void*, void*) { return 0; }
int32_t TimerStopAllMethod(void*, void*, void*) {
  SCRIPT_TIMER::StopAll();
  return 0;
}
int32_t TimerGetElapsedMethod(void* self, void* result, void*) {
  SCRIPT_TIMER* timer = ScriptTimerOf(self);
  KSERV::StoreResult<float>(result, timer != nullptr ? timer->GetElapsed() : 0.0f);
  return 0;
}
int32_t TimerPauseAllMethod(void*, void*, void*) {
  SCRIPT_TIMER::PauseAll();
  return 0;
}
int32_t TimerResumeAllMethod(void*, void*, void*) {
  SCRIPT_TIMER::ResumeAll();
  return 0;
}
int32_t TimerKillMethod(void* self, void*, void*) {
  if (SCRIPT_TIMER* timer = ScriptTimerOf(self)) timer->Kill();
  return 0;
}

// Numbers are handed out by position from METHOD_START: TimerOnTimeOutMethod stands at index 8 and
// becomes 16 + 8 = 24. An entry inserted in the middle would renumber all that follow it.
void InitScriptTimerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptTimer, &DestructScriptTimer);
  const METHOD_CALLBACK methods[] = {
      &TimerStartMethod,     &TimerStopMethod,       &TimerPauseMethod,     &TimerIsPausedMethod,
      &TimerIsRunningMethod, &TimerResumeMethod,     &TimerGetDelayMethod,  &TimerSetDelayMethod,
      &TimerOnTimeOutMethod, &TimerStopAllMethod,    &TimerGetElapsedMethod, &TimerPauseAllMethod,
      &TimerResumeAllMethod, &TimerKillMethod,
  };
  int32_t number = SCRIPT_TIMER::METHOD_START;
  for (METHOD_CALLBACK method : methods) {
    // The time-out is an event (flag 0x800) without references.
    if (number == SCRIPT_TIMER::METHOD_ON_TIME_OUT)
      KSERV::AddScriptEventMethod(descriptor, number++, method, {});
    else
      KSERV::AddScriptMethod(descriptor, number++, method);
  }
}

class SCRIPT_TIMER_LIST final : public SCRIPT_TIMERS {
 public:
  // The SINT:: prefix picks the free function; without it the name would find this member and call
  // itself forever.
  void UpdateScriptTimers() override { SINT::UpdateScriptTimers(); }
  void ClearScriptTimers() override { SINT::ClearScriptTimers(); }
};

SCRIPT_TIMER_LIST s_scriptTimerList;

}  // namespace

// One timer's frame: false when it left the list.
bool UpdateScriptTimer(SCRIPT_TIMER& timer, float dt) {
  // A paused timer keeps its place in the list and its elapsed time, so it goes on later from
  // where it stood.
  if (s_allTimersPaused || !timer.m_running || timer.m_paused) return true;
  timer.m_elapsed += dt;
  // Strictly greater: with a delay of 100 and steps of 50 the timer reaches 50, then 100, and is
  // due only at 150.
  if (!(timer.m_elapsed > static_cast<float>(timer.m_delay))) return true;
  // Flags and list entry go before the event, so a handler may call Start: it finds the timer
  // stopped and appends it anew. Removing the entry after the call would throw out that restart.
  // The elapsed time stays and can still be read in the handler.
  timer.m_paused = false;
  timer.m_running = false;
  TimerListRemove(&timer);
  // Through the descriptor of the timer's own class, the timer itself as
  // the call's self: a derived script class answers.
  if (COM_HANDLE* handle = timer.GetHandle()) {
    BORROWED_INSTANCE self(handle);
    self.CallMethod(SCRIPT_TIMER::METHOD_ON_TIME_OUT, nullptr, nullptr);
  }
  // The timer is not touched after the event, since the handler may have destroyed it.
  return false;
}

SCRIPT_TIMER::SCRIPT_TIMER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

// The list holds plain pointers, so an entry left behind would make the next walk reach a dead
// object.
SCRIPT_TIMER::~SCRIPT_TIMER() { TimerListRemove(this); }

// The base class is not assigned, so the target keeps its own descriptor and handle.
SCRIPT_TIMER& SCRIPT_TIMER::operator=(const SCRIPT_TIMER& other) {
  m_delay = other.m_delay;
  m_elapsed = other.m_elapsed;
  m_paused = other.m_paused;
  m_running = other.m_running;
  return *this;
}

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_TIMER::GetClassDescriptor() { return &s_scriptTimerDescriptor; }

SCRIPT_TIMER* SCRIPT_TIMER::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<SCRIPT_TIMER>(handle->GetCommunicator(0));
}

// Can differ from IsRunning: after ClearScriptTimers or a loaded record the flag may be set with
// no entry in the list.
bool SCRIPT_TIMER::IsListed() const { return RunningTimers().Contains(this); }

void SCRIPT_TIMER::Start() {
  // Keeps the timer in the list once only; a second entry would advance it twice a frame. A
  // restart therefore also moves it to the end.
  if (m_running) Stop();
  m_running = true;
  m_elapsed = 0.0f;
  m_paused = false;
  TimerListAppend(this);
}

void SCRIPT_TIMER::Stop() {
  if (!m_running) return;
  m_paused = false;
  m_running = false;
  TimerListRemove(this);
}

void SCRIPT_TIMER::Pause() {
  if (m_running) m_paused = true;
}

void SCRIPT_TIMER::Resume() {
  if (m_running) m_paused = false;
}

// Stop comes first, so the timer has left the list before the script machine is called, and no
// member is read after that call.
void SCRIPT_TIMER::Kill() {
  Stop();
  if (const COM_HANDLE* handle = GetHandle()) VM_SERVICE::CallVmMethod12(handle->GetClassId(), handle->GetObjectId());
}

// Each Stop removes the entry being visited; the walked list allows this by emptying the place and
// closing up after the walk.
void SCRIPT_TIMER::StopAll() {
  RunningTimers().ForEachReverse([](SCRIPT_TIMER& timer) { timer.Stop(); });
}

// Touches no timer, so IsPaused keeps answering for the single timer alone; one started meanwhile
// is listed but stands at 0.
void SCRIPT_TIMER::PauseAll() { s_allTimersPaused = true; }
void SCRIPT_TIMER::ResumeAll() { s_allTimersPaused = false; }
bool SCRIPT_TIMER::IsAllPaused() { return s_allTimersPaused; }

// ---------------------------------------------------------------- saved state

void SCRIPT_TIMER::WriteRecord(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(m_elapsed);
  // Running and paused gives 3, running alone 1, stopped 0.
  const char flags = static_cast<char>((m_running ? 1 : 0) | (m_paused ? 2 : 0));
  stream.PutChar(flags);
}

bool SCRIPT_TIMER::ReadRecord(KCORE::IO_STREAM& stream) {
  // Compares what is left from the current position, not the whole size: 4 remaining bytes are
  // refused before anything is read.
  if (stream.GetSize() - stream.GetPos() < RECORD_BYTES) {
    LogWarning("SCRIPT_TIMER %d : saved record cut short; the timer keeps its state", LogId());
    return false;
  }
  // Read into locals first, so a refused record leaves the members as they were.
  float elapsed = 0.0f;
  char flags = 0;
  stream.GetFloat(elapsed);
  stream.GetChar(flags);
  // Infinity is refused as well as NaN: it would be past every delay at once, while NaN would
  // never be past any.
  if (!std::isfinite(elapsed)) {
    LogWarning("SCRIPT_TIMER %d : saved elapsed time is no number; the timer keeps its state", LogId());
    return false;
  }
  m_elapsed = elapsed;
  m_running = (flags & 1) != 0;
  m_paused = (flags & 2) != 0;
  return true;
}

void SCRIPT_TIMER::SaveState(const VYN_STRING& section, int32_t key) {
  if (SAVE_GAME_MANAGER::GetInstancePointer() == nullptr) return;
  KCORE::MEM_STREAM record;
  WriteRecord(record);
  StoreSavedRecord(section, key, record);
}

void SCRIPT_TIMER::LoadState(const VYN_STRING& section, int32_t key) {
  // No record: nothing changes.
  if (KCORE::MEM_STREAM* record = FindSavedRecord(section, key)) ReadRecord(*record);
}

// The offsets belong to the stored image and say nothing about where the live members lie.
void SCRIPT_TIMER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_TIMER>;
  layout.AddField(FIELDS::Value<&SCRIPT_TIMER::m_delay>(DELAY_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TIMER::m_elapsed>(ELAPSED_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_TIMER::m_paused>(PAUSED_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_TIMER::m_running>(RUNNING_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_TIMER::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(SCRIPT_TIMER_METHODS) / sizeof(SCRIPT_TIMER_METHODS[0]));
  return SCRIPT_TIMER_METHODS;
}

// ---------------------------------------------------------------- the list

void UpdateScriptTimers() {
  // Read once before the walk, so all timers of this frame advance by the same step whatever a
  // handler does. The result of UpdateScriptTimer can be dropped because a timed-out timer has
  // already removed itself.
  const float dt = GetGameTimeStepMs();
  // The timers present now; those started meanwhile wait for the next frame.
  RunningTimers().ForEach([dt](SCRIPT_TIMER& timer) { UpdateScriptTimer(timer, dt); });
}

// A timer dropped here can be started again: Start sees it running, Stop finds no entry to remove,
// and it is appended afresh.
void ClearScriptTimers() { RunningTimers().Clear(); }

int32_t GetRunningScriptTimerCount() { return RunningTimers().GetPlaceCount(); }

SCRIPT_TIMER* GetRunningScriptTimer(int32_t index) { return RunningTimers().GetAt(index); }

// The hook is a static object, so the installed pointer stays good while the program runs.
void InstallScriptTimers() { SCRIPT_TIMERS::Install(&s_scriptTimerList); }

}  // namespace VYN::SINT
