/*
 * Turns expiries counted on the timer thread into calls made on the main thread. Start registers
 * an entry whose callback only raises the atomic m_due; DispatchDueTimers later takes that count
 * and calls the tick method once per expiry. Script calls arrive through the method callbacks,
 * which find the object behind the reference and use its virtual operations. A list of live
 * timers, filled by the constructor and emptied by the destructor, lets the dispatch notice timers
 * that an event destroyed.
 */
#include "KernelServ/Sources/Timer/Timer.h"

#include <algorithm>
#include <new>
#include <vector>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Timer/TimerManager.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::KSERV {

namespace {

// The live timers, main thread only (the timer thread never touches it).
std::vector<TIMER*>& LiveTimers() {
  // The vector is never deleted, so a timer destroyed while the program's statics go down still
  // finds it.
  static auto* timers = new std::vector<TIMER*>();
  return *timers;
}

KCORE::TIMER_MANAGER* TimerManager() { return KCORE::TIMER_MANAGER::Instance(); }

uintptr_t KeyOf(const TIMER* timer) { return reinterpret_cast<uintptr_t>(timer); }

// The timer behind a method's self (the address of a reference).
TIMER* Target(void* self) {
  // Method callbacks get the address of a COM_INSTANCE, whereas the construct and destruct
  // callbacks get the object's own memory; the two kinds of self must not be mixed.
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return static_cast<TIMER*>(reference->GetCommunicator(0));
}

int32_t TimerConstruct(void* self, void*, void* arguments) {
  new (self) TIMER(TIMER::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t TimerDestruct(void* self, void*, void*) {
  static_cast<TIMER*>(self)->~TIMER();
  return 0;
}

int32_t StartMethod(void* self, void* result, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const int32_t period = reader.Int();
  const int32_t count = reader.Int();
  if (TIMER* timer = Target(self)) timer->Start(period, count);
  StoreBoolResult(result, true);
  return 1;
}

int32_t PauseMethod(void* self, void* result, void*) {
  if (TIMER* timer = Target(self)) timer->Pause();
  StoreBoolResult(result, true);
  return 1;
}

int32_t ResumeMethod(void* self, void* result, void*) {
  if (TIMER* timer = Target(self)) timer->Resume();
  StoreBoolResult(result, true);
  return 1;
}

int32_t StopMethod(void* self, void* result, void*) {
  if (TIMER* timer = Target(self)) timer->Stop();
  StoreBoolResult(result, true);
  return 1;
}

int32_t OnTickMethod(void* self, void* result, void*) {
  if (TIMER* timer = Target(self)) timer->OnTick();
  StoreBoolResult(result, true);
  return 1;
}

void AddMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback) {
  descriptor->AddMethod(number, new METHOD_DESCRIPTOR(), callback);
}

void InitTimerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(TimerConstruct, TimerDestruct);
  AddMethod(descriptor, TIMER::METHOD_START, StartMethod);
  AddMethod(descriptor, TIMER::METHOD_PAUSE, PauseMethod);
  AddMethod(descriptor, TIMER::METHOD_RESUME, ResumeMethod);
  AddMethod(descriptor, TIMER::METHOD_STOP, StopMethod);
  AddMethod(descriptor, TIMER::METHOD_ON_TICK, OnTickMethod);
}

// Initialising this constant calls GetDescriptor during static initialisation, so the descriptor
// exists without a first caller.
KCOM::COMMUNICATOR_DESCRIPTOR* const s_timerRegistered = TIMER::GetDescriptor();

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* TIMER::GetDescriptor() {
  static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(
      VYN_STRING("TIMER"), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(TIMER)), InitTimerClass, VYN_STRING());
  return descriptor;
}

TIMER::TIMER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {
  LiveTimers().push_back(this);
}

TIMER::~TIMER() {
  // Once the entry is removed the timer thread no longer reaches this timer.
  if (KCORE::TIMER_MANAGER::Exists()) TimerManager()->RemoveTimer(KeyOf(this));
  auto& timers = LiveTimers();
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

bool TIMER::Start(int32_t period, int32_t count) {
  // A count of 0 leaves a running entry as it is, and no Start clears expiries already marked.
  if (count == 0) return true;
  // The entry's argument is the timer's 4-byte address.
  const P32<TIMER> self(this);
  TimerManager()->AddTimer(period, &TIMER::OnTimerThreadTick, self.Raw(), KeyOf(this), count);
  return true;
}

// Neither Pause nor Resume touches m_due, so expiries marked before a pause are still dispatched.
bool TIMER::Pause() {
  TimerManager()->PauseTimer(KeyOf(this));
  return true;
}

bool TIMER::Resume() {
  TimerManager()->ResumeTimer(KeyOf(this));
  return true;
}

bool TIMER::Stop() {
  TimerManager()->RemoveTimer(KeyOf(this));
  // The entry goes first: clearing the count before it would let one more expiry slip in and be
  // dispatched after the stop.
  m_due.store(0);
  ++m_stops;
  return true;
}

bool TIMER::OnTick() { return true; }

void TIMER::OnTimerThreadTick(uint32_t argument) {
  TIMER* timer = P32<TIMER>::FromRaw(argument).Get();
  if (timer != nullptr) timer->m_due.fetch_add(1);
}

void TIMER::DispatchDueTimers() {
  struct DUE {
    COM_INSTANCE reference;
    TIMER* timer;
    int32_t count;
    int32_t stops;
  };
  // First the list of due timers, each held by a counted reference, so that
  // an event that destroys a timer changes nothing under the walk.
  std::vector<DUE> due;
  for (TIMER* timer : LiveTimers()) {
    // Reading and zeroing in one atomic step loses nothing: an expiry marked just after it counts
    // for the next dispatch.
    const int32_t count = timer->m_due.exchange(0);
    if (count <= 0) continue;
    due.push_back(DUE{COM_INSTANCE(timer->GetHandle()), timer, count, timer->m_stops});
  }
  // Bound by reference, so the search below sees timers that an event has just removed.
  const auto& live = LiveTimers();
  for (DUE& entry : due) {
    for (int32_t i = 0; i < entry.count; ++i) {
      // A timer without a handle is not held by the reference: it may have
      // gone. A timer stopped by an event gets no further calls.
      if (std::find(live.begin(), live.end(), entry.timer) == live.end()) break;
      // This reads the timer, so it must follow the search above, which compares only addresses.
      // With 3 expiries taken and a Stop in the first call, m_stops no longer equals the copy and
      // the other 2 calls are dropped, even if the event started the timer again.
      if (entry.timer->m_stops != entry.stops) break;
      if (!entry.reference.IsNull()) {
        entry.reference.CallMethod(METHOD_ON_TICK, nullptr, nullptr);
      } else {
        entry.timer->OnTick();
      }
    }
  }
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
