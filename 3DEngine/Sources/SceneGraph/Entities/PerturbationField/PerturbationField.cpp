/*
 * Registers the perturbation force field with the class system and works out its force. The
 * descriptor's init callback sets the construct and destruct functions and a chunk reader, while
 * chunk reading and image layout both come from the force-field base. A query for a particle looks
 * up its position and passes it to the point query, which ignores it and draws a fresh random
 * direction, so two queries at one place usually differ.
 */
#include "3DEngine/Sources/SceneGraph/Entities/PerturbationField/PerturbationField.h"

#include <new>

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitPerturbationClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_perturbationDescriptor(VYN_STRING(""), PERTURBATION_FIELD::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(PERTURBATION_FIELD)),
                                                       &InitPerturbationClass, VYN_STRING(""),
                                                       FORCE_FIELD_ABC::GetClassDescriptor());

int32_t ConstructPerturbation(void* self, void*, void* arguments) {
  new (self) PERTURBATION_FIELD(&s_perturbationDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPerturbation(void* self, void*, void*) {
  static_cast<PERTURBATION_FIELD*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PERTURBATION_FIELD();
  return 0;
}

void InitPerturbationClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPerturbation, &DestructPerturbation);
  // The chunk tag keeps the first eight letters of the name ("PERTURBA").
  descriptor->AddChunkReader("PERTURBATION_F", 1, &FORCE_FIELD_ABC::ReadChunk);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_perturbationImage(KCORE::IMAGE_FAMILY_CLASS, PERTURBATION_FIELD::CLASS_ID,
                                                         FORCE_FIELD_ABC::IMAGE_SIZE, "PERTURBATION_FIELD",
                                                         &FORCE_FIELD_ABC::BuildImageLayout);

}  // namespace

PERTURBATION_FIELD::PERTURBATION_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FORCE_FIELD_ABC(descriptor, handle, KIND_PERTURBATION_FIELD) {}

PERTURBATION_FIELD::~PERTURBATION_FIELD() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PERTURBATION_FIELD::GetClassDescriptor() { return &s_perturbationDescriptor; }

void PERTURBATION_FIELD::ForceAtPoint(const VECTOR&, VECTOR& out) {
  // Kept as two statements: inside the argument list their order would be unspecified, and the
  // same random sequence could swap x and z.
  const int32_t first = VYN::rand();
  const int32_t second = VYN::rand();
  const float scale = 1.0f / static_cast<float>(VYN_RAND_MAX);
  // Maps each draw from 0..VYN_RAND_MAX to -1..1: a draw of 0 gives -1, half the maximum gives 0
  // and the maximum gives 1.
  out = VECTOR(static_cast<float>(second) * scale * 2.0f - 1.0f, 0.0f,
               static_cast<float>(first) * scale * 2.0f - 1.0f);
  out.Normalize(GetMagnitude() * 0.5f);
}

void PERTURBATION_FIELD::ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) {
  // An index outside the arrays leaves out as the caller passed it, so the caller must have given
  // it a value.
  if (i < 0 || i >= arrays.GetCount()) return;
  ForceAtPoint(VECTOR(arrays.GetPositionsX()[i], arrays.GetPositionsY()[i], arrays.GetPositionsZ()[i]), out);
}

}  // namespace VYN::M3D
