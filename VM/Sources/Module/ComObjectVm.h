#pragma once
// The script machine in the older object model.
//
// COM_OBJECT_VM is the machine's own object of type "VM": the type's first
// request creates it, later ones answer it. Its commands go to its type.
//
// COM_OBJECT_LINK_VM ("VMLink") lets old-model code run a script class's
// engine-to-script entry (the class block): each command starts a new
// script thread there on the stored script object, with the command id and
// the parameters for the entry code to read, and runs it at once.

#include <cstdint>

#include "KernelCom/Sources/OldCom/ComObject.h"

namespace VYN::VM {

// What the machine's two old-model classes share: no chunks of their own
// beyond the class-wide one, both checks passed, the object itself.
class VM_OLD_OBJECT : public KCOM::COM_OBJECT {
 public:
  int32_t GetOwnChunkCount() override { return 0; }
  KCOM::OLD_CHUNK* GetOwnChunk(int32_t index) override;
  bool CheckFirst(int32_t, int32_t) override { return true; }
  bool CheckSecond(int32_t, int32_t) override { return true; }
  KCOM::COM_OBJECT* GetObject() override { return this; }
};

class COM_OBJECT_VM : public VM_OLD_OBJECT {
 public:
  static constexpr int32_t TYPE_ID = 0x80000;

  COM_OBJECT_VM();
  ~COM_OBJECT_VM() override;

  // The object, or null: when there is none the machine's type registry is
  // made and the database manager asked for the entity (which makes none).
  static COM_OBJECT_VM* Instance();
  // Tells the database manager and forgets the object.
  static void Destroy();

  // Handed to the type's command operation; true.
  bool ExecuteCommand(int32_t commandId, PARAMETER_ARRAY& parameters) override;
  KCOM::DESC* GetDesc() override;
};

class COM_OBJECT_LINK_VM : public VM_OLD_OBJECT {
 public:
  COM_OBJECT_LINK_VM() = default;
  ~COM_OBJECT_LINK_VM() override = default;

  // A thread at the class block of the stored class, on the stored object,
  // with the command id and the parameters, run at once; true.
  bool ExecuteCommand(int32_t commandId, PARAMETER_ARRAY& parameters) override;
  KCOM::DESC* GetDesc() override;

  void SetObjectPointer(uint8_t* object) { m_object = object; }
  uint8_t* GetObjectPointer() const { return m_object; }
  void SetClassIndex(int32_t classIndex) { m_classIndex = classIndex; }
  int32_t GetClassIndex() const { return m_classIndex; }

 private:
  uint8_t* m_object = nullptr;
  int32_t m_classIndex = -1;
};

}  // namespace VYN::VM
