#pragma once
// The base of every object that has an identity and a handle: meshes, nodes,
// sounds, script entities, databanks, containers. A communicator knows its
// own class descriptor (for a class defined by script, the script class's),
// its COM_HANDLE, and the next instance of the same object when a databank
// binds several images of it. Its virtual operations are what loading,
// unloading, saving and the memory statistics call on every object.
//
// Class registration of COMMUNICATOR (class id 1): method 0 builds a bare
// communicator whose descriptor is the first word of the argument block;
// derived classes register their own method 0, which takes the argument
// block as the object's COM_HANDLE*. Every communicator class inherits
// methods 2 (to text) and 7 to 15 (name, pointer, class id, reference count,
// assignment, protection, re-pointing by name or id), which take the address
// of a COM_INSTANCE as self.

#include <cstdint>

#include "KernelCore/Sources/Tools/VirtualObject.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {

class COM_HANDLE;
class COM_INSTANCE;
class DATABASE;
class VYN_STRING;
namespace KCORE {
class IO_STREAM;
}

namespace KCOM {

class CLASS_DESCRIPTOR;
class COMMUNICATOR_DESCRIPTOR;

class COMMUNICATOR : public VIRTUAL_OBJECT {
 public:
  // Script-callable methods every communicator class inherits.
  static constexpr int32_t METHOD_GET_NAME = 7;
  static constexpr int32_t METHOD_GET_POINTER = 8;
  static constexpr int32_t METHOD_GET_CLASS_ID = 9;
  static constexpr int32_t METHOD_GET_REFERENCE_COUNT = 10;
  static constexpr int32_t METHOD_ASSIGN = 11;
  static constexpr int32_t METHOD_SET_PROTECTED = 12;
  static constexpr int32_t METHOD_IS_PROTECTED = 13;
  static constexpr int32_t METHOD_FIND_BY_NAME = 14;
  static constexpr int32_t METHOD_FIND_BY_ID = 15;

  COMMUNICATOR(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : m_descriptor(descriptor), m_handle(handle) {}
  // Descriptor, handle and next instance are copied.
  COMMUNICATOR(const COMMUNICATOR& other);
  COMMUNICATOR& operator=(const COMMUNICATOR& other);
  // Destroying an object that is still protected is reported.
  ~COMMUNICATOR() override;

  // ---- virtual operations, in slot order ----
  virtual int32_t GetReservedValue() { return -1; }
  // Bytes the object owns.
  virtual int32_t GetMemorySize() { return 0; }
  // On every loaded object of a database being taken down.
  virtual void OnDatabaseUnload() {}
  // Before COM_HANDLE::Unload destroys a loaded object it owns.
  virtual void PrepareUnload() {}
  // After the object's read task has finished (priority lock set).
  virtual void OnLoaded() {}
  virtual void ReservedNotify(int32_t, int32_t) {}
  // Turns the packed ids that the object's stored fields hold into
  // references (COM_INSTANCE::InstanciateFromPackedID).
  virtual void InstanciateReferences(int32_t value) {}
  // Releases the references the object holds, before its memory goes.
  virtual void ReleaseReferences() {}
  // The buffer of a databank read of size bytes (the databank class).
  virtual void* AllocateLoadBuffer(int32_t size) { return nullptr; }
  virtual void ReservedHook(int32_t) {}
  // True when the object is ready for use.
  virtual bool PollLoad() { return true; }
  // Save-game state, stored in the section of that name under the key.
  virtual void SaveState(const VYN_STRING& section, int32_t key) {}
  virtual void WriteState(KCORE::IO_STREAM& stream) {}
  virtual void LoadState(const VYN_STRING& section, int32_t key) {}
  virtual void ReadState(KCORE::IO_STREAM& stream) {}

  // ---- queries ----
  // The object's descriptor; with native, the engine class a script class
  // builds on (chunk readers, databank and container flags come from there).
  CLASS_DESCRIPTOR* GetDescriptor(bool native = false) const;
  // The descriptor as set, script class or not (GetDescriptor without
  // native), in line.
  CLASS_DESCRIPTOR* GetStoredDescriptor() const { return m_descriptor; }
  void SetDescriptor(CLASS_DESCRIPTOR* descriptor) { m_descriptor = descriptor; }
  COM_HANDLE* GetHandle() const { return m_handle; }
  void SetHandle(COM_HANDLE* handle) { m_handle = handle; }
  // For warnings: the handle's object id, 0 without a handle.
  int32_t LogId() const;
  // For an object of a script class: the script's reference to it (in the
  // script object's attribute block); null for engine-only objects.
  COM_INSTANCE* GetScriptLink() const { return m_scriptLink.Get(); }
  void SetScriptLink(COM_INSTANCE* link) { m_scriptLink = link; }
  COMMUNICATOR* GetNextInstance() const { return m_nextInstance; }
  void SetNextInstance(COMMUNICATOR* communicator) { m_nextInstance = communicator; }
  // The handle's protected flag, false without a handle.
  bool IsProtected() const;
  // "%s::%s(%i::%i)" of a reference to the object's handle.
  VYN_STRING& ToString(VYN_STRING& text) const;

  // Blocks (pumping the read tasks) until the instance's handle is loaded,
  // its read has failed, no read task is left that could load it, or the
  // load wait limit has passed (reported). True when loaded.
  static bool WaitUntilLoaded(COMMUNICATOR* instance);
  // The database of the object's handle, or null.
  static DATABASE* GetOwnerDatabase(const COMMUNICATOR* communicator);

  // The descriptor of KCOM::COMMUNICATOR (class id 1).
  static COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  CLASS_DESCRIPTOR* m_descriptor;
  P32<COM_INSTANCE> m_scriptLink;
  COM_HANDLE* m_handle;
  COMMUNICATOR* m_nextInstance = nullptr;
};

}  // namespace KCOM
}  // namespace VYN
