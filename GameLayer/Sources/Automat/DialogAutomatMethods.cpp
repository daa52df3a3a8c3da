// The dialogue automaton's class registration: the "DIAL_AUT" chunk and
// script methods 27 to 46.
#include <cstdint>
#include <new>
#include <utility>

#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventEndTimer.h"
#include "GameLayer/Sources/Automat/RunningDialogAutomats.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"

namespace VYN::SINT {

namespace {

// Each row gives a method number, one letter for each argument and a letter for the result, with
// '-' for none. The letters must agree with what the method bodies read and store, as nothing here
// checks one against the other.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE DIALOG_AUTOMAT_METHODS[] = {
    {27, "", 's'},  {28, "", 'i'},  {29, "", '-'},  {30, "", '-'}, {31, "r", '-'}, {32, "", 's'}, {33, "s", '-'},
    {34, "", 's'},  {35, "s", '-'}, {36, "i", '-'}, {37, "i", '-'}, {38, "", '-'}, {39, "", '-'}, {40, "", '-'},
    {41, "", 'b'},  {42, "i", '-'}, {43, "", '-'},  {44, "", '-'}, {45, "b", '-'}, {46, "", 'i'},
};

constexpr int32_t kFirstMethod = DIALOG_AUTOMAT::METHOD_GET_LABEL;
// Counts both ends: 46 - 27 + 1 = 20, the number of rows in the table above. This holds only while
// the method numbers have no gaps and these two constants stay the first and the last.
constexpr int32_t kMethodCount = DIALOG_AUTOMAT::METHOD_GET_RUNNING_COUNT - kFirstMethod + 1;

// Picks out the methods that work without an automaton object. The registration, the call thunk
// and CallMethod all rely on this one test, and a number added here also needs a case in
// CallStaticMethod, or calling it does nothing.
constexpr bool IsStaticMethod(int32_t number) {
  return number == DIALOG_AUTOMAT::METHOD_STOP_ALL || number == DIALOG_AUTOMAT::METHOD_HIDE_TIMER_BARS ||
         number == DIALOG_AUTOMAT::METHOD_SHOW_TIMER_BARS ||
         number == DIALOG_AUTOMAT::METHOD_ENABLE_MULTI_CHOICE_UPDATE ||
         number == DIALOG_AUTOMAT::METHOD_GET_RUNNING_COUNT;
}

// Both ends belong to the range. Numbers in it without a case in CallMethod reach its default
// branch and do nothing there.
constexpr bool IsScriptSuppliedMethod(int32_t number) {
  return number >= DIALOG_AUTOMAT::METHOD_SCRIPT_32 && number <= DIALOG_AUTOMAT::METHOD_SCRIPT_38;
}

// Only the running count writes to result; the other methods leave it untouched.
void CallStaticMethod(int32_t number, void* result, const void* arguments) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case DIALOG_AUTOMAT::METHOD_STOP_ALL: StopAllDialogAutomats(); return;
    case DIALOG_AUTOMAT::METHOD_HIDE_TIMER_BARS: DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(true); return;
    case DIALOG_AUTOMAT::METHOD_SHOW_TIMER_BARS: DIALOG_AUTOMAT_EVENT_END_TIMER::SetTimerBarsHidden(false); return;
    case DIALOG_AUTOMAT::METHOD_ENABLE_MULTI_CHOICE_UPDATE: SetMultiChoiceUpdates(in.Bool()); return;
    case DIALOG_AUTOMAT::METHOD_GET_RUNNING_COUNT: KSERV::StoreResult<int32_t>(result, GetDialogAutomatCount()); return;
    default: return;
  }
}

// The registered function receives no method number, so each number gets its own instance with N
// built in. The choice is made at compile time, and the static branch never touches self.
template <int32_t N>
int32_t DialogAutomatMethod(void* self, void* result, void* arguments) {
  if constexpr (IsStaticMethod(N)) {
    CallStaticMethod(N, result, arguments);
    return 0;
  } else {
    return KCOM::CLASS_REGISTRATION::Method<DIALOG_AUTOMAT, N>(self, result, arguments);
  }
}

// Names the result's class for the methods that return text and gives null for the others,
// integers and booleans included. It has to stay in step with the 's' results in the signature
// table.
KCOM::CLASS_DESCRIPTOR* ResultClass(int32_t number) {
  const bool text = number == DIALOG_AUTOMAT::METHOD_GET_LABEL || number == DIALOG_AUTOMAT::METHOD_SCRIPT_32 ||
                    number == DIALOG_AUTOMAT::METHOD_SCRIPT_34;
  return text ? GetStringType() : nullptr;
}

// N counts from 0, so the first method number is added each time: N = 0 registers 27 and N = 19
// registers 46, in ascending order.
template <int32_t... N>
void AddDialogAutomatMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, kFirstMethod + N, &DialogAutomatMethod<kFirstMethod + N>,
                          ResultClass(kFirstMethod + N)),
   ...);
}

// Builds the object in memory the caller has already provided, so nothing is allocated here. The
// handle arrives through the arguments pointer.
int32_t ConstructDialogAutomat(void* self, void*, void* arguments) {
  new (self) DIALOG_AUTOMAT(DIALOG_AUTOMAT::GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

}  // namespace

void InitDialogAutomatClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructDialogAutomat, &KCOM::CLASS_REGISTRATION::Destruct<DIALOG_AUTOMAT>);
  // Must come before the loop below, which looks up the descriptors of the methods added here in
  // order to set their flags.
  AddDialogAutomatMethods(descriptor, std::make_integer_sequence<int32_t, kMethodCount>());
  for (int32_t number = kFirstMethod; number < kFirstMethod + kMethodCount; ++number) {
    METHOD_DESCRIPTOR* method = descriptor->GetOwnMethodDescriptor(number);
    if (method == nullptr) continue;
    if (IsStaticMethod(number)) method->SetStatic(true);
    // Script classes give these their bodies.
    if (IsScriptSuppliedMethod(number)) method->SetRight8(true);
  }
  KCOM::CLASS_REGISTRATION::AddChunkReaders<DIALOG_AUTOMAT>(descriptor, "DIAL_AUT",
                                                            std::integer_sequence<int32_t, 1, 2, 3, 4, 5>());
}

// The count follows from the array itself, so a new row is included without further change. The
// table is static and stays owned by this code.
const KSERV::SCRIPT_METHOD_SIGNATURE* DIALOG_AUTOMAT::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(DIALOG_AUTOMAT_METHODS) / sizeof(DIALOG_AUTOMAT_METHODS[0]));
  return DIALOG_AUTOMAT_METHODS;
}

void DIALOG_AUTOMAT::CallMethod(int32_t number, const void* arguments, void* result) {
  // Lower numbers belong to the parent class and are passed on unchanged.
  if (number < kFirstMethod) {
    AUTOMAT::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_GET_LABEL: KSERV::StoreTextResult(result, m_label); return;
    case METHOD_GET_MOVIE_TIME: KSERV::StoreResult<int32_t>(result, m_movieTime); return;
    case METHOD_SHOW_TIMECODE: SetFlag(FLAG_SHOW_TIMECODE, true); return;
    case METHOD_HIDE_TIMECODE: SetFlag(FLAG_SHOW_TIMECODE, false); return;
    case METHOD_START: Start(in.Object()); return;
    // Nothing natively; the text results are empty texts.
    case METHOD_SCRIPT_32:
    case METHOD_SCRIPT_34: KSERV::StoreTextResult(result, VYN_STRING()); return;
    case METHOD_STOP: RemoveDialogAutomat(this); return;
    case METHOD_IS_RUNNING: KSERV::StoreBoolResult(result, IsDialogAutomatRunning(this)); return;
    case METHOD_PRELOAD: Preload(in.Int()); return;
    default:
      // Lets a static method be called through an object as well. Any other number ends here
      // silently, with result left unwritten.
      if (IsStaticMethod(number)) CallStaticMethod(number, result, arguments);
      return;
  }
}

// ---------------------------------------------------------------- chunk

void DIALOG_AUTOMAT::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const AUTOMAT_CHUNK_PLACE place{"DIALOG_AUTOMAT", LogId(), "DIAL_AUT", version};
  // Read whole into locals first: a chunk cut short changes nothing.
  VYN_STRING label;
  if (!ReadAutomatString(stream, label, place)) return;
  GUID key;
  // Starts from the present key, so that versions 1 and 2, which store none, write the same key
  // back below.
  key.Assign(m_scriptKey);
  int32_t textsClass = 0;
  int32_t textsObject = 0;
  if (version == 1) {
    if (!HasAutomatBytes(stream, 8, place)) return;
    int32_t dropped = 0;
    stream.GetInt(dropped);
    stream.GetInt(dropped);
  }
  // After the label, version 1 holds two integers, 2 two strings, 3 two strings and the key, 4 the
  // key alone, and 5 the key and two integers. The unused values are still read, because what
  // follows them would otherwise be read from the wrong place.
  if (version == 2 || version == 3) {
    VYN_STRING dropped;
    if (!ReadAutomatString(stream, dropped, place) || !ReadAutomatString(stream, dropped, place)) return;
  }
  if (version >= 3) {
    if (!HasAutomatBytes(stream, 16, place) || !key.Read(stream)) return;
  }
  if (version == 5) {
    if (!HasAutomatBytes(stream, 8, place)) return;
    stream.GetInt(textsClass);
    stream.GetInt(textsObject);
  }
  // No read can fail past this point, so the members are changed only now.
  m_label = label;
  m_scriptKey.Assign(key);
  // Versions 1 to 4 clear the flag, even if it was set before.
  SetFlag(FLAG_OWN_TEXTS, version == 5);
  // Both stay 0 before version 5, and a version 5 chunk may also hold a zero. Either way m_texts
  // is left as it was.
  if (textsClass == 0 || textsObject == 0) return;
  const KCOM::COMMUNICATOR_DESCRIPTOR* textsDescriptor = KCOM::FindCommunicatorDescriptor(textsClass);
  // Tested before the object is looked up, so m_texts is not pointed at an object of an unsuitable
  // class. The label, key and flag have already been taken over and stay that way.
  if (textsDescriptor == nullptr || !textsDescriptor->IsKindOf(KSERV::LOCALIZATION_CONTAINER::CLASS_ID)) {
    LogWarning("DIALOG_AUTOMAT %d : \"DIAL_AUT\" version 5 names texts of class %d, which holds no localised texts; "
               "the texts are kept",
               LogId(), textsClass);
    return;
  }
  COM_HANDLE* texts = COM_SERVICE::GetHandle(textsClass, textsObject);
  // An object that cannot be found empties m_texts, unlike an unsuitable class, which leaves the
  // earlier texts in place.
  m_texts = texts != nullptr ? COM_INSTANCE(texts) : COM_INSTANCE();
}

}  // namespace VYN::SINT
