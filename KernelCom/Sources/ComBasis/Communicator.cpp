#include "KernelCom/Sources/ComBasis/Communicator.h"

#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

namespace {

// Refresh period of the loading display during blocking waits, shared by
// every wait.
constexpr uint32_t LOADING_REFRESH_MS = 50;
uint32_t s_lastLoadingRefresh = 0;
float s_loadWaitLimitMs = 60000.0f;
int32_t s_loadWaitStepLimit = 0;

void InitCommunicatorClass(CLASS_DESCRIPTOR* descriptor);

COMMUNICATOR_DESCRIPTOR s_communicatorDescriptor(VYN_STRING("COMMUNICATOR"), CLASS_ID_COMMUNICATOR, nullptr,
                                                 static_cast<int32_t>(sizeof(COMMUNICATOR)),
                                                 InitCommunicatorClass, VYN_STRING("a Communicator object"));

// Self of the numbered methods: the address of a reference.
COM_INSTANCE* Reference(void* self) { return static_cast<COM_INSTANCE*>(self); }

// The referenced object, loaded; null for a null reference.
COMMUNICATOR* Loaded(void* self) {
  COM_INSTANCE* reference = Reference(self);
  if (reference == nullptr || reference->IsNull()) return nullptr;
  return reference->GetCommunicator(0);
}

// An engine object's address as a method's 32-bit return value (engine
// objects lie in the low 4 GB).
int32_t AsReturnValue(const void* pointer) {
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  if (address > UINT32_MAX) {
    ReportFailure("COMMUNICATOR : object address %p does not fit a return value", pointer);
    return 0;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(address));
}

template <typename T>
void StoreResult(void* result, T value) {
  if (result != nullptr) std::memcpy(result, &value, sizeof(T));
}

// Method 0 of the class itself: a bare communicator. The argument block's
// first word is its descriptor; a handle there (the handles' instantiation
// convention) gives a communicator of this class bound to that handle.
int32_t Construct(void* self, void*, void* arguments) {
  CLASS_DESCRIPTOR* descriptor = &s_communicatorDescriptor;
  COM_HANDLE* handle = nullptr;
  if (COM_HANDLE::IsHandleAddress(arguments)) {
    handle = static_cast<COM_HANDLE*>(arguments);
  } else if (arguments != nullptr) {
    uint32_t word = 0;
    std::memcpy(&word, arguments, sizeof(word));
    if (word != 0) descriptor = reinterpret_cast<CLASS_DESCRIPTOR*>(static_cast<uintptr_t>(word));
  }
  new (self) COMMUNICATOR(descriptor, handle);
  return 0;
}

int32_t Destruct(void* self, void*, void*) {
  static_cast<COMMUNICATOR*>(self)->~COMMUNICATOR();
  return 0;
}

int32_t ToText(void* self, void* result, void*) {
  VYN_STRING text;
  if (COMMUNICATOR* communicator = Loaded(self)) {
    text.Format("COMMUNICATOR[%s / %s]", communicator->GetDescriptor(false)->GetName().GetBuffer(), "");
  } else {
    text = "COMMUNICATOR[NULL HANDLE]";
  }
  if (result != nullptr) ConstructInSlot<VYN_STRING>(result, std::move(text));
  return 0;
}

int32_t GetName(void* self, void* result, void*) {
  Loaded(self);
  if (result != nullptr) ConstructInSlot<VYN_STRING>(result);
  return 0;
}

int32_t GetPointer(void* self, void*, void*) { return AsReturnValue(Loaded(self)); }

int32_t GetClassId(void* self, void* result, void*) {
  COMMUNICATOR* communicator = Loaded(self);
  const int32_t classId = communicator != nullptr ? Reference(self)->GetHandle()->GetClassId() : 0;
  StoreResult<int32_t>(result, classId);
  return classId;
}

int32_t GetReferenceCount(void* self, void* result, void*) {
  COMMUNICATOR* communicator = Loaded(self);
  const int32_t count =
      communicator != nullptr ? static_cast<int32_t>(Reference(self)->GetHandle()->GetReferenceCount()) : 0;
  StoreResult<int32_t>(result, count);
  return count;
}

// The argument is the address of a script's reference: read only when it
// lies in script memory, and its word taken only when it names an object
// (none otherwise, warned).
int32_t Assign(void* self, void*, void* arguments) {
  Loaded(self);
  if (arguments == nullptr || self == nullptr) return 0;
  uint32_t word = 0;
  std::memcpy(&word, arguments, sizeof(word));
  const void* other = SCRIPT_WORDS::Address(word, sizeof(uint32_t));
  if (other == nullptr) return 0;
  uint32_t held = 0;
  std::memcpy(&held, other, sizeof(held));
  Reference(self)->SetHandle(SCRIPT_WORDS::Handle(held));
  return 0;
}

int32_t SetProtected(void* self, void*, void* arguments) {
  Loaded(self);
  COM_INSTANCE* reference = Reference(self);
  if (reference == nullptr || reference->IsNull() || arguments == nullptr) return 0;
  uint8_t on = 0;
  std::memcpy(&on, arguments, 1);
  reference->GetHandle()->SetFlag(COM_HANDLE::FLAG_PROTECTED, on != 0);
  return 0;
}

int32_t IsProtectedMethod(void* self, void* result, void*) {
  Loaded(self);
  COM_INSTANCE* reference = Reference(self);
  const bool on = reference != nullptr && !reference->IsNull() && reference->GetHandle()->IsProtected();
  StoreResult<uint8_t>(result, on ? 1 : 0);
  return on ? 1 : 0;
}

// Re-points self at the object found, when there is one.
int32_t Repoint(COM_INSTANCE* reference, COM_HANDLE* found) {
  if (found == nullptr) return 0;
  reference->SetHandle(found);
  return AsReturnValue(found->GetCommunicator(0));
}

int32_t FindByName(void* self, void*, void* arguments) {
  if (Loaded(self) == nullptr || arguments == nullptr) return 0;
  COM_INSTANCE* reference = Reference(self);
  // The argument block holds the caller's string (its three words).
  const VYN_STRING name = SCRIPT_WORDS::Text(arguments);
  return Repoint(reference, COM_SERVICE::GetHandleByName(reference->GetHandle()->GetClassId(), name));
}

int32_t FindById(void* self, void*, void* arguments) {
  if (Loaded(self) == nullptr || arguments == nullptr) return 0;
  COM_INSTANCE* reference = Reference(self);
  int32_t objectId = 0;
  std::memcpy(&objectId, arguments, sizeof(objectId));
  return Repoint(reference, COM_SERVICE::GetHandle(reference->GetHandle()->GetClassId(), objectId));
}

METHOD_DESCRIPTOR* NewMethod(CLASS_DESCRIPTOR* result) {
  auto* method = new METHOD_DESCRIPTOR();
  if (result != nullptr) method->SetReturnType(nullptr, nullptr, result);
  return method;
}

void InitCommunicatorClass(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&Construct, &Destruct);
  descriptor->SetToFromString(&ToText, nullptr);
  descriptor->AddMethod(COMMUNICATOR::METHOD_GET_NAME, NewMethod(GetStringType()), &GetName);
  descriptor->AddMethod(COMMUNICATOR::METHOD_GET_POINTER, NewMethod(nullptr), &GetPointer);
  descriptor->AddMethod(COMMUNICATOR::METHOD_GET_CLASS_ID, NewMethod(GetIntType()), &GetClassId);
  descriptor->AddMethod(COMMUNICATOR::METHOD_GET_REFERENCE_COUNT, NewMethod(GetIntType()), &GetReferenceCount);
  descriptor->AddMethod(COMMUNICATOR::METHOD_ASSIGN, NewMethod(nullptr), &Assign);
  descriptor->AddMethod(COMMUNICATOR::METHOD_SET_PROTECTED, NewMethod(nullptr), &SetProtected);
  descriptor->AddMethod(COMMUNICATOR::METHOD_IS_PROTECTED, NewMethod(GetBoolType()), &IsProtectedMethod);
  METHOD_DESCRIPTOR* byName = NewMethod(nullptr);
  byName->SetRight4(true);
  descriptor->AddMethod(COMMUNICATOR::METHOD_FIND_BY_NAME, byName, &FindByName);
  METHOD_DESCRIPTOR* byId = NewMethod(nullptr);
  byId->SetRight4(true);
  descriptor->AddMethod(COMMUNICATOR::METHOD_FIND_BY_ID, byId, &FindById);
}

}  // namespace

COMMUNICATOR_DESCRIPTOR* COMMUNICATOR::GetClassDescriptor() { return &s_communicatorDescriptor; }

COMMUNICATOR::COMMUNICATOR(const COMMUNICATOR& other)
    : VIRTUAL_OBJECT(other),
      m_descriptor(other.m_descriptor),
      m_handle(other.m_handle),
      m_nextInstance(other.m_nextInstance) {}

COMMUNICATOR& COMMUNICATOR::operator=(const COMMUNICATOR& other) {
  m_descriptor = other.m_descriptor;
  m_handle = other.m_handle;
  m_nextInstance = other.m_nextInstance;
  return *this;
}

// A script protects an object (method 12) and may let go of it all the
// same: warned, the destruction goes on.
COMMUNICATOR::~COMMUNICATOR() {
  if (m_handle != nullptr && m_handle->IsProtected())
    LogWarning("COMMUNICATOR::~COMMUNICATOR : %s object %d_%d%s is protected; it is destroyed all the same",
               s_communicatorDescriptor.GetName().GetBuffer(), m_handle->GetClassId(), m_handle->GetObjectId(), "");
}

CLASS_DESCRIPTOR* COMMUNICATOR::GetDescriptor(bool native) const {
  if (native && m_descriptor != nullptr && m_descriptor->IsScriptClass()) return m_descriptor->GetNativeDescriptor();
  return m_descriptor;
}

int32_t COMMUNICATOR::LogId() const { return m_handle != nullptr ? m_handle->GetObjectId() : 0; }

bool COMMUNICATOR::IsProtected() const { return m_handle != nullptr && m_handle->IsProtected(); }

VYN_STRING& COMMUNICATOR::ToString(VYN_STRING& text) const {
  // Formatted from the handle: a temporary counted reference would free an
  // object that nothing else holds.
  BORROWED_INSTANCE reference(m_handle);
  return reference.ToString(text);
}

DATABASE* COMMUNICATOR::GetOwnerDatabase(const COMMUNICATOR* communicator) {
  if (communicator == nullptr || communicator->m_handle == nullptr) return nullptr;
  return communicator->m_handle->GetDatabase();
}

bool COMMUNICATOR::WaitUntilLoaded(COMMUNICATOR* instance) {
  COM_HANDLE* handle = instance != nullptr ? instance->GetHandle() : nullptr;
  if (handle == nullptr) return false;
  if (handle->IsLoaded()) return true;

  VYN_STRING typeName = COM_SERVICE::GetTypeName(handle->GetClassId());
  VYN_STRING name;
  name.Format("%s(%d)::%s(%d)", typeName.GetBuffer(), handle->GetClassId(), "", handle->GetObjectId());
  FILES_MANAGER::SetLoadingName(name);

  const auto start = std::chrono::steady_clock::now();
  bool first = true;
  int32_t steps = 0;
  while (!handle->IsLoaded()) {
    if (first) {
      first = false;
      if (KCORE::TIME* time = KCORE::TIME::Instance()) {
        const auto now = static_cast<uint32_t>(static_cast<int64_t>(time->GetTime()));
        if (now - s_lastLoadingRefresh >= LOADING_REFRESH_MS) {
          s_lastLoadingRefresh = now;
          OS::DrawLoadingMessage();
        }
      }
    }
    FILES_MANAGER::Update();
    if (handle->IsLoaded()) break;
    // The read ended without loading the object (reported by the reader).
    // A wait that no read ends (what data or a script asked for may be
    // too large to come in the time, or its read may have been dropped) is
    // warned: the caller goes on with an object that is not loaded.
    if (handle->IsReadFailed()) return false;
    if (FILES_MANAGER::AreReadTasksDone()) {
      LogWarning("COMMUNICATOR::WaitUntilLoaded : no read is left that loads %s; it is not loaded", name.GetBuffer());
      return false;
    }
    if (s_loadWaitStepLimit > 0 && ++steps >= s_loadWaitStepLimit) {
      LogWarning("COMMUNICATOR::WaitUntilLoaded : gave up waiting for %s after %d passes; it is not loaded",
                 name.GetBuffer(), steps);
      return false;
    }
    const std::chrono::duration<float, std::milli> waited = std::chrono::steady_clock::now() - start;
    if (waited.count() > s_loadWaitLimitMs) {
      LogWarning("COMMUNICATOR::WaitUntilLoaded : gave up waiting for %s after %d ms; it is not loaded",
                 name.GetBuffer(), static_cast<int32_t>(waited.count()));
      return false;
    }
  }
  return true;
}

}  // namespace VYN::KCOM

namespace VYN {

void SetLoadWaitLimit(float milliseconds) { KCOM::s_loadWaitLimitMs = milliseconds; }
float GetLoadWaitLimit() { return KCOM::s_loadWaitLimitMs; }
void SetLoadWaitStepLimit(int32_t steps) { KCOM::s_loadWaitStepLimit = steps; }

}  // namespace VYN
