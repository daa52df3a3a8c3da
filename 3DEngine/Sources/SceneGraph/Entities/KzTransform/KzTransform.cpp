/*
 * Registers an entity without data of its own: the descriptor builds and destroys it in
 * caller-supplied storage, and both loading paths, chunk and image, leave no field to fill.
 */
#include "3DEngine/Sources/SceneGraph/Entities/KzTransform/KzTransform.h"

#include <new>

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared first to break a cycle: the descriptor takes this function's address, and the construct
// function it installs takes the descriptor's.
void InitTransformClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_transformDescriptor(VYN_STRING(""), KZ_TRANSFORM::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(KZ_TRANSFORM)), &InitTransformClass,
                                                    VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

int32_t ConstructTransform(void* self, void*, void* arguments) {
  new (self) KZ_TRANSFORM(&s_transformDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructTransform(void* self, void*, void*) {
  // Goes through COMMUNICATOR so that the pointer is adjusted to the KZ_TRANSFORM, then ends the
  // object without freeing its storage.
  static_cast<KZ_TRANSFORM*>(static_cast<KCOM::COMMUNICATOR*>(self))->~KZ_TRANSFORM();
  return 0;
}

void InitTransformClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructTransform, &DestructTransform);
  // The reader has an empty body; a field added to the chunk would have to be read there.
  descriptor->AddChunkReader("TRANSFOR", 1, &KZ_TRANSFORM::ReadChunkV1);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_transformImage(KCORE::IMAGE_FAMILY_CLASS, KZ_TRANSFORM::CLASS_ID,
                                                      KZ_TRANSFORM::IMAGE_SIZE, "KZ_TRANSFORM",
                                                      &KZ_TRANSFORM::BuildImageLayout);

}  // namespace

KZ_TRANSFORM::KZ_TRANSFORM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_TRANSFORM) {}

KZ_TRANSFORM::~KZ_TRANSFORM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* KZ_TRANSFORM::GetClassDescriptor() { return &s_transformDescriptor; }

void KZ_TRANSFORM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // The vtable slot at offset 0 is the sole field added here; a new member would need its own
  // entry and a larger IMAGE_SIZE than 24.
  layout.AddField(KCORE::IMAGE_FIELDS<KZ_TRANSFORM>::VTable(0));
}

}  // namespace VYN::M3D
