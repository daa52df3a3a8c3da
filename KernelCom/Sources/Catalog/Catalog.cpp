/*
 * Registers the catalog class with the engine and gives catalogs their loading behaviour. The
 * static descriptor passes InitCatalogClass on as the class's init function, and that installs the
 * callbacks which build, destroy and restore instances in memory supplied by the caller. Once a
 * catalog exists, resolving its references brings in its children and notifies them, and
 * destroying it unloads them again.
 */
#include "KernelCom/Sources/Catalog/Catalog.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::KCOM {

namespace {

void InitCatalogClass(CLASS_DESCRIPTOR* descriptor);

COMMUNICATOR_CONTAINER_DESCRIPTOR s_catalogDescriptor(VYN_STRING("CATALOG"), CLASS_ID_CATALOG,
                                                      "FA6EF71E-88AB-AD30-641C-C1E550E61ACE",
                                                      static_cast<int32_t>(sizeof(CATALOG)), InitCatalogClass,
                                                      VYN_STRING("a Catalog object"),
                                                      GetCommunicatorContainerDescriptor());

// A catalog's image is a container's: it adds no fields.
const KCORE::REGISTERED_IMAGE_LAYOUT s_catalogImage(KCORE::IMAGE_FAMILY_CLASS, CLASS_ID_CATALOG,
                                                    COMMUNICATOR_CONTAINER::IMAGE_SIZE, "CATALOG",
                                                    &COMMUNICATOR_CONTAINER::BuildImageLayout);

// Filled by the first RestoreVTable call that gets an object, then reused for later ones.
VIRTUAL_OBJECT::CLASS_TOKEN s_catalogToken = nullptr;

int32_t ConstructCatalog(void* self, void*, void* arguments) {
  // Placement new: the caller provides the storage, and the arguments pointer is itself the
  // object's handle.
  new (self) CATALOG(&s_catalogDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructCatalog(void* self, void*, void*) {
  static_cast<CATALOG*>(self)->~CATALOG();
  return 0;
}

// CLASS_DESCRIPTOR::Init clears the inherited construct and destruct callbacks before it runs the
// init function, so the class has to set its own here.
void InitCatalogClass(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCatalog, &DestructCatalog);
  descriptor->SetRestoreVTable(&CATALOG::RestoreVTable);
}

}  // namespace

COMMUNICATOR_CONTAINER_DESCRIPTOR* GetCatalogDescriptor() { return &s_catalogDescriptor; }

CATALOG::CATALOG() : COMMUNICATOR_CONTAINER(&s_catalogDescriptor, nullptr) {}

CATALOG::CATALOG(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR_CONTAINER(descriptor, handle) {}

CATALOG::~CATALOG() { UnloadChildren(); }

void CATALOG::InstanciateReferences(int32_t) {
  // Must come first: the loop below needs references, not packed ids.
  COMMUNICATOR_CONTAINER::InstanciateReferences();
  // Indexed: loading a child may add entries to this list.
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    const COM_INSTANCE& child = GetChild(i);
    if (child.IsNull()) continue;
    // A child that yields no communicator is passed over without stopping the rest.
    if (COMMUNICATOR* communicator = child.GetCommunicatorConst()) communicator->OnLoaded();
  }
}

int32_t CATALOG::RestoreVTable(void* self, void*, void*) {
  if (self == nullptr) return 0;
  if (s_catalogToken == nullptr) {
    // The prototype exists just long enough to read its token, so later restores build no object.
    auto* prototype = new CATALOG();
    s_catalogToken = prototype->GetVTable();
    delete prototype;
  }
  // The bytes are not a catalog yet: only the root part is addressed.
  static_cast<VIRTUAL_OBJECT*>(static_cast<COMMUNICATOR*>(self))->SetVTable(s_catalogToken);
  return 0;
}

}  // namespace VYN::KCOM
