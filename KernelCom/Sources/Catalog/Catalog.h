#pragma once
// The catalog (class id 3): a container stored in the databank like any
// other object, whose children are the objects it lists. When its
// references are resolved it loads every child at once, in child order, and
// tells each that it is loaded. Its destruction unloads the children it owns.

#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN::KCOM {

class CATALOG : public COMMUNICATOR_CONTAINER {
 public:
  // With the catalog descriptor and no handle.
  CATALOG();
  CATALOG(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CATALOG() override;

  // The children's packed ids become references; then every child, owned or
  // not, is loaded (GetCommunicatorConst) and its OnLoaded called.
  void InstanciateReferences(int32_t value) override;

  // Method 6: gives a catalog whose bytes were restored from an image the
  // catalog's class token (taken once from a prototype).
  static int32_t RestoreVTable(void* self, void* result, void* arguments);
};

COMMUNICATOR_CONTAINER_DESCRIPTOR* GetCatalogDescriptor();

}  // namespace VYN::KCOM
