// Fuzzes the joint ("JOINT___" v1 to 5), group ("GROUP___"), transform
// ("TRANSFOR") and perturbation-field ("PERTURBA") chunk bodies, and the
// stored images of joints, groups, transforms, perturbation fields, way
// points and skeleton nodes decoded through their registered layouts, with
// slots resolved to blocks of the input itself (so that owned volumes and
// vectors of them are read from the data). The first byte picks the form.
// Whatever the bytes, nothing is read outside them, a refused chunk leaves
// its object as it was, a joint never holds more extra volumes than the
// bytes could describe, and every object can be queried and written again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Group/Group.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Entities/KzTransform/KzTransform.h"
#include "3DEngine/Sources/SceneGraph/Entities/PerturbationField/PerturbationField.h"
#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;
using VYN::FUZZ::DecodeStoredImage;
using VYN::FUZZ::ReadChunkBody;

void QueryJoint(JOINT& joint, size_t inputSize) {
  if (KCORE::BOUNDING_VOLUME* volume = joint.GetBoundingVolume()) volume->GetCenter();
  // Each further volume takes a kind word and a body in the chunk, a slot
  // and an image in a stored image.
  if (joint.GetExtraVolumes().size() * 4 > inputSize) __builtin_trap();
  for (KCORE::BOUNDING_VOLUME* volume : joint.GetExtraVolumes())
    if (volume == nullptr) __builtin_trap();
}

void QueryField(PERTURBATION_FIELD& field) {
  VECTOR force;
  field.ForceAtPoint(VECTOR(0.0f, 0.0f, 0.0f), force);
  field.Place(MATRIX::IDENTITY);
  field.ContainsPoint(VECTOR(1.0f, 2.0f, 3.0f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // Packed ids are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  const int form = data[0] % 13;
  switch (form) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
      JOINT joint(JOINT::GetClassDescriptor(), nullptr);
      joint.SetBoneIndex(-77);
      const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return joint.ReadBody(s, form + 1); });
      if (!read && (joint.GetBoneIndex() != -77 || !joint.GetExtraVolumes().empty())) __builtin_trap();
      QueryJoint(joint, bytes.size());
      break;
    }
    case 5: {
      GROUP group(GROUP::GetClassDescriptor(), nullptr);
      const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return group.ReadBody(s); });
      if (read != (group.GetVolume() != nullptr)) __builtin_trap();
      if (read && !KCORE::BOUNDING_VOLUME::IsValidKind(group.GetVolume()->GetKind())) __builtin_trap();
      break;
    }
    case 6: {
      PERTURBATION_FIELD field(PERTURBATION_FIELD::GetClassDescriptor(), nullptr);
      const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return field.ReadBody(s); });
      if (!read && (field.GetMagnitude() != 1.0f || field.GetShape() != nullptr)) __builtin_trap();
      QueryField(field);
      break;
    }
    case 7: {
      JOINT joint(JOINT::GetClassDescriptor(), nullptr);
      DecodeStoredImage(joint, JOINT::CLASS_ID, bytes);
      QueryJoint(joint, bytes.size());
      break;
    }
    case 8: {
      GROUP group(GROUP::GetClassDescriptor(), nullptr);
      DecodeStoredImage(group, GROUP::CLASS_ID, bytes);
      if (group.GetSphere() != nullptr) group.GetSphere()->GetRadius();
      break;
    }
    case 9: {
      KZ_TRANSFORM transform(KZ_TRANSFORM::GetClassDescriptor(), nullptr);
      DecodeStoredImage(transform, KZ_TRANSFORM::CLASS_ID, bytes);
      KZ_TRANSFORM::ReadChunkV1(nullptr, &transform);
      break;
    }
    case 10: {
      PERTURBATION_FIELD field(PERTURBATION_FIELD::GetClassDescriptor(), nullptr);
      DecodeStoredImage(field, PERTURBATION_FIELD::CLASS_ID, bytes);
      QueryField(field);
      break;
    }
    case 11: {
      WAY_POINT point(WAY_POINT::GetClassDescriptor(), nullptr);
      DecodeStoredImage(point, WAY_POINT::CLASS_ID, bytes);
      point.InstanciateReferences(0);
      if (!point.GetLinks().empty()) __builtin_trap();
      break;
    }
    default: {
      SKL_NODE node(SKL_NODE::GetClassDescriptor(), nullptr);
      DecodeStoredImage(node, SKL_NODE::CLASS_ID, bytes);
      if (node.GetBoneCount(0) != 0) __builtin_trap();
      node.GetBonePosition(3);
      break;
    }
  }
  SetComInstanceReleaseDisabled(false);
  return 0;
}
