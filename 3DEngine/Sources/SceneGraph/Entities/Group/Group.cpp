/*
 * Registers the GROUP class with the component system and loads its objects, either from a
 * "GROUP___" chunk or from a databank image. The descriptor hands out the construct and destruct
 * callbacks and the chunk reader, which leads through ReadChunkV1 to ReadBody. An image instead
 * fills the fields through the registered layout, and InstanciateReferences must then run before
 * the object reference can be used. Both ways end with two heap volumes that the group owns and
 * deletes.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Group/Group.h"

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"

#include <memory>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below takes its address, while the callbacks it installs
// need that descriptor in turn.
void InitGroupClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_groupDescriptor(VYN_STRING(""), GROUP::CLASS_ID, nullptr,
                                                static_cast<int32_t>(sizeof(GROUP)), &InitGroupClass, VYN_STRING(""),
                                                ENTITY_ABC::GetClassDescriptor());

// Builds the group in memory the caller supplies, so nothing is allocated here; the arguments
// pointer is the object's handle.
int32_t ConstructGroup(void* self, void*, void* arguments) {
  new (self) GROUP(&s_groupDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor without freeing the memory, the counterpart of the placement new. The void
// pointer is taken as a COMMUNICATOR first and then cast down, so the base class adjustment stays
// right.
int32_t DestructGroup(void* self, void*, void*) {
  static_cast<GROUP*>(static_cast<KCOM::COMMUNICATOR*>(self))->~GROUP();
  return 0;
}

void InitGroupClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructGroup, &DestructGroup);
  descriptor->AddChunkReader("GROUP___", 1, &GROUP::ReadChunkV1);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_groupImage(KCORE::IMAGE_FAMILY_CLASS, GROUP::CLASS_ID, GROUP::IMAGE_SIZE, "GROUP",
                                                  &GROUP::BuildImageLayout);

// Image offsets (the entity part takes the first 24 bytes).
constexpr uint32_t GROUP_VALUE_OFFSET = 24;
constexpr uint32_t GROUP_VOLUME_OFFSET = 28;
constexpr uint32_t GROUP_SPHERE_OFFSET = 32;
constexpr uint32_t GROUP_FLAG_OFFSET = 36;
constexpr uint32_t GROUP_OBJECT_OFFSET = 40;

// Bytes of a sphere's stream form.
constexpr int32_t GROUP_SPHERE_BYTES = 16;

}  // namespace

GROUP::GROUP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, KIND_GROUP) {}

GROUP::~GROUP() {
  delete m_volume;
  m_volume = nullptr;
  delete m_sphere;
  m_sphere = nullptr;
  std::vector<void*>().swap(m_pointers);
}

KCOM::COMMUNICATOR_DESCRIPTOR* GROUP::GetClassDescriptor() { return &s_groupDescriptor; }

void GROUP::InstanciateReferences(int32_t) { m_object.InstanciateFromPackedID(); }

// Drops the outside references but keeps both volumes, which belong to the group until its
// destructor. Swapping with an empty vector also gives back the capacity, which clear() would
// keep.
void GROUP::ReleaseReferences() {
  m_object.Clear();
  std::vector<void*>().swap(m_pointers);
}

// Parses into locals and assigns the members only after the last check, so each early return
// leaves the group untouched and the unique_ptrs free what was already built.
bool GROUP::ReadBody(KCORE::IO_STREAM& stream) {
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  auto refuse = [id](const char* why) {
    LogWarning("GROUP %d : \"GROUP___\" chunk %s", id, why);
    return false;
  };
  if (stream.GetSize() - stream.GetPos() < 8) return refuse("cut short");
  int32_t value = 0;
  int32_t kind = 0;
  stream.GetInt(value);
  stream.GetInt(kind);
  // The kind comes straight from the data, so it is tested before the factory is asked to build
  // from it.
  if (!KCORE::BOUNDING_VOLUME::IsValidKind(kind)) return refuse("with a volume kind the factory does not make");
  std::unique_ptr<KCORE::BOUNDING_VOLUME> volume(KCORE::BV_FACTORY::GetInstance().CreateBodyFromStream(kind, stream));
  if (volume == nullptr) return refuse("cut short in its volume");
  // Needs 20 bytes: 16 for the sphere and 4 for the flag.
  if (stream.GetSize() - stream.GetPos() < GROUP_SPHERE_BYTES + 4) return refuse("cut short after its volume");
  auto sphere = std::make_unique<KCORE::SPHERE>();
  sphere->Read(stream);
  int32_t flag = 0;
  stream.GetInt(flag);
  COM_INSTANCE object;
  // The reference is in the stream only when the flag is 0, and takes 8 more bytes. With any other
  // flag the object stays null, and that null replaces the reference held before.
  if (flag == 0) {
    if (stream.GetSize() - stream.GetPos() < 8) return refuse("cut short in its object reference");
    ReadComInstance(stream, object);
  }
  m_groupValue = value;
  // The old volumes are deleted before the new ones are released into the raw pointers, so a
  // second load does not leak the first.
  delete m_volume;
  m_volume = volume.release();
  delete m_sphere;
  m_sphere = sphere.release();
  m_referenceFlag = flag;
  m_object = object;
  return true;
}

// A null stream, or an instance that is not a GROUP, is ignored. The result of ReadBody is
// dropped, so a refused chunk shows only in the log.
void GROUP::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* group = dynamic_cast<GROUP*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || group == nullptr) return;
  group->ReadBody(*stream);
}

void GROUP::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<GROUP>;
  using OWNED = KCORE::BV_OWNED_IMAGE_FIELD<GROUP>;
  namespace IMAGE = KCOM::DATA_BANK_IMAGE;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&GROUP::m_groupValue>(GROUP_VALUE_OFFSET));
  // Owned pointers: the decoded volumes become the group's own, and its destructor deletes them
  // like those read from a stream.
  layout.AddField(OWNED::Pointer<&GROUP::m_volume>(GROUP_VOLUME_OFFSET));
  layout.AddField(OWNED::Pointer<&GROUP::m_sphere>(GROUP_SPHERE_OFFSET));
  layout.AddField(FIELDS::Value<&GROUP::m_referenceFlag>(GROUP_FLAG_OFFSET));
  layout.AddField(IMAGE::ReferenceField<GROUP, &GROUP::m_object>(GROUP_OBJECT_OFFSET));
}

}  // namespace VYN::M3D
