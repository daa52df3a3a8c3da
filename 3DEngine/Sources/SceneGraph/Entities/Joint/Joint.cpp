/*
 * Registers the joint class with the component system and fills joints from stream chunks or
 * databank images. The class descriptor supplies placement construction, destruction and one chunk
 * reader per version from 1 to 5. Those readers are instances of one template that passes its
 * version to ReadBody, where the versions share a single parser. ReadBody collects values in
 * locals and copies them to the fields once nothing can be refused any more. The further volumes
 * are raw pointers owned by the joint, freed on destruction and before a newly read list replaces
 * them.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"

#include <memory>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below needs its address, while its body needs functions
// that refer to that descriptor.
void InitJointClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_jointDescriptor(VYN_STRING(""), JOINT::CLASS_ID, nullptr,
                                                static_cast<int32_t>(sizeof(JOINT)), &InitJointClass, VYN_STRING(""),
                                                ENTITY_ABC::GetClassDescriptor());

// The caller supplies the storage, at least sizeof(JOINT) bytes as given to the descriptor; the
// joint is built in place and nothing is allocated for it here.
int32_t ConstructJoint(void* self, void*, void* arguments) {
  new (self) JOINT(&s_jointDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructJoint(void* self, void*, void*) {
  // The untyped pointer is taken as a COMMUNICATOR first, so that the second cast can adjust it to
  // the JOINT. The explicit destructor call leaves the storage to the caller.
  static_cast<JOINT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~JOINT();
  return 0;
}

void InitJointClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructJoint, &DestructJoint);
  // A reader receives just a stream and an instance, so the version travels as the template
  // argument.
  descriptor->AddChunkReader("JOINT___", 1, &JOINT::ReadChunk<1>);
  descriptor->AddChunkReader("JOINT___", 2, &JOINT::ReadChunk<2>);
  descriptor->AddChunkReader("JOINT___", 3, &JOINT::ReadChunk<3>);
  descriptor->AddChunkReader("JOINT___", 4, &JOINT::ReadChunk<4>);
  descriptor->AddChunkReader("JOINT___", 5, &JOINT::ReadChunk<5>);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_jointImage(KCORE::IMAGE_FAMILY_CLASS, JOINT::CLASS_ID, JOINT::IMAGE_SIZE, "JOINT",
                                                  &JOINT::BuildImageLayout);

// Image offsets (the entity part takes the first 24 bytes; the volumes sit
// in 16-byte-aligned slots).
constexpr uint32_t JOINT_BOX_OFFSET = 32;
// The slots follow one another: the box takes 144 bytes from 32 to 176, the cylinder 80 bytes from
// 176 to 256.
constexpr uint32_t JOINT_CYLINDER_OFFSET = 176;
constexpr uint32_t JOINT_BONE_OFFSET = 256;
constexpr uint32_t JOINT_SPECIAL_OFFSET = 260;
constexpr uint32_t JOINT_VOLUME_KIND_OFFSET = 264;
// The vector has 12 bytes, from 268 to 280. A change to one slot moves those after it and must
// still fit IMAGE_SIZE, 288.
constexpr uint32_t JOINT_EXTRA_OFFSET = 268;
constexpr uint32_t JOINT_HEIGHT_OFFSET = 280;
constexpr uint32_t JOINT_REFERENCE_OFFSET = 284;

// Stream bytes of the box and of the cylinder.
constexpr int32_t JOINT_BOX_BYTES = 60;
constexpr int32_t JOINT_CYLINDER_BYTES = 56;

// Compares the bytes left with those needed; ReadBody calls it before its reads because a refusal
// must come before a field is touched.
bool JointHolds(KCORE::IO_STREAM& stream, int32_t bytes) { return stream.GetSize() - stream.GetPos() >= bytes; }

using OWNED_VOLUMES = std::vector<std::unique_ptr<KCORE::BOUNDING_VOLUME>>;

}  // namespace

JOINT::JOINT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, KIND_JOINT) {}

JOINT::~JOINT() { FreeExtraVolumes(); }

KCOM::COMMUNICATOR_DESCRIPTOR* JOINT::GetClassDescriptor() { return &s_jointDescriptor; }

void JOINT::FreeExtraVolumes() {
  for (KCORE::BOUNDING_VOLUME* volume : m_extraVolumes) delete volume;
  m_extraVolumes.clear();
}

// The result points into the joint itself: it dies with the joint and must not be deleted. A new
// joint has kind -1 and so returns null.
KCORE::BOUNDING_VOLUME* JOINT::GetBoundingVolume() {
  if (m_volumeKind == VOLUME_BOX) return &m_box;
  if (m_volumeKind == VOLUME_CYLINDER) return &m_cylinder;
  return nullptr;
}

// The pointer must come from new and be added once, since FreeExtraVolumes deletes each entry.
// Null is dropped, so readers of the list need not test for it from here.
void JOINT::AddExtraVolume(KCORE::BOUNDING_VOLUME* volume) {
  if (volume != nullptr) m_extraVolumes.push_back(volume);
}

// Shape and kind change together; a cylinder set earlier keeps its value but is no longer returned
// by GetBoundingVolume.
void JOINT::SetBoxVolume(const KCORE::OBB& box) {
  m_box = box;
  m_volumeKind = VOLUME_BOX;
}

void JOINT::SetCylinderVolume(const KCORE::CYLINDER& cylinder) {
  m_cylinder = cylinder;
  m_volumeKind = VOLUME_CYLINDER;
}

bool JOINT::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  // Used for the log text; -1 stands for a joint without a handle.
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  auto refuse = [id, version](const char* why) {
    LogWarning("JOINT %d : \"JOINT___\" version %d chunk %s", id, version, why);
    return false;
  };
  if (version < 1 || version > 5) return refuse("of an unknown version");
  // Fixed words at the head: 4 bytes for version 1, 8 for version 2, 12 from version 3 on.
  if (!JointHolds(stream, version >= 3 ? 12 : version * 4)) return refuse("cut short");
  int32_t boneIndex = 0;
  // Starting from the current values lets an older chunk keep what it does not store: version 1
  // changes neither the special kind nor the volume kind.
  int32_t specialKind = m_specialKind;
  int32_t volumeKind = m_volumeKind;
  stream.GetInt(boneIndex);
  if (version >= 2) stream.GetInt(specialKind);
  KCORE::OBB box;
  KCORE::CYLINDER cylinder;
  if (version >= 3) {
    stream.GetInt(volumeKind);
    // A kind other than box or cylinder is accepted and has no volume data after it.
    if (volumeKind == VOLUME_BOX) {
      if (!JointHolds(stream, JOINT_BOX_BYTES)) return refuse("cut short in its box");
      box.Read(stream);
    } else if (volumeKind == VOLUME_CYLINDER) {
      if (!JointHolds(stream, JOINT_CYLINDER_BYTES)) return refuse("cut short in its cylinder");
      cylinder.Read(stream);
    }
  }
  // Holds the volumes until the commit, so that a refusal halfway through the list frees those
  // already created.
  OWNED_VOLUMES extra;
  if (version >= 4) {
    if (!JointHolds(stream, 4)) return refuse("cut short before its volume count");
    int32_t count = 0;
    stream.GetInt(count);
    // Every entry takes its kind word at least.
    if (count < 0 || count > (stream.GetSize() - stream.GetPos()) / 4) return refuse("with a bad volume count");
    for (int32_t i = 0; i < count; ++i) {
      if (!JointHolds(stream, 4)) return refuse("cut short in its volumes");
      int32_t kind = 0;
      stream.GetInt(kind);
      // A kind outside these three adds no volume and takes no bytes beyond its own word; the next
      // word is read as the following entry's kind.
      if (kind != KCORE::BOUNDING_VOLUME::KIND_AABB && kind != KCORE::BOUNDING_VOLUME::KIND_CYLINDER &&
          kind != KCORE::BOUNDING_VOLUME::KIND_SPHERE)
        continue;
      std::unique_ptr<KCORE::BOUNDING_VOLUME> volume(KCORE::BV_FACTORY::GetInstance().CreateBodyFromStream(kind, stream));
      if (volume == nullptr) return refuse("cut short in its volumes");
      extra.push_back(std::move(volume));
    }
  }
  uint8_t referenceFlag = m_referenceFlag;
  float referenceHeight = m_referenceHeight;
  if (version >= 5) {
    if (!JointHolds(stream, 5)) return refuse("cut short in its reference data");
    uint8_t flag = 0;
    stream.GetUChar(flag);
    stream.GetFloat(referenceHeight);
    // Just the value 1 sets the flag; 0 and 2 to 255 clear it.
    referenceFlag = flag == 1 ? 1 : 0;
  }
  // The commit starts here, and no refusal follows it.
  m_boneIndex = boneIndex;
  m_specialKind = specialKind;
  m_volumeKind = volumeKind;
  if (version >= 3) {
    if (volumeKind == VOLUME_BOX) m_box = box;
    if (volumeKind == VOLUME_CYLINDER) m_cylinder = cylinder;
  }
  if (version >= 4) {
    // The old volumes are deleted before ownership of the new ones moves over. Versions below 4
    // leave the existing list alone.
    FreeExtraVolumes();
    for (auto& volume : extra) m_extraVolumes.push_back(volume.release());
  }
  m_referenceFlag = referenceFlag;
  m_referenceHeight = referenceHeight;
  return true;
}

template <int32_t VERSION>
void JOINT::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  // An instance of another class gives null and is ignored. The result of ReadBody is not needed,
  // as a refusal has already been logged.
  auto* joint = dynamic_cast<JOINT*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || joint == nullptr) return;
  joint->ReadBody(*stream, VERSION);
}

// The template body is in this source file, so the five versions are instantiated here for users
// that see just its declaration.
template void JOINT::ReadChunk<1>(KCORE::IO_STREAM*, void*);
template void JOINT::ReadChunk<2>(KCORE::IO_STREAM*, void*);
template void JOINT::ReadChunk<3>(KCORE::IO_STREAM*, void*);
template void JOINT::ReadChunk<4>(KCORE::IO_STREAM*, void*);
template void JOINT::ReadChunk<5>(KCORE::IO_STREAM*, void*);

void JOINT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<JOINT>;
  using VOLUMES = KCORE::BV_MEMBER_IMAGE_FIELD<JOINT>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(VOLUMES::Volume<&JOINT::m_box>(JOINT_BOX_OFFSET, 144));
  layout.AddField(VOLUMES::Volume<&JOINT::m_cylinder>(JOINT_CYLINDER_OFFSET, 80));
  layout.AddField(FIELDS::Value<&JOINT::m_boneIndex>(JOINT_BONE_OFFSET));
  layout.AddField(FIELDS::Value<&JOINT::m_specialKind>(JOINT_SPECIAL_OFFSET));
  layout.AddField(FIELDS::Value<&JOINT::m_volumeKind>(JOINT_VOLUME_KIND_OFFSET));
  layout.AddField(KCORE::BV_OWNED_IMAGE_FIELD<JOINT>::Vector<&JOINT::m_extraVolumes>(JOINT_EXTRA_OFFSET));
  layout.AddField(FIELDS::Value<&JOINT::m_referenceHeight>(JOINT_HEIGHT_OFFSET));
  layout.AddField(FIELDS::Value<&JOINT::m_referenceFlag>(JOINT_REFERENCE_OFFSET));
}

}  // namespace VYN::M3D
