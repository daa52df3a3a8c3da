/*
 * Supplies the entity base class with default behaviour and its class descriptor. The static
 * descriptor takes InitEntityAbcClass as its initializer, which sets do-nothing callbacks and
 * marks the class abstract. Apart from that, one file-wide pointer holds the physics hooks:
 * Install sets it, Get returns it, and it is null until then.
 */
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// The class is abstract: its construct and destruct callbacks do nothing.
int32_t EntityNothing(void*, void*, void*) { return 0; }

void InitEntityAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&EntityNothing, &EntityNothing);
  descriptor->SetAbstract();
}

KCOM::COMMUNICATOR_DESCRIPTOR s_entityDescriptor(VYN_STRING(""), CLASS_ID_ENTITY_ABC, nullptr,
                                                 static_cast<int32_t>(sizeof(ENTITY_ABC)), &InitEntityAbcClass,
                                                 VYN_STRING(""));

PHYSICS_HOOKS* s_physics = nullptr;

}  // namespace

ENTITY_ABC::ENTITY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind)
    : COMMUNICATOR(descriptor, handle), m_entityType(kind) {}

ENTITY_ABC::~ENTITY_ABC() = default;

// The default reports no hit yet sets descend to true; callers may pass null for it.
bool ENTITY_ABC::RayCast(RAY_CAST_PARAMETERS&, bool* descend) {
  if (descend != nullptr) *descend = true;
  return false;
}

POINT3D* ENTITY_ABC::GetCenter(POINT3D* out) {
  *out = POINT3D(0.0f, 0.0f, 0.0f);
  return out;
}

KCOM::COMMUNICATOR_DESCRIPTOR* ENTITY_ABC::GetClassDescriptor() { return &s_entityDescriptor; }

// Only the pointer is kept, so the hooks must outlive their use; a later call replaces them.
void PHYSICS_HOOKS::Install(PHYSICS_HOOKS* hooks) { s_physics = hooks; }
PHYSICS_HOOKS* PHYSICS_HOOKS::Get() { return s_physics; }

}  // namespace VYN::M3D
