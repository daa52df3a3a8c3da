// The scene's class: its descriptor, script methods 20 to 31, "SCN_CHK"
// and its stored-image layout.
#include <cstring>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while the body in turn needs
// s_sceneDescriptor as a template argument.
void InitSceneClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given here is that of the live C++ object; it is independent of IMAGE_SIZE, the 120
// bytes of the stored form.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_sceneDescriptor(VYN_STRING(""), SCENE::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(SCENE)), &InitSceneClass,
                                                          VYN_STRING(""),
                                                          SCRIPT_ENTITY_CONTAINER::GetClassDescriptor());

// Arguments and results of methods 20 to 31 (MethodSignature.h).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE SCENE_METHODS[] = {
    {20, "r", '-'}, {21, "r", '-'}, {22, "i", '-'}, {23, "", '-'}, {24, "r", '-'}, {25, "r", '-'},
    {26, "r", '-'}, {27, "r", '-'}, {28, "r", '-'}, {29, "r", '-'}, {30, "", '-'}, {31, "", '-'},
};
// Also drives the registration below, which counts up from 20 and does not look at the numbers in
// the table. The table must therefore stay in order and without gaps: 12 entries give methods 20
// to 31.
constexpr int32_t SCENE_METHOD_COUNT = static_cast<int32_t>(sizeof(SCENE_METHODS) / sizeof(SCENE_METHODS[0]));

// One instance per method number, so that a plain function pointer carries the number to
// CallMethod. The self pointer leads to a reference to the object, not to the object, and the
// returned 0 tells nothing about whether a scene was found.
template <int32_t N>
int32_t SceneMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (SCENE* scene = SCENE::From(*static_cast<COM_INSTANCE*>(self))) scene->CallMethod(N, arguments, result);
  return 0;
}

// The fold registers from left to right: N = 0 becomes method 20 and N = 11 becomes method 31.
template <int32_t... N>
void AddSceneMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 20 + N, &SceneMethod<20 + N>), ...);
}

void InitSceneClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SCENE, &s_sceneDescriptor>(descriptor);
  AddSceneMethods(descriptor, std::make_integer_sequence<int32_t, SCENE_METHOD_COUNT>());  // 20 to 31
  // A chunk reader is called without a version number, so each version has an entry point of its
  // own that supplies it.
  descriptor->AddChunkReader("SCN_CHK", 1, &SCENE::ReadSceneChunk1);
  descriptor->AddChunkReader("SCN_CHK", 2, &SCENE::ReadSceneChunk2);
  descriptor->AddChunkReader("SCN_CHK", 3, &SCENE::ReadSceneChunk3);
}

// ---- stored image ----

// The script thread belongs to the run that stored the image: written as
// it stands, read as none.
void DecodeSceneThread(void* live, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
  // The source bytes are not even looked at: a kept number could name an unrelated thread of the
  // present run.
  static_cast<SCENE*>(live)->SetScriptThreadId(-1);
}
void EncodeSceneThread(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
  const int32_t id = static_cast<const SCENE*>(live)->GetScriptThreadId();
  std::memcpy(destination, &id, 4);
}

// Of the flags only bit 1 (no byte-code request) is data: the activated bit
// is the run's.
void DecodeSceneFlags(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
  uint32_t flags = 0;
  // Copied bytewise because a byte pointer promises no alignment for a 32-bit read.
  std::memcpy(&flags, source, 4);
  // The encoder writes all bits, so this mask is what drops the run's state: a stored 0x3 comes
  // back as 0x2 and a stored 0x1 as 0.
  static_cast<SCENE*>(live)->SetFlags(flags & SCENE::FLAG_NO_BYTE_CODE_REQUEST);
}
void EncodeSceneFlags(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
  const uint32_t flags = static_cast<const SCENE*>(live)->GetFlags();
  std::memcpy(destination, &flags, 4);
}

// The size is where the last field ends: the flags at 116 plus their 4 bytes make 120.
const KCORE::REGISTERED_IMAGE_LAYOUT s_sceneImage(KCORE::IMAGE_FAMILY_CLASS, SCENE::CLASS_ID, SCENE::IMAGE_SIZE,
                                                  "SCENE", &SCENE::BuildImageLayout);

// ---- "SCN_CHK" ----

constexpr int32_t SCENE_GUID_BYTES = 16;
// Two int32 values, the class id and the object id.
constexpr int32_t SCENE_MEMBER_BYTES = 8;

// Measures to the end of the stream, so the length checks below hold for a stream that ends where
// the chunk's data ends.
int32_t SceneBytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

// Shared by the three static readers. The untyped instance is taken as a COMMUNICATOR first and
// then class-tested; an object that is no scene is left alone without a warning.
void ReadSceneChunkOf(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  if (instance == nullptr) return;
  auto* scene = KCOM::OfClass<SCENE>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (scene == nullptr) return;
  if (stream == nullptr) {
    // A chunk without data: only version 1 has nothing to read.
    if (version == 1) {
      // Same steps as version 1 in ReadSceneChunk, which cannot be called here because it takes a
      // stream by reference.
      GUID guid;
      guid.Clear();
      guid.Generate();
      scene->SetScriptGuid(guid);
    } else {
      LogWarning("SCENE : \"SCN_CHK\" version %d has no data; it is not read", version);
    }
    return;
  }
  scene->ReadSceneChunk(*stream, version);
}

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCENE::GetClassDescriptor() { return &s_sceneDescriptor; }

// The container describes its 76 bytes first, then each field starts where the one before ends:
// list 76 + 12 = 88, area id 88 + 8 = 96, GUID 96 + 16 = 112, thread id 112 + 4 = 116.
void SCENE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCENE>;
  using KCOM::DATA_BANK_IMAGE::ReferenceElementLayout;
  SCRIPT_ENTITY_CONTAINER::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&SCENE::m_entities, &ReferenceElementLayout>(ENTITIES_OFFSET));
  layout.AddField(FIELDS::Value<&SCENE::m_areaId>(AREA_ID_OFFSET));
  layout.AddField(FIELDS::Value<&SCENE::m_scriptGuid>(GUID_OFFSET));
  // The thread id and the flags need their own functions because reading them is not a plain copy
  // of the stored value.
  layout.AddField(
      KCORE::IMAGE_FIELD{THREAD_ID_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE, &DecodeSceneThread, &EncodeSceneThread});
  layout.AddField(
      KCORE::IMAGE_FIELD{FLAGS_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE, &DecodeSceneFlags, &EncodeSceneFlags});
}

void SCENE::ReadSceneChunk1(KCORE::IO_STREAM* stream, void* instance) { ReadSceneChunkOf(stream, instance, 1); }
void SCENE::ReadSceneChunk2(KCORE::IO_STREAM* stream, void* instance) { ReadSceneChunkOf(stream, instance, 2); }
void SCENE::ReadSceneChunk3(KCORE::IO_STREAM* stream, void* instance) { ReadSceneChunkOf(stream, instance, 3); }

// Works in two phases: the data goes into the locals guid and members, and the scene changes only
// after the last check that can refuse. A new check belongs before the first Assign of the decoded
// GUID.
void SCENE::ReadSceneChunk(KCORE::IO_STREAM& stream, int32_t version) {
  auto refuse = [this, version](const char* why) {
    LogWarning("SCENE %s : \"SCN_CHK\" version %d %s; the chunk is not applied", Describe().GetBuffer(), version,
               why);
  };
  // Leaves before any length check, since this version takes nothing from the stream and even an
  // empty one is valid.
  if (version == 1) {
    GUID guid;
    guid.Clear();
    guid.Generate();
    m_scriptGuid.Assign(guid);
    return;
  }
  if (version != 2 && version != 3) return refuse("is not a version this class reads");
  // Everything is decoded before anything is applied.
  if (SceneBytesLeft(stream) < SCENE_GUID_BYTES) return refuse("is cut short in its script GUID");
  GUID guid;
  guid.Clear();
  guid.Read(stream);
  std::vector<COM_ID> members;
  if (version == 3) {
    if (SceneBytesLeft(stream) < 4) return refuse("is cut short in its member count");
    int32_t count = 0;
    stream.GetInt(count);
    // The bytes left are divided instead of the count multiplied, so a huge count cannot overflow.
    // With 44 bytes left at most 5 members pass, and the 4 spare bytes are ignored. The check also
    // bounds the reserve below.
    if (count < 0 || count > SceneBytesLeft(stream) / SCENE_MEMBER_BYTES)
      return refuse("has a member count that is negative or passes the chunk's end");
    members.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      int32_t classId = 0;
      int32_t objectId = 0;
      stream.GetInt(classId);
      stream.GetInt(objectId);
      members.emplace_back(classId, objectId);
    }
  }
  m_scriptGuid.Assign(guid);
  for (const COM_ID& id : members) {
    COM_INSTANCE member;
    // A pair naming no object is warned by the binding and not listed.
    if (member.SetFromID(id.GetClassId(), id.GetObjectId())) AddEntityReference(member);
  }
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* SCENE::GetMethodSignatures(int32_t& count) {
  count = SCENE_METHOD_COUNT;
  return SCENE_METHODS;
}

// Reached from SceneMethod with the method's number. The result is never written, in keeping with
// the table, where each method has the same '-' entry for it.
void SCENE::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  // An entity argument: a script entity, or null (warned when the word
  // names something else).
  auto entityArgument = [&]() { return reader.ObjectOfClass(SCRIPT_ENTITY_ABC::CLASS_ID); };
  switch (number) {
    case METHOD_ADD_ENTITY:
    case METHOD_ADD_ENTITY2:
    case METHOD_ADD_ENTITY3:
    case METHOD_ADD_ENTITY4:
      // All four numbers do the same, with both markInWorld and notify on; scripts cannot turn
      // either off.
      AddEntity(entityArgument(), true, true);
      return;
    case METHOD_REMOVE_ENTITY:
    case METHOD_REMOVE_ENTITY2:
    case METHOD_REMOVE_ENTITY3:
    case METHOD_REMOVE_ENTITY4:
      RemoveEntity(entityArgument(), true);
      return;
    case METHOD_LOAD_ENTITY_RESOURCES:
      LoadEntityResources(reader.Int());
      return;
    // The hooks: a script class derived from the scene gives them a body.
    default:
      // Numbers 23, 30 and 31 end here without reading an argument, as does a number outside the
      // table.
      return;
  }
}

}  // namespace VYN::SINT
