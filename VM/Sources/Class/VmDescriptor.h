#pragma once
// A script class that extends an engine class, as the object model sees it:
// one more class descriptor whose parent is the engine class's. Engine
// objects the scripts create for the class carry it as their descriptor and
// their script link points at the script's reference to them; every call
// by method number on them then passes through here. A number the class
// has an event for starts the event's code as a script thread, run at once
// inside the call; any other number, and every number while the scheduler's
// run flag is clear, reaches the engine class as before. The thread gets a
// copy of the argument block; the object references the engine method
// declares in it (METHOD_DESCRIPTOR::AddReferenceArgument) are held counted
// by the thread until it ends, as is the event's object (a reference word
// of an engine's block at a slot its method does not declare is warned, and
// not held); the strings in
// the block become the thread's own copies of the caller's texts, destroyed
// when it ends, so that a handler that waits still reads them after the
// caller has freed its own.
//
// Descriptors take the script class ids 666666, 666667, ... (never reused)
// and live as long as their class's info: created by the class reader for a
// class with events, deleted when the class unloads. Deletion first hands
// the objects back to the engine class. Not a communicator descriptor:
// its objects live in the engine class's table. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"

namespace VYN::VM {

class CLASS_VM;

class VM_DESCRIPTOR : public KCOM::CLASS_DESCRIPTOR {
 public:
  static constexpr int32_t FIRST_CLASS_ID = 666666;
  // Bytes of an event thread's own result slot.
  static constexpr int32_t RESULT_SLOT_SIZE = 64;

  VM_DESCRIPTOR(KCOM::CLASS_DESCRIPTOR* engineDescriptor, int32_t handlerCount);
  ~VM_DESCRIPTOR() override;

  // Runs the script class's body of method n as an event when it has one
  // (the engine class's method otherwise). The body reads no more of the
  // block than the caller hands: blockBytes, or, for a block of no stated
  // size (a script's own, calling the method through the engine), what
  // script memory holds of what the body declares.
  int32_t CallMethod(int32_t n, void* self, void* result, void* arguments) override;
  int32_t CallWithBlock(int32_t n, void* self, void* result, void* block, int32_t blockBytes) override;
  void* AllocateInstance() override { return m_engine->AllocateInstance(); }
  void FreeInstance(void* memory) override { m_engine->FreeInstance(memory); }
  bool IsCommunicatorClass() const override { return m_engine->IsCommunicatorClass(); }
  bool IsSingletonClass() const override { return m_engine->IsSingletonClass(); }
  KCOM::SINGLETON_DESCRIPTOR* AsSingleton() override { return m_engine->AsSingleton(); }
  bool IsScriptClass() const override { return true; }
  bool IsContainerClass() const override { return m_engine->IsContainerClass(); }
  KCOM::CLASS_DESCRIPTOR* GetNativeDescriptor() override { return m_engine; }

  void SetClass(CLASS_VM* record) { m_class = record; }
  CLASS_VM* GetClass() const { return m_class; }
  KCOM::CLASS_DESCRIPTOR* GetEngineDescriptor() const { return m_engine; }
  int32_t GetHandlerCount() const { return m_handlerCount; }

  // Every loaded object of the engine class that carries this descriptor
  // gets the engine descriptor back and loses its script link.
  void DetachObjects();
  // DetachObjects of every live descriptor (the machine's restart).
  static void DetachAll();
  static int32_t GetCount();
  static VM_DESCRIPTOR* GetAt(int32_t i);
  // The id the next descriptor takes.
  static int32_t GetNextClassId();

 private:
  // A block of no stated size.
  static constexpr int32_t UNSIZED_BLOCK = -1;
  int32_t RunEvent(int32_t n, void* self, void* result, void* block, int32_t blockBytes);

  CLASS_VM* m_class = nullptr;
  KCOM::CLASS_DESCRIPTOR* m_engine;
  int32_t m_handlerCount;
};

}  // namespace VYN::VM
