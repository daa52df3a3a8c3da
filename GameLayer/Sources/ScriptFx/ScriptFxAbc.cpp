/*
 * Registers the abstract base class of the script effects and keeps the one list of running
 * effects that the frame update walks. Script calls come in through small handlers that turn the
 * script's reference into an effect and call Start, Stop or SetDuration on it. Start puts an
 * effect on the list, and both Stop and the destructor take it off, because the list holds plain
 * pointers that must not outlive their effects.
 */
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/WalkedList.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The numbers must match the METHOD values that InitScriptFxClass registers. Only 18 takes an
// argument, the integer that ScriptFxSetDurationMethod reads.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SCRIPT_FX_METHODS[] = {
    {16, "", '-'},
    {17, "", '-'},
    {18, "i", '-'},
};

void InitScriptFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_scriptFxDescriptor(VYN_STRING(""), SCRIPT_FX_ABC::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(SCRIPT_FX_ABC)), &InitScriptFxClass,
                                                   VYN_STRING(""));

// Abstract: method 0 makes nothing.
int32_t ConstructScriptFx(void*, void*, void*) { return 0; }

// The void pointer stands for the COMMUNICATOR base, so it is cast to that first and then down.
// The destructor is virtual, so the derived effect's own runs; the memory is not freed here.
int32_t DestructScriptFx(void* self, void*, void*) {
  static_cast<SCRIPT_FX_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_FX_ABC();
  return 0;
}

// self points to the script's reference, not to the effect. A null, empty or foreign reference
// gives null, which turns the calling handler into a no-op.
SCRIPT_FX_ABC* ScriptFxOf(void* self) {
  if (self == nullptr) return nullptr;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return SCRIPT_FX_ABC::From(reference);
}

int32_t ScriptFxStartMethod(void* self, void*, void*) {
  if (SCRIPT_FX_ABC* effect = ScriptFxOf(self)) effect->Start();
  return 0;
}

int32_t ScriptFxStopMethod(void* self, void*, void*) {
  if (SCRIPT_FX_ABC* effect = ScriptFxOf(self)) effect->Stop();
  return 0;
}

// The value is stored unchecked, so zero and negative durations reach the effect, and each effect
// has to cope with them.
int32_t ScriptFxSetDurationMethod(void* self, void*, void* arguments) {
  SCRIPT_FX_ABC* effect = ScriptFxOf(self);
  if (effect == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  effect->SetDuration(in.Int());
  return 0;
}

void InitScriptFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptFx, &DestructScriptFx);
  descriptor->SetAbstract();
  KSERV::AddScriptMethod(descriptor, SCRIPT_FX_ABC::METHOD_START, &ScriptFxStartMethod);
  KSERV::AddScriptMethod(descriptor, SCRIPT_FX_ABC::METHOD_STOP, &ScriptFxStopMethod);
  KSERV::AddScriptMethod(descriptor, SCRIPT_FX_ABC::METHOD_SET_DURATION, &ScriptFxSetDurationMethod);
  descriptor->AddChunkReader("SCPT_FX", 1, &SCRIPT_FX_ABC::ReadChunkV1);
}

// The running effects in start order.
using RUNNING_FX_LIST = KCORE::WALKED_LIST<SCRIPT_FX_ABC>;

// Built at the first call, so it is ready however the static objects of the different files are
// ordered.
RUNNING_FX_LIST& RunningFx() {
  static RUNNING_FX_LIST list;
  return list;
}

void RemoveRunningFx(SCRIPT_FX_ABC* effect) { RunningFx().RemoveFirst(effect); }

}  // namespace

SCRIPT_FX_ABC::SCRIPT_FX_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

// The derived part is already gone here, so the base does its own removal instead of relying on a
// virtual Stop.
SCRIPT_FX_ABC::~SCRIPT_FX_ABC() {
  RemoveRunningFx(this);
  m_stopped = true;
}

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_FX_ABC::GetClassDescriptor() { return &s_scriptFxDescriptor; }

SCRIPT_FX_ABC* SCRIPT_FX_ABC::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<SCRIPT_FX_ABC>(handle->GetCommunicator(0));
}

// The test keeps an effect from being listed twice: RemoveRunningFx takes out one entry only, and
// a second would survive Stop. The elapsed time is not reset.
void SCRIPT_FX_ABC::Start() {
  if (!IsRunning()) RunningFx().Append(this);
  m_paused = false;
  m_stopped = false;
}

void SCRIPT_FX_ABC::Stop() {
  RemoveRunningFx(this);
  m_stopped = true;
}

bool SCRIPT_FX_ABC::IsRunning() const { return RunningFx().Contains(this); }

void SCRIPT_FX_ABC::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<SCRIPT_FX_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // The duration needs four bytes: with size 10 and position 7 only 3 remain, and the old value is
  // kept.
  if (stream->GetSize() - stream->GetPos() < 4) {
    LogWarning("SCRIPT_FX_ABC %d : \"SCPT_FX\" chunk cut short; the duration stays %d", self->LogId(),
               self->m_duration);
    return;
  }
  int32_t duration = 0;
  stream->GetInt(duration);
  self->m_duration = duration;
}

// Derived classes call this first and then add their own fields behind the base's.
void SCRIPT_FX_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_FX_ABC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&SCRIPT_FX_ABC::m_duration>(DURATION_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_FX_ABC::m_elapsed>(ELAPSED_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_FX_ABC::m_paused>(PAUSED_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_FX_ABC::m_stopped>(STOPPED_OFFSET));
}

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_FX_ABC::GetMethodSignatures(int32_t& count) {
  // Taken from the table itself, so a new row is counted without a change here.
  count = static_cast<int32_t>(sizeof(SCRIPT_FX_METHODS) / sizeof(SCRIPT_FX_METHODS[0]));
  return SCRIPT_FX_METHODS;
}

// ---------------------------------------------------------------- list

void UpdateRunningScriptFx() {
  // A paused effect keeps its place: with A, B and C listed and B paused, A and C are updated.
  RunningFx().ForEach([](SCRIPT_FX_ABC& effect) {
    if (!effect.IsPaused()) effect.Update();
  });
}

int32_t GetRunningScriptFxCount() { return RunningFx().GetPlaceCount(); }

SCRIPT_FX_ABC* GetRunningScriptFx(int32_t index) { return RunningFx().GetAt(index); }

}  // namespace VYN::SINT
