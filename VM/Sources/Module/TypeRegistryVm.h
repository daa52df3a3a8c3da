#pragma once
// The script machine's old-style types: "VM" (type id 0x80000), whose one
// object is the machine's COM_OBJECT_VM, and "VMLink" (0x80001), whose
// objects are link objects (COM_OBJECT_LINK_VM); and their registry (key
// 0x80000), which joins the TYPE_MANAGER when first asked for. The two
// types are created on first use and deleted with the registry, which the
// machine deletes at shutdown. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/TypeRegistry.h"

namespace VYN::VM {

class DESC_VM : public KCOM::DESC {
 public:
  static constexpr int32_t TYPE_ID = 0x80000;

  static DESC_VM* Instance();
  static bool Exists();

  bool ExecuteCommand(KCOM::COM_OBJECT*, int32_t, PARAMETER_ARRAY&) override { return false; }
  // One more holder of the machine's object (created on the first request).
  KCOM::COM_OBJECT* CreateObject() override;
  // One holder less; the object goes with the last one.
  void ReleaseObject(KCOM::COM_OBJECT* object) override;

 private:
  friend class TYPE_REGISTRY_VM;
  DESC_VM();
};

class DESC_LINK_VM : public KCOM::DESC {
 public:
  static constexpr int32_t TYPE_ID = 0x80001;

  static DESC_LINK_VM* Instance();
  static bool Exists();

  // The object's own command operation.
  bool ExecuteCommand(KCOM::COM_OBJECT* object, int32_t commandId, PARAMETER_ARRAY& parameters) override;
  // A new link object each time.
  KCOM::COM_OBJECT* CreateObject() override;

 private:
  friend class TYPE_REGISTRY_VM;
  DESC_LINK_VM();
};

class TYPE_REGISTRY_VM : public KCOM::TYPE_REGISTRY {
 public:
  static constexpr int32_t KEY = 0x80000;

  // The registry, created on the first call with its two types and joined
  // to the TYPE_MANAGER.
  static TYPE_REGISTRY_VM* Instance();
  static bool Exists();
  // Deletes the registry (and with it the two types).
  static void Destroy();

  bool RegisterTypes() override;
  // Leaves the TYPE_MANAGER and deletes the two types.
  ~TYPE_REGISTRY_VM() override;

 private:
  TYPE_REGISTRY_VM() : TYPE_REGISTRY(KEY) {}
};

}  // namespace VYN::VM
