#pragma once
// Class descriptors and the class registry.
//
// Every class that the engine, the script machine, the loader or the module
// loop address by number owns one CLASS_DESCRIPTOR: its identity (class id,
// optional name, description and GUID text), its parent, the size of one
// instance, and the tables of its methods (callbacks addressed by number),
// attributes, enum values and chunk readers and writers. Descriptors are
// static objects appended to the global list while the program is built,
// completed once at start-up by InitAllClassDescriptors (each class's init
// function runs after its parent's), and looked up by class id.
//
// Methods 0 to 6 are the same in every class: construct in place, destruct in
// place, convert to text, convert from text, first per-frame pass, second
// per-frame pass, restore the virtual table of an instance read raw. A root
// class gets them with empty callbacks; a derived class inherits its parent's
// table (except the construct and destruct callbacks) and appends its own
// methods after it.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/AccessRightsInterface.h"
#include "KernelCom/Sources/ComBasis/ComTypes.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class MEM_POOL_HEADER;
}

namespace VYN::KCOM {

class COMMUNICATOR_DESCRIPTOR;
class SINGLETON_DESCRIPTOR;

// Numbers of the system methods.
constexpr int32_t METHOD_CONSTRUCT = 0;
constexpr int32_t METHOD_DESTRUCT = 1;
constexpr int32_t METHOD_TO_STRING = 2;
constexpr int32_t METHOD_FROM_STRING = 3;
constexpr int32_t METHOD_UPDATE = 4;
constexpr int32_t METHOD_UPDATE2 = 5;
constexpr int32_t METHOD_RESTORE_VTABLE = 6;
constexpr int32_t SYSTEM_METHOD_COUNT = 7;

class CLASS_DESCRIPTOR : public ACCESS_RIGHTS_INTERFACE {
 public:
  using INIT_FUNCTION = void (*)(CLASS_DESCRIPTOR* descriptor);

  static constexpr uint32_t STATE_INIT_PENDING = 0x1;
  static constexpr int32_t POOL_FROM_HEAP = -1;
  static constexpr int32_t NO_METHOD = -1;

  struct METHOD_ENTRY {
    METHOD_DESCRIPTOR* descriptor;
    METHOD_CALLBACK callback;
  };

  // Appends the descriptor to the global list. The rights word is 1 and the
  // pool setting -1 in every registration of the engine.
  CLASS_DESCRIPTOR(const VYN_STRING& name, int32_t classId, const char* classGuid, int32_t instanceSize,
                   INIT_FUNCTION initFunction, const VYN_STRING& description, CLASS_DESCRIPTOR* parent,
                   int32_t poolSetting = POOL_FROM_HEAP, uint32_t accessRights = 1);
  CLASS_DESCRIPTOR(const CLASS_DESCRIPTOR&) = delete;
  CLASS_DESCRIPTOR& operator=(const CLASS_DESCRIPTOR&) = delete;
  virtual ~CLASS_DESCRIPTOR();

  // Calls method n with the argument block of the stack (through CallMethod,
  // so a descriptor kind that replaces CallMethod is used).
  virtual int32_t CallWithStack(int32_t n, void* self, void* result, EXEC_STACK& stack);
  // Calls the callback of method n with (self, result, arguments). Method
  // numbers come from script byte code: a number outside the table or an
  // empty callback is reported and nothing is called (answer 0).
  virtual int32_t CallMethod(int32_t n, void* self, void* result, void* arguments);
  // Calls method n with an argument block of blockBytes bytes: how engine
  // code hands a block of its own (on its stack, in its records) to a
  // method a script class may answer. A script's body of the method reads
  // no more of the block than that, whatever its byte code declares (the
  // rest reads as zeros). Here, CallMethod.
  virtual int32_t CallWithBlock(int32_t n, void* self, void* result, void* block, int32_t blockBytes);
  // Raw memory for one instance (engine heap or the class's pool); neither
  // constructs nor clears it. The live count follows.
  virtual void* AllocateInstance();
  virtual void FreeInstance(void* memory);
  virtual bool IsStaticClass() const { return false; }
  virtual bool IsCommunicatorClass() const { return false; }
  // The descriptor as a communicator descriptor, null for other kinds: what
  // a dynamic_cast answers, for the price of a virtual call.
  virtual COMMUNICATOR_DESCRIPTOR* AsCommunicator() { return nullptr; }
  virtual bool IsSingletonClass() const { return false; }
  // The descriptor that holds the class's one instance, null for a class
  // that has none: the descriptor itself for a singleton class, the engine
  // class's for a script class extending one. Never cast a descriptor that
  // answers IsSingletonClass: a script class's is no SINGLETON_DESCRIPTOR.
  virtual SINGLETON_DESCRIPTOR* AsSingleton() { return nullptr; }
  virtual bool IsScriptClass() const { return false; }
  virtual bool IsContainerClass() const { return false; }
  virtual bool IsPartitionClass() const { return false; }
  virtual CLASS_DESCRIPTOR* GetNativeDescriptor() { return this; }
  virtual int32_t GetPoolSetting() const { return m_poolSetting; }

  // Walk of the loaded objects of a class that keeps a table of its objects
  // (the communicator classes): calls method n on every loaded object, from
  // the last object of the table to the first, each through a temporary
  // reference to it. With `throughReference` false the class's own callback
  // of method n is called (nothing when it is empty); with true the call goes
  // through the reference, to the object's own class. Answers false when the
  // class keeps no such table (this base), true otherwise.
  virtual bool CallOnLoadedObjects(int32_t n, bool throughReference);

  // Registration, from the class's init function.
  void SetConstructDestruct(METHOD_CALLBACK construct, METHOD_CALLBACK destruct);
  // An abstract class registers callbacks that construct nothing: no object
  // of it is ever made from a reference (not inherited).
  void SetAbstract() { m_abstract = true; }
  bool IsAbstract() const { return m_abstract; }
  // From now on the instances come from the class's instance pool, grown by
  // `count` instances a chunk, whatever the pool setting answers: objects
  // made one after another lie side by side, in the order they were made,
  // and a per-frame walk over many of them reads one forward stream of
  // memory rather than heap blocks spread between other allocations. Instances made before still go back to the
  // heap. The pool outlives the descriptor: objects may still be destroyed
  // after it at the program's exit.
  void KeepInstancesTogether(int32_t count) { m_togetherCount = count > 0 ? count : 1; }
  void SetToFromString(METHOD_CALLBACK toString, METHOD_CALLBACK fromString);
  void SetUpdateCallback(METHOD_CALLBACK callback);
  void SetUpdate2Callback(METHOD_CALLBACK callback);
  void SetRestoreVTable(METHOD_CALLBACK callback);
  // Appends {descriptor, callback} at the end of the table: a method's number
  // is its position, the number argument is not used. Marks the descriptor
  // static for a static class and for a non-communicator class of size 0
  // (a descriptor another table holds is copied first and the copy marked).
  void AddMethod(int32_t methodNumber, METHOD_DESCRIPTOR* descriptor, METHOD_CALLBACK callback);
  // The descriptor of entry n for the class to change (its flags, its
  // result): when other tables hold it too (a method inherited or shared by
  // every root class), the entry first gets a copy held by this class
  // alone. Null when n names no entry or the entry has no descriptor. A
  // class changes its methods' descriptors only through this.
  METHOD_DESCRIPTOR* GetOwnMethodDescriptor(int32_t n);
  // Replaces the callback of entry n and sets flag 0x200 on its descriptor
  // (the class's own, GetOwnMethodDescriptor).
  void OverrideMethod(int32_t n, METHOD_CALLBACK callback);
  void SetMethodCallback(int32_t n, METHOD_CALLBACK callback);
  void ClearMethodCallback(int32_t n);
  void AddAttribute(ATTRIBUTE_DESCRIPTOR* attribute);
  void AddEnumValue(const VYN_STRING& name, int32_t value, const VYN_STRING& description);
  // The value of the last record plus one, 0 for the first record.
  void AddEnumValueNext(const VYN_STRING& name, const VYN_STRING& description);
  void AddChunkReader(const char* tag, int32_t version, CHUNK_CALLBACK reader);
  void AddChunkWriter(const char* tag, int32_t version, CHUNK_CALLBACK writer);
  void SetPauseMethods(int32_t pause, int32_t resume, int32_t latePause);

  // Placeholder registered at the numbers a class leaves free; does nothing.
  static int32_t Nop(void* self, void* result, void* arguments);
  // The shared descriptor that goes with Nop at such numbers.
  static METHOD_DESCRIPTOR* GetPlaceholderMethod();

  // Completes the descriptor once: parent first, inherited tables, system
  // methods of a root class, then the init function.
  void Init();
  // Appends methods 0 to 6 with empty callbacks (root classes).
  void AddSystemMethods();

  // Queries.
  const VYN_STRING& GetName() const { return m_name; }
  const VYN_STRING& GetDescription() const { return m_description; }
  int32_t GetClassId() const { return m_classId; }
  bool HasClassId(int32_t classId) const { return m_classId == classId; }
  // The class or one of its parents has the id (a bounded walk: a chain of
  // parents that loops ends the search). In line: class tests on per-frame
  // paths ask it.
  bool IsKindOf(int32_t classId) const {
    int32_t depth = 0;
    for (const CLASS_DESCRIPTOR* d = this; d != nullptr && depth < 4096; d = d->m_parent, ++depth)
      if (d->m_classId == classId) return true;
    return false;
  }
  CLASS_DESCRIPTOR* GetParent() const { return m_parent; }
  void SetParent(CLASS_DESCRIPTOR* parent) { m_parent = parent; }
  int32_t GetInstanceSize() const { return m_instanceSize; }
  int32_t GetLiveInstanceCount() const { return m_liveInstances; }
  // Bytes a value of the class takes in an argument block: 4 for a
  // communicator class (a reference), else the instance size.
  int32_t GetValueSize() const { return IsCommunicatorClass() ? 4 : m_instanceSize; }
  INIT_FUNCTION GetInitFunction() const { return m_initFunction; }
  void SetInitFunction(INIT_FUNCTION initFunction) { m_initFunction = initFunction; }
  const char* GetClassGuid() const { return m_classGuid; }
  int32_t GetObjectId() const { return m_objectId; }
  bool HasRunTimeObjectId() const { return m_objectId < 0; }
  uint32_t GetState() const { return m_state; }

  int32_t GetMethodCount() const { return static_cast<int32_t>(m_methods.size()); }
  // Null for an empty callback and for a number outside the table.
  METHOD_CALLBACK GetMethodCallback(int32_t n) const;
  METHOD_DESCRIPTOR* GetMethodDescriptor(int32_t n) const;
  int32_t FindMethodIndex(const VYN_STRING& text) const;

  int32_t GetAttributeCount() const { return static_cast<int32_t>(m_attributes.size()); }
  ATTRIBUTE_DESCRIPTOR* GetAttribute(int32_t n) const;
  int32_t FindAttributeIndex(const VYN_STRING& text) const;
  ATTRIBUTE_DESCRIPTOR* FindAttribute(const VYN_STRING& text) const;
  // Set and get accessors of attribute n. An index outside the list or an
  // empty accessor is reported and answers 0.
  int32_t CallAttributeAccessor(int32_t n, void* self, void* result, void* value);
  int32_t CallAttributeGetter(int32_t n, void* self, void* result, void* arguments);

  int32_t GetEnumValueCount() const { return static_cast<int32_t>(m_enumValues.size()); }
  ENUM_DESCRIPTOR* GetEnumRecord(int32_t n) const;
  const VYN_STRING& GetEnumName(int32_t n) const;
  const VYN_STRING& GetEnumDescription(int32_t n) const;
  int32_t GetEnumValue(int32_t n) const;
  int32_t FindEnumIndex(const VYN_STRING& text) const;

  int32_t GetChunkReaderCount() const { return static_cast<int32_t>(m_chunkReaders.size()); }
  CHUNK* GetChunkReader(int32_t n) const;
  // Reader of the first registration whose tag and version equal the header's.
  CHUNK_CALLBACK FindChunkReader(const CHUNK& header) const;
  int32_t GetChunkWriterCount() const { return static_cast<int32_t>(m_chunkWriters.size()); }
  CHUNK* GetChunkWriter(int32_t n) const;
  CHUNK_CALLBACK GetChunkWriterCallback(int32_t n) const;

  int32_t GetPauseMethod() const { return m_pauseMethod; }
  int32_t GetResumeMethod() const { return m_resumeMethod; }
  int32_t GetLatePauseMethod() const { return m_latePauseMethod; }

  // Compares the stack's argument entries with the method's parameters:
  // -1 when they agree, else the failing position (reported).
  int32_t CheckArguments(int32_t n, const EXEC_STACK& stack) const;

  // Maintenance.
  void ClearMethods();
  void ClearEnumValues();
  void ClearAttributes();
  void Reset();

  // The descriptor of CLASS_DESCRIPTOR itself (class id 4567).
  static CLASS_DESCRIPTOR* GetDescriptor();

 protected:
  // CallMethod over the class's own table, for kinds that do not replace it.
  int32_t CallTableMethod(int32_t n, void* self, void* result, void* arguments) {
    if (static_cast<size_t>(n) < m_methods.size()) {
      if (METHOD_CALLBACK callback = m_methods[static_cast<size_t>(n)].callback)
        return callback(self, result, arguments);
    }
    return ReportUncallableMethod(n);
  }

 private:
  // A number outside the table or an empty callback: reported, answer 0.
  int32_t ReportUncallableMethod(int32_t n) const;
  MEM_POOL_HEADER* GetInstancePool();
  void ReleaseChunks();

  VYN_STRING m_name;
  VYN_STRING m_description;
  uint32_t m_state;
  CLASS_DESCRIPTOR* m_parent;
  INIT_FUNCTION m_initFunction;
  int32_t m_instanceSize;
  bool m_abstract = false;
  int32_t m_liveInstances = 0;
  int32_t m_classId;
  int32_t m_objectId;
  const char* m_classGuid;
  std::vector<METHOD_ENTRY> m_methods;
  std::vector<ENUM_DESCRIPTOR*> m_enumValues;
  std::vector<ATTRIBUTE_DESCRIPTOR*> m_attributes;
  MEM_POOL_HEADER* m_instancePool = nullptr;
  int32_t m_poolSetting;
  // The chunk count of KeepInstancesTogether; 0 when it was not asked for.
  int32_t m_togetherCount = 0;
  std::vector<CHUNK*> m_chunkReaders;
  std::vector<CHUNK*> m_chunkWriters;
  int32_t m_pauseMethod = NO_METHOD;
  int32_t m_resumeMethod = NO_METHOD;
  int32_t m_latePauseMethod = NO_METHOD;
};

}  // namespace VYN::KCOM

namespace VYN {

// The global descriptor list, in construction order.
std::vector<KCOM::CLASS_DESCRIPTOR*>& GetClassDescriptorList();
int32_t GetClassDescriptorCount();
// Null for a position outside the list.
KCOM::CLASS_DESCRIPTOR* GetClassDescriptorAt(int32_t i);
void AddClassDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor);
void RemoveClassDescriptor(KCOM::CLASS_DESCRIPTOR* descriptor);
// The first descriptor of the list with that class id (constant time); null
// when none.
KCOM::CLASS_DESCRIPTOR* FindListedClassDescriptor(int32_t classId);
// The class-id table first, then the list in order; null when none.
KCOM::CLASS_DESCRIPTOR* FindClassDescriptor(int32_t classId);
KCOM::CLASS_DESCRIPTOR* FindClassDescriptorByName(const VYN_STRING& text);
bool IsClassRegistered(const KCOM::CLASS_DESCRIPTOR* descriptor);
// Start-up: Init on every descriptor of the list, in order, entering each in
// the class-id table.
void InitAllClassDescriptors();
// Exit: Reset on every descriptor of the list.
void ReleaseAllClassDescriptors();
// Growth of the engine heaps' used span during InitAllClassDescriptors.
int32_t GetClassInitMemory();
// Run-time object ids come in bands of DYNAMIC_ID_BAND_SIZE: band 0 (-1 to
// -1,000,000) is the run's own, band n (n >= 1) holds the run-time objects
// a databank of id n stores (its local ids -1 to -1,000,000, less n x
// 1,000,000).
inline constexpr int32_t DYNAMIC_ID_BAND_SIZE = 1000000;
// The band of a negative id; -1 for another.
int32_t DynamicIdBand(int32_t id);
// The run-time object-id counter: answers its value (-1 first) and counts down,
// from the smallest int on to -2. It passes over the bands whose ids a
// databank's stored objects have or may have (DATABANK_HOOKS::
// dynamicIdBandTaken), asked when the counter enters a band and after
// NoteDynamicIdBandsChanged.
int32_t NextDynamicObjectId();
// A databank was bound: the bands are asked again.
void NoteDynamicIdBandsChanged();
// The counter's next answer becomes next (a negative id).
void SetNextDynamicObjectId(int32_t next);
// Whether the counter went round or was set: from then on its answers may
// be ids that live objects hold, which the makers of objects pass over.
bool DynamicObjectIdsMayRepeat();

}  // namespace VYN
