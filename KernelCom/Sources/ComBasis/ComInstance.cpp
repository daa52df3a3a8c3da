/*
 * Keeps the count on an object's handle in step with the references that name it, and makes such
 * references from ids, names, packed ids and embedded stream data. The lookups and creations hand
 * their handle to Store, which counts the new one and releases the old; InstanciateFromPackedID
 * counts by hand, since its word held no count. The destructor, Store and move assignment ask the
 * same two file-wide controls, the off switch and the top release guard, before they call
 * ReleaseWord. Calls by method number go through DescriptorOfCall, which loads the object and
 * finds its class.
 */
#include "KernelCom/Sources/ComBasis/ComInstance.h"

#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

// Only the guard on top of the stack is consulted: a pushed guard whose flag is true lifts a
// blocking one beneath it until it is popped.
struct RELEASE_GUARD {
  bool flag;
  DATABASE* database;
};

// Tested by the callers of ReleaseWord, not by ReleaseWord itself, so a new caller has to test it
// too.
bool s_releaseDisabled = false;
// Made at the first push and never freed (references die during shutdown);
// null while no guard was ever pushed.
std::vector<RELEASE_GUARD>* s_guards = nullptr;

// Makes the stack on first use; IsReleaseAllowed looks at s_guards directly, so that a mere
// question allocates nothing.
std::vector<RELEASE_GUARD>& Guards() {
  if (s_guards == nullptr) s_guards = new std::vector<RELEASE_GUARD>();
  return *s_guards;
}

// Releases one counted word. A word that is not a handle (a packed id that
// was never resolved) is refused: releasing it would write into whatever
// lies at that address.
void ReleaseWord(uint32_t word) {
  if (word == 0) return;
  auto* handle = reinterpret_cast<COM_HANDLE*>(static_cast<uintptr_t>(word));
  if (!COM_HANDLE::IsHandleAddress(handle)) {
    // The word is decoded as a packed id for the report: 0x3EB0000F reads as 2006_15, because 2006
    // << 19 is 0x3EB00000.
    const PACKED_COM_ID packed(word);
    ReportFailure("COM_INSTANCE : the word 0x%08X is not a reference (packed id %d_%d never resolved)", word,
                  packed.GetClassId(), packed.GetObjectId());
    return;
  }
  handle->Release();
}

// The script call stack is added to show which script asked. With the object name left empty, the
// object part reads like (2006)::(15) after the type name.
void ReportNotFound(const char* operation, int32_t classId, int32_t objectId) {
  VYN_STRING typeName = COM_SERVICE::GetTypeName(classId);
  VYN_STRING callStack = VM_SERVICE::GetScriptCallStack();
  LogWarning("COM_INSTANCE::%s : %s(%d)::%s(%d) not found %s", operation, typeName.GetBuffer(), classId, "",
             objectId, callStack.GetBuffer());
}

}  // namespace

// ---- construction and assignment ----

COM_INSTANCE::COM_INSTANCE(const KCOM::COMMUNICATOR* communicator) {
  if (communicator == nullptr) {
    ReportFailure("COM_INSTANCE : reference to a null communicator");
    return;
  }
  // The word starts at 0, so Store only counts here and has nothing to release.
  Store(communicator->GetHandle());
}

COM_INSTANCE::COM_INSTANCE(COM_HANDLE* handle) {
  // A new reference has no word of its own to release.
  if (handle != nullptr) handle->AddReference();
  m_handle = handle;
}

COM_INSTANCE::COM_INSTANCE(const COM_INSTANCE& other) { Store(other.GetHandle()); }

// The count passes over with the word, so neither side touches the handle. Zeroing the other word
// keeps its destructor from releasing a count it no longer owns; a packed id moves the same way.
COM_INSTANCE::COM_INSTANCE(COM_INSTANCE&& other) noexcept : m_handle(P32<COM_HANDLE>::FromRaw(other.GetWord())) {
  other.m_handle.SetRaw(0);
}

COM_INSTANCE::COM_INSTANCE(int32_t classId, int32_t objectId) { SetFromID(classId, objectId); }

COM_INSTANCE::COM_INSTANCE(const COM_ID& id) { SetFromComID(id); }

COM_INSTANCE::~COM_INSTANCE() {
  // A forbidden release returns with the handle's count unchanged, so the count stays higher than
  // the number of living references.
  if (m_handle.Raw() == 0 || s_releaseDisabled || !IsReleaseAllowed()) return;
  const uint32_t word = m_handle.Raw();
  // Cleared before the release, because the last release unloads the object, and code run by that
  // must not find the dying handle here.
  m_handle.SetRaw(0);
  ReleaseWord(word);
}

COM_INSTANCE& COM_INSTANCE::operator=(const COM_INSTANCE& other) {
  Store(other.GetHandle());
  return *this;
}

COM_INSTANCE& COM_INSTANCE::operator=(COM_INSTANCE&& other) noexcept {
  // Without this test a move onto itself would zero its own word and then release the handle.
  if (&other == this) return *this;
  // A null word has nothing to release (a vector shifting its references
  // moves them onto moved-from slots).
  const uint32_t old = m_handle.Raw();
  // Decided before the word changes, since IsReleaseAllowed judges the handle this reference holds
  // at that moment.
  const bool release = old != 0 && !s_releaseDisabled && IsReleaseAllowed();
  m_handle.SetRaw(other.m_handle.Raw());
  other.m_handle.SetRaw(0);
  if (release) ReleaseWord(old);
  return *this;
}

void COM_INSTANCE::SetHandle(COM_HANDLE* handle) { Store(handle); }

// Example of the order: a reference that is the sole holder and is assigned to itself goes from
// count 1 to 2 and back to 1. Releasing first would reach 0 and free the handle about to be
// stored.
void COM_INSTANCE::Store(COM_HANDLE* handle) {
  // Counted first: a reference assigned to itself keeps its count.
  if (handle != nullptr) handle->AddReference();
  // The old handle is released as destruction would release it: an object
  // that clears its references while its database is taken down (or after
  // releases were switched off) must not free a handle that the unload pass
  // has freed already or is still walking.
  const uint32_t old = m_handle.Raw();
  const bool release = old != 0 && !s_releaseDisabled && IsReleaseAllowed();
  // The new word is in place before the old handle is released, so whatever an unload triggers
  // already sees the new target.
  m_handle = handle;
  if (release) ReleaseWord(old);
}

// ---- filling ----

bool COM_INSTANCE::SetFromID(int32_t classId, int32_t objectId) {
  COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, objectId);
  // Stored even when null: a failed lookup drops the earlier target instead of leaving the
  // reference on it.
  Store(handle);
  if (handle == nullptr) ReportNotFound("SetFromID", classId, objectId);
  return handle != nullptr;
}

bool COM_INSTANCE::SetFromComID(const COM_ID& id) { return SetFromID(id.GetClassId(), id.GetObjectId()); }

bool COM_INSTANCE::SetFromName(int32_t classId, const VYN_STRING& name) {
  COM_HANDLE* handle = COM_SERVICE::GetHandleByName(classId, name);
  Store(handle);
  if (handle == nullptr) LogWarning("COM_INSTANCE::SetFromName : %d %s not found", classId, name.GetBuffer());
  return handle != nullptr;
}

bool COM_INSTANCE::SetFromDatabaseName(const KCOM::CLASS_DESCRIPTOR* descriptor, const VYN_STRING& name) {
  // A null descriptor is treated as an object that was not found: the reference is cleared and the
  // warning shows an empty class name.
  COM_HANDLE* handle = descriptor != nullptr ? COM_SERVICE::GetHandleOfClassByName(descriptor, name) : nullptr;
  Store(handle);
  if (handle == nullptr)
    LogWarning("COM_INSTANCE::SetFromDatabaseName : %s %s not found",
               descriptor != nullptr ? descriptor->GetName().GetBuffer() : "", name.GetBuffer());
  return handle != nullptr;
}

bool COM_INSTANCE::SetFromClass(const KCOM::CLASS_DESCRIPTOR* descriptor, int32_t objectId) {
  COM_HANDLE* handle = descriptor != nullptr ? COM_SERVICE::GetHandleOfClass(descriptor, objectId) : nullptr;
  Store(handle);
  if (handle == nullptr)
    LogWarning("COM_INSTANCE::SetFromClass : %s %d not found",
               descriptor != nullptr ? descriptor->GetName().GetBuffer() : "", objectId);
  return handle != nullptr;
}

bool COM_INSTANCE::CreateNew(int32_t classId, const VYN_STRING& name) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr) {
    ReportFailure("COM_INSTANCE::CreateNew : class %d is not a communicator class", classId);
    Store(nullptr);
    return false;
  }
  return CreateNewFromDescriptor(descriptor, name);
}

bool COM_INSTANCE::CreateNewFromDescriptor(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const VYN_STRING&) {
  COM_HANDLE* handle = descriptor != nullptr ? descriptor->CreateInstance(nullptr) : nullptr;
  // This count is the reference's own hold on the new object; when it is the only one, clearing
  // the reference unloads the object again.
  Store(handle);
  return handle != nullptr;
}

// Resolves the word in steps: class check, choice of database by the sign of the object id, search
// for an existing handle, then creation of one. For example 0x3EB7FFFD has the low bits 0x7FFFD,
// which sign-extend to -3, so it names 2006_-3 and takes the dynamic path.
void COM_INSTANCE::InstanciateFromPackedID() {
  const uint32_t word = m_handle.Raw();
  if (word == 0) return;
  // From here the word is a packed id, not a counted handle.
  m_handle.SetRaw(0);
  const PACKED_COM_ID packed(word);
  const int32_t classId = packed.GetClassId();
  int32_t objectId = packed.GetObjectId();
  if (KCOM::FindCommunicatorDescriptor(classId) == nullptr) {
    LogWarning("COM_INSTANCE::InstanciateFromPackedID : packed id 0x%08X names class %d, which is not a "
               "communicator class",
               word, classId);
    return;
  }

  DATABASE* database = nullptr;
  VYN_STRING name;
  if (objectId < 0) {
    // A dynamic object stored in a databank.
    if (GetDatabankHooks().toLocalDynamicId != nullptr && !GetDatabankHooks().toLocalDynamicId(classId, objectId))
      return;
    database = DATABASE::GetDynamicDatabase();
    KCOM::MakeDynamicObjectName(name, objectId);
    name.Replace("DYNAMIC_OBJECT", "DATABANK_OBJECT");
  } else {
    database = DATABASE::GetMainDatabase();
  }

  // A handle that already exists is shared, so references resolved from the same id meet on one
  // handle and one count.
  COM_HANDLE* handle = COM_SERVICE::FindHandle(classId, objectId);
  if (handle == nullptr && objectId >= 0) {
    // An object a catalogue lists gets its handle with the entry that says
    // where its data lies, so that it can be loaded.
    OBJECT_LOCATION location;
    if (COM_SERVICE::LocateObject(classId, objectId, location)) {
      handle = location.database->CreateObjectHandle(classId, objectId, location.name);
      if (handle == nullptr) return;
      handle->SetIndexRecord(location.record);
    }
  }
  // Still empty only for ids of 0 and above; if no catalogue lists the object either, its handle
  // is made under this name without an index record being set here.
  if (name.IsEmpty()) name = "UNKNOWN";
  if (handle == nullptr) {
    if (database == nullptr) {
      LogWarning("COM_INSTANCE::InstanciateFromPackedID : no database for %d_%d", classId, objectId);
      return;
    }
    handle = database->CreateObjectHandle(classId, objectId, name);
    if (handle == nullptr) return;
  }
  // Counted directly and not through Store, as the word is already 0 and there is no old handle to
  // release.
  handle->AddReference();
  m_handle = handle;
}

void COM_INSTANCE::SetPackedId(uint32_t packed) {
  Store(nullptr);
  // Written raw, without a count. The word must go through InstanciateFromPackedID or
  // ForgetPackedId before the reference is released or used.
  m_handle.SetRaw(packed);
}

void COM_INSTANCE::ForgetPackedId() {
  if (!COM_HANDLE::IsHandleAddress(GetHandle())) m_handle.SetRaw(0);
}

// An expected class of 0 switches the family check off.
bool COM_INSTANCE::ReadEmbedded(KCORE::IO_STREAM& stream) { return ReadEmbedded(stream, 0); }

bool COM_INSTANCE::ReadEmbedded(KCORE::IO_STREAM& stream, int32_t expectedClassId) {
  // Tested before reading, so a stream with fewer than 4 bytes left is not advanced.
  if (stream.GetSize() - stream.GetPos() < 4) {
    LogWarning("COM_INSTANCE::ReadEmbedded : no class id in the stream");
    Store(nullptr);
    return false;
  }
  int32_t classId = 0;
  stream.GetInt(classId);
  // A null entry is a successful read: the caller gets true together with a null reference, so
  // true alone does not promise an object.
  if (classId == 0) {
    Store(nullptr);
    return true;
  }
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr) {
    LogWarning("COM_INSTANCE::ReadEmbedded : class %d is not a communicator class", classId);
    Store(nullptr);
    return false;
  }
  if (expectedClassId != 0 && !descriptor->IsKindOf(expectedClassId)) {
    LogWarning("COM_INSTANCE::ReadEmbedded : class %d is not of the expected class %d", classId, expectedClassId);
    Store(nullptr);
    return false;
  }
  COM_HANDLE* handle = descriptor->CreateInstance(nullptr);
  // Held before its chunks are read, so that a temporary reference made and dropped during the
  // read cannot take the count to 0.
  Store(handle);
  if (handle == nullptr) return false;
  if (!handle->ReadChunksFromStream(stream)) {
    // A half-read object is dropped, not handed out.
    Store(nullptr);
    return false;
  }
  return true;
}

void COM_INSTANCE::WriteEmbedded(KCORE::IO_STREAM& stream) const {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) {
    stream.PutInt(0);
    return;
  }
  // ReadEmbedded picks the descriptor from this id before it touches the chunks, so the id has to
  // come first.
  stream.PutInt(handle->GetClassId());
  handle->WriteChunksToStream(stream);
}

// ---- use ----

KCOM::COMMUNICATOR* COM_INSTANCE::GetCommunicator(int32_t priority) const {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) {
    ReportFailure("COM_INSTANCE::GetCommunicator : null reference");
    return nullptr;
  }
  return handle->GetCommunicator(priority);
}

void COM_INSTANCE::Reload() {
  if (COM_HANDLE* handle = GetHandle()) handle->Reload();
}

bool COM_INSTANCE::IsDatabankObject() const {
  COM_HANDLE* handle = GetHandle();
  return handle != nullptr && handle->IsDatabankObject();
}

namespace {

// The class whose method a call by number runs on the object the reference
// names (loaded when needed); null, reported, for a null reference.
KCOM::CLASS_DESCRIPTOR* DescriptorOfCall(const COM_INSTANCE& reference, const char* operation, int32_t n) {
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr) {
    ReportFailure("COM_INSTANCE::%s : method %d called on a null reference", operation, n);
    return nullptr;
  }
  // Priority 0 waits for the load. A null result makes the calling method return 0, the same value
  // a method may return itself.
  KCOM::COMMUNICATOR* communicator = handle->GetCommunicator(0);
  if (communicator == nullptr) return nullptr;
  if (handle->IsDatabankObject() && LOADINGS_RECORDER::IsRecording())
    LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::SCRIPT_USE, &handle->GetComId());
  // With false the object's own class is given, even a script class, instead of the native class
  // beneath it.
  return communicator->GetDescriptor(false);
}

}  // namespace

int32_t COM_INSTANCE::CallMethod(int32_t n, void* arguments, void* result) {
  KCOM::CLASS_DESCRIPTOR* descriptor = DescriptorOfCall(*this, "CallMethod", n);
  // The address of this reference is passed as self, so a method can re-point it: the
  // communicator's find methods call SetHandle on it.
  return descriptor != nullptr ? descriptor->CallMethod(n, this, result, arguments) : 0;
}

int32_t COM_INSTANCE::CallWithBlock(int32_t n, void* block, int32_t blockBytes, void* result) {
  KCOM::CLASS_DESCRIPTOR* descriptor = DescriptorOfCall(*this, "CallWithBlock", n);
  return descriptor != nullptr ? descriptor->CallWithBlock(n, this, result, block, blockBytes) : 0;
}

int32_t COM_INSTANCE::CallMethodWithStack(int32_t n, EXEC_STACK* stack, void* result) {
  if (stack == nullptr) {
    ReportFailure("COM_INSTANCE::CallMethodWithStack : method %d called without a stack", n);
    return 0;
  }
  KCOM::CLASS_DESCRIPTOR* descriptor = DescriptorOfCall(*this, "CallMethodWithStack", n);
  return descriptor != nullptr ? descriptor->CallWithStack(n, this, result, *stack) : 0;
}

const VYN_STRING& COM_INSTANCE::GetClassName() const {
  COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? KCOM::GetClassNameOfId(handle->GetClassId()) : EmptyVynString();
}

VYN_STRING& COM_INSTANCE::ToString(VYN_STRING& text) const {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) {
    text.Clear();
    return text;
  }
  // Object 15 of class 2006 gives the class name followed by ::(2006::15).
  text.Format("%s::%s(%i::%i)", GetClassName().GetBuffer(), "", handle->GetClassId(), handle->GetObjectId());
  return text;
}

// Defined beside the handle pool (ComHandle.cpp).
bool IsFreedHandleRecord(const void* address);

bool COM_INSTANCE::IsReleaseAllowed() const {
  // A null reference is always allowed, as there is nothing to release.
  if (s_guards == nullptr || s_guards->empty() || IsNull()) return true;
  const RELEASE_GUARD& top = s_guards->back();
  if (top.flag) return true;
  COM_HANDLE* handle = GetHandle();
  // A record the unload pass freed already has nothing left to release.
  if (IsFreedHandleRecord(handle)) return false;
  // A word that is not a handle has no database: the guard decides alone.
  DATABASE* database = COM_HANDLE::IsHandleAddress(handle) ? handle->GetDatabase() : nullptr;
  // With the guard {false, D} on top, a handle of D is refused here and a handle of another
  // database is allowed by the next line; with {false, null} that line refuses both.
  if (top.database != nullptr && top.database == database) return false;
  return top.database != nullptr;
}

// ---- release control ----

void SetComInstanceReleaseDisabled(bool disabled) { s_releaseDisabled = disabled; }
bool IsComInstanceReleaseDisabled() { return s_releaseDisabled; }

void PushReleaseGuard(bool flag, DATABASE* database) { Guards().push_back({flag, database}); }

void PopReleaseGuard() {
  // Calling pop_back on an empty vector is undefined, so an unpaired pop is reported and changes
  // nothing.
  if (Guards().empty()) {
    ReportFailure("PopReleaseGuard : no release guard to pop");
    return;
  }
  Guards().pop_back();
}

int32_t GetReleaseGuardDepth() { return static_cast<int32_t>(Guards().size()); }

}  // namespace VYN

// ---- the argument block's reference push ----

namespace VYN {

EXEC_STACK& EXEC_STACK::PushComInstance(const COM_INSTANCE& reference) {
  // Loads the object to learn its class. A null reference, or one whose object cannot be had, is
  // pushed with a null type.
  KCOM::COMMUNICATOR* communicator = reference.IsNull() ? nullptr : reference.GetCommunicatorConst();
  return PushComInstanceOfType(reference, communicator != nullptr ? communicator->GetDescriptor(false) : nullptr);
}

}  // namespace VYN
