#pragma once
// Counted reference to an object through its handle.
//
// Exactly 4 bytes, as argument blocks, script stacks and stored images see
// it: the address of the target's COM_HANDLE (handles live in the low 4 GB),
// 0 for the null reference. Every non-null reference counts one on its
// handle; releasing the last one unloads the object and frees the handle.
//
// In object data just read (a databank image, a chunk that copies raw
// fields) the same word holds the target's PACKED_COM_ID instead, until the
// owner's COMMUNICATOR::InstanciateReferences turns it into a reference with
// InstanciateFromPackedID. Such a word is not a handle: releasing it is
// refused with a report.
//
// Every operation that stores a new handle counts it first and then releases
// the old one, so that assigning a reference to itself changes nothing.
// Destruction, assignment and SetHandle obey two global controls when they
// release the old handle: a switch that turns every release off (at
// shutdown), and a stack of release guards (while a database is taken down);
// a release they forbid leaves the old handle's count as it is.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {

class COM_HANDLE;
class COM_ID;
class DATABASE;
class EXEC_STACK;
class VYN_STRING;

namespace KCORE {
class IO_STREAM;
}
namespace KCOM {
class CLASS_DESCRIPTOR;
class COMMUNICATOR;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM

class COM_INSTANCE {
 public:
  COM_INSTANCE() = default;
  // References the communicator's handle.
  explicit COM_INSTANCE(const KCOM::COMMUNICATOR* communicator);
  explicit COM_INSTANCE(COM_HANDLE* handle);
  COM_INSTANCE(const COM_INSTANCE& other);
  // Takes the other's word (no count change); the other becomes null.
  COM_INSTANCE(COM_INSTANCE&& other) noexcept;
  // SetFromID.
  COM_INSTANCE(int32_t classId, int32_t objectId);
  explicit COM_INSTANCE(const COM_ID& id);
  ~COM_INSTANCE();

  COM_INSTANCE& operator=(const COM_INSTANCE& other);
  COM_INSTANCE& operator=(COM_INSTANCE&& other) noexcept;
  void SetHandle(COM_HANDLE* handle);
  // Releases the reference (unless the switch or the guards forbid it).
  void Clear() { SetHandle(nullptr); }

  // ---- filling ----
  // The handle of the object located in the databases (created on demand).
  // When there is none the reference becomes null and a failure is reported.
  // Each answers whether the reference is set.
  bool SetFromID(int32_t classId, int32_t objectId);
  bool SetFromComID(const COM_ID& id);
  bool SetFromName(int32_t classId, const VYN_STRING& name);
  bool SetFromDatabaseName(const KCOM::CLASS_DESCRIPTOR* descriptor, const VYN_STRING& name);
  bool SetFromClass(const KCOM::CLASS_DESCRIPTOR* descriptor, int32_t objectId);
  // A new dynamic object of the class, referenced (the name is not used: the
  // object is named by its dynamic id). False when the class has no
  // communicator descriptor.
  bool CreateNew(int32_t classId, const VYN_STRING& name);
  bool CreateNewFromDescriptor(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const VYN_STRING& name);

  // The packed id stored in the word becomes a counted reference (nothing is
  // loaded); 0 stays null. A class id without communicator class is refused:
  // reported, the reference becomes null.
  void InstanciateFromPackedID();
  // Stores a packed id in the word, as stored data holds it. The reference
  // must be null (a held reference is released first).
  void SetPackedId(uint32_t packed);
  // Forgets a packed id that was never resolved: the word becomes 0 and
  // nothing is released (a packed id holds no count). A counted reference
  // is left as it is.
  void ForgetPackedId();

  // Embedded form: the class id (0 for null), then the object's chunks. A
  // read makes a new dynamic object; a class id without communicator class
  // or chunks that cannot be read leave the reference null (reported).
  bool ReadEmbedded(KCORE::IO_STREAM& stream);
  // The same for a field that holds objects of one family: a class id whose
  // descriptor is not of the expected class (CLASS_DESCRIPTOR::IsKindOf) is
  // refused with a warning before anything is made (the reference becomes
  // null, the stream stays after the class id, false). 0 stays a null entry.
  bool ReadEmbedded(KCORE::IO_STREAM& stream, int32_t expectedClassId);
  void WriteEmbedded(KCORE::IO_STREAM& stream) const;

  // ---- use (non-null references) ----
  // The object, instantiated and loaded on demand (priority 0 waits).
  KCOM::COMMUNICATOR* GetCommunicator(int32_t priority) const;
  KCOM::COMMUNICATOR* GetCommunicatorNoArgs() const { return GetCommunicator(0); }
  KCOM::COMMUNICATOR* GetCommunicatorConst() const { return GetCommunicator(0); }
  void Reload();
  bool IsDatabankObject() const;
  // Loads the object and calls method n of its own class with this
  // reference as self. 0 (reported) for a null reference.
  int32_t CallMethod(int32_t n, void* arguments, void* result);
  // The same with an argument block of the engine's own, of blockBytes
  // bytes (CLASS_DESCRIPTOR::CallWithBlock).
  int32_t CallWithBlock(int32_t n, void* block, int32_t blockBytes, void* result);
  int32_t CallMethodWithStack(int32_t n, EXEC_STACK* stack, void* result);
  const VYN_STRING& GetClassName() const;
  // "%s::%s(%i::%i)": class name, object name (empty), class id, object id.
  VYN_STRING& ToString(VYN_STRING& text) const;

  // Whether the release guards let this reference's destruction release.
  bool IsReleaseAllowed() const;

  // ---- the word ----
  COM_HANDLE* GetHandle() const { return m_handle.Get(); }
  bool IsNull() const { return m_handle.Raw() == 0; }
  // The 4-byte word as stored (a handle address or a packed id).
  uint32_t GetWord() const { return m_handle.Raw(); }
  bool operator==(const COM_INSTANCE& other) const { return m_handle.Raw() == other.m_handle.Raw(); }

 protected:
  // Stores the handle (counted) and releases the old one.
  void Store(COM_HANDLE* handle);

  P32<COM_HANDLE> m_handle;
};

static_assert(sizeof(COM_INSTANCE) == 4, "a reference takes one 4-byte slot");

// A reference that does not count: a view of a handle for the length of a
// call, used as the self of methods called on objects that may have no
// counted holder (a temporary counted reference would free such an object
// when it goes).
class BORROWED_INSTANCE : public COM_INSTANCE {
 public:
  explicit BORROWED_INSTANCE(COM_HANDLE* handle) { m_handle = handle; }
  ~BORROWED_INSTANCE() { m_handle = nullptr; }
  BORROWED_INSTANCE(const BORROWED_INSTANCE&) = delete;
  BORROWED_INSTANCE& operator=(const BORROWED_INSTANCE&) = delete;
};

// Release control.
void SetComInstanceReleaseDisabled(bool disabled);
bool IsComInstanceReleaseDisabled();
// A guard {0, D} blocks the releases of references into D, {0, null} blocks
// every release, a guard with a flag other than 0 none. Each push is paired
// with one pop; a pop of an empty stack is reported.
void PushReleaseGuard(bool flag, DATABASE* database);
void PopReleaseGuard();
int32_t GetReleaseGuardDepth();

}  // namespace VYN
