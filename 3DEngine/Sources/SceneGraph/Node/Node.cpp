#include "3DEngine/Sources/SceneGraph/Node/Node.h"

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitNodeClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_nodeDescriptor(VYN_STRING(""), NODE::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(NODE)), &InitNodeClass, VYN_STRING(""));

int32_t ConstructNode(void* self, void*, void* arguments) {
  new (self) NODE(&s_nodeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructNode(void* self, void*, void*) {
  static_cast<NODE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~NODE();
  return 0;
}

// Nodes made one after another side by side: the transform walks read a
// tree's nodes in the order they were made (fathers first).
constexpr int32_t NODE_CHUNK_COUNT = 256;

void InitNodeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructNode, &DestructNode);
  descriptor->KeepInstancesTogether(NODE_CHUNK_COUNT);
  descriptor->AddChunkReader("NODE    ", 1, &NODE::ReadChunkV1);
  // Any release of a node may be the last hold from outside of a tree its
  // own links keep together.
  NODE::InstallReleaseWatch();
  int32_t count = 0;
  const NODE::METHOD_ENTRY* table = NODE::GetMethodTable(count);
  NODE::AddMethods(descriptor, table, NODE::LAST_METHOD - NODE::FIRST_METHOD + 1);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_nodeImage(KCORE::IMAGE_FAMILY_CLASS, NODE::CLASS_ID, NODE::IMAGE_SIZE, "NODE",
                                                 &NODE::BuildImageLayout);

// Image offsets (the communicator part takes the first 20 bytes).
constexpr uint32_t NODE_FLAGS_OFFSET = 20;
constexpr uint32_t NODE_KINDS_OFFSET = 24;
constexpr uint32_t NODE_ENTITY_OFFSET = 28;
constexpr uint32_t NODE_LOCAL_OFFSET = 32;
constexpr uint32_t NODE_GLOBAL_OFFSET = 96;
constexpr uint32_t NODE_FATHER_OFFSET = 160;
constexpr uint32_t NODE_BONE_OFFSET = 192;

// The bytes of version 1: flags, two matrices, two references.
constexpr int32_t NODE_CHUNK_SIZE = 4 + 64 + 64 + 8 + 8;

// Nodes bound from a databank image before their father (a later object of
// the databank, or of another): each joins its father's children when the
// father is bound. Main thread only, like every load.
// Never destroyed: nodes of static objects leave it at the program's exit.
std::vector<NODE*>& NodesAwaitingFather() {
  static auto* nodes = new std::vector<NODE*>();
  return *nodes;
}

}  // namespace

void WriteStoredReference(KCORE::IO_STREAM& stream, const COM_INSTANCE& reference) {
  if (reference.IsNull() || reference.GetHandle() == nullptr) {
    stream.PutInt(-1);
    stream.PutInt(-1);
    return;
  }
  stream.PutInt(reference.GetHandle()->GetClassId());
  stream.PutInt(reference.GetHandle()->GetObjectId());
}

NODE::NODE() : NODE(&s_nodeDescriptor, nullptr) {}

NODE::NODE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {
  ++s_madeNodes;
}

NODE::~NODE() {
  // No list of a zone names a node gone.
  LeaveZoneLists();
  NoteSubtreeChange();
  ForgetZoneScan();
  // The controllers go as DeleteControllers takes them, without the walk
  // up the fathers: those may be gone already.
  LeaveBehaviorManager();
  StopAwaitingFather();
  ReleaseChildrenPointers(nullptr);
  if (m_rareParts != nullptr) DeleteController();
  if (m_container != nullptr) m_container->RemoveAll();
  delete m_container;
  m_container = nullptr;
  if (m_rareParts != nullptr)
    m_rareParts->projectedShadows = m_rareParts->casterShadowsA = m_rareParts->casterShadowsB = nullptr;
  // The references go with the members (their destruction obeys the
  // release switch and guards).
}

KCOM::COMMUNICATOR_DESCRIPTOR* NODE::GetClassDescriptor() { return &s_nodeDescriptor; }

const std::vector<COM_INSTANCE>& NODE::NoLinkedNodes() {
  // Never destroyed: nodes of static objects may still be asked at exit.
  static const auto* none = new std::vector<COM_INSTANCE>();
  return *none;
}

NODE* NODE::FromObject(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  if (handle == nullptr) return nullptr;
  // A loaded plain node is answered without the object model's load path or
  // a cast search.
  KCOM::COMMUNICATOR* object = handle->IsLoaded() ? handle->GetInstance() : nullptr;
  if (object == nullptr) object = reference.GetCommunicatorConst();
  if (object == nullptr) return nullptr;
  if (object->GetDescriptor() == &s_nodeDescriptor) return static_cast<NODE*>(object);
  // A derived node (a skeleton node, a joint) is told by its descriptor.
  return KCOM::OfClass<NODE>(object);
}

COM_INSTANCE NODE::OwnReference() const {
  if (GetHandle() == nullptr) return COM_INSTANCE();
  return COM_INSTANCE(GetHandle());
}

NODE* NODE::GetChild(int32_t i) const {
  if (i < 0 || i >= GetChildCount()) return nullptr;
  return From(m_children[static_cast<size_t>(i)]);
}

ENTITY_ABC* NODE::GetEntity() const {
  if (m_entity.IsNull()) return nullptr;
  // Every walk of the scene asks: the class descriptor tells an entity. A
  // loaded handle with its object answers that object outside copy mode,
  // as the object model's look-up would, without its calls.
  COM_HANDLE* handle = m_entity.GetHandle();
  KCOM::COMMUNICATOR* object = handle->IsLoaded() ? handle->GetInstance() : nullptr;
  if (object == nullptr || IsCopyMode()) object = m_entity.GetCommunicatorConst();
  return KCOM::IsOfClass(object, CLASS_ID_ENTITY_ABC) ? static_cast<ENTITY_ABC*>(object) : nullptr;
}

int32_t NODE::GetEntityType() const {
  ENTITY_ABC* entity = GetEntity();
  return entity != nullptr ? entity->GetEntityType() : 0;
}

int32_t NODE::GetEntityClassId() const {
  COM_HANDLE* handle = m_entity.IsNull() ? nullptr : m_entity.GetHandle();
  return handle != nullptr ? handle->GetClassId() : 0;
}

bool NODE::IsEntityLoaded() const {
  COM_HANDLE* handle = m_entity.IsNull() ? nullptr : m_entity.GetHandle();
  return handle != nullptr && handle->IsLoaded();
}

bool NODE::IsPortal() const {
  const int32_t id = GetEntityClassId();
  return id == CLASS_ID_TWIN_PORTAL || id == CLASS_ID_MIRROR_PORTAL;
}

const POINT3D* NODE::GetReferencePoints(int32_t& count) {
  static POINT3D s_point;
  s_point = POINT3D(GetGlobalPosition());
  count = 1;
  return &s_point;
}

void NODE::HandOverTo(NODE& other) {
  if (&other == this) return;
  // The manager's lists follow the controller to the copy.
  const bool controlled = GetController() != nullptr;
  LeaveBehaviorManager();
  other.LeaveBehaviorManager();
  delete other.m_container;
  other.m_container = m_container;
  m_container = nullptr;
  if (other.m_container != nullptr) other.m_container->SetOwner(&other);
  delete other.GetController();
  if (ENTITY_CONTROLLER* controller = GetController())
    other.GetOrMakeRareParts().entityController = controller;
  else if (other.m_rareParts != nullptr)
    other.m_rareParts->entityController = nullptr;
  if (m_rareParts != nullptr) m_rareParts->entityController = nullptr;
  if (controlled)
    if (BEHAVIOR_MANAGER_HOOKS* manager = BEHAVIOR_MANAGER_HOOKS::Get()) manager->AddControllerNode(other);
  // The marks of the caches that read this node go with it (before the
  // links below, which carry them on above the copy).
  NoteSubtreeChange();
  other.m_watch |= m_watch;
  ReleaseChildrenPointers(&other);
  // The copy takes this node's place under the father: the handle the
  // father lists becomes the copy's once this object goes, so the copy's
  // link is this node's link (the father's later clearings reach it), and
  // the global matrix comes with the validity it had here.
  SyncValidBit();
  other.SetFather(m_father);
  other.m_linkAt = m_linkAt;
  other.m_validAt = m_validAt;
  other.m_clearedAt = m_clearedAt;
  other.m_flags = (other.m_flags & ~FLAG_GLOBAL_VALID) | (m_flags & FLAG_GLOBAL_VALID);
  other.SetChildren(m_children);
  other.m_localMatrix = m_localMatrix;
  other.m_globalMatrix = m_globalMatrix;
  other.NoteSubtreeChange();
  if (IsEntityLoaded()) {
    UnregisterFromZone();
    other.RegisterInZone();
  }
}

// ---- loading ----

void NODE::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  NODE* node = static_cast<NODE*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || node == nullptr) return;
  if (stream->GetSize() - stream->GetPos() < NODE_CHUNK_SIZE) {
    LogWarning("NODE %d : \"NODE    \" chunk cut short", node->GetHandle() ? node->GetHandle()->GetObjectId() : -1);
    node->m_flags |= FLAG_BUILT;
    return;
  }
  int32_t flags = 0;
  stream->GetInt(flags);
  node->SetFlags(static_cast<uint32_t>(flags));
  node->m_localMatrix.Read(*stream);
  node->m_globalMatrix.Read(*stream);
  node->NotePlacementChange();
  COM_INSTANCE father = node->m_father;
  ReadComInstance(*stream, father);
  node->SetFather(father);
  COM_INSTANCE entity = node->m_entity;
  ReadComInstance(*stream, entity);
  node->SetEntity(entity);
  node->m_flags |= FLAG_BUILT;
}

void NODE::WriteChunkV1(KCORE::IO_STREAM& stream) const {
  stream.PutInt(static_cast<int32_t>(GetFlags()));
  m_localMatrix.Write(stream);
  m_globalMatrix.Write(stream);
  WriteStoredReference(stream, m_father);
  WriteStoredReference(stream, m_entity);
}

void NODE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<NODE>;
  namespace IMAGE = KCOM::DATA_BANK_IMAGE;
  layout.AddField(FIELDS::VTable(0));
  // The flag word as it reads (the global-valid bit up to date); a decoded
  // word is the bit of a node that hangs from nothing yet.
  layout.AddField(KCORE::IMAGE_FIELD{NODE_FLAGS_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
                                     [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                                       NODE* node = static_cast<NODE*>(live);
                                       std::memcpy(&node->m_flags, source, 4);
                                       node->m_validAt = s_validityClock;
                                     },
                                     [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                                       const uint32_t flags = static_cast<const NODE*>(live)->GetFlags();
                                       std::memcpy(destination, &flags, 4);
                                     }});
  layout.AddField(FIELDS::Value<&NODE::m_descendantKinds>(NODE_KINDS_OFFSET));
  layout.AddField(IMAGE::ReferenceField<NODE, &NODE::m_entity>(NODE_ENTITY_OFFSET));
  layout.AddField(FIELDS::Value<&NODE::m_localMatrix>(NODE_LOCAL_OFFSET));
  layout.AddField(FIELDS::Value<&NODE::m_globalMatrix>(NODE_GLOBAL_OFFSET));
  layout.AddField(IMAGE::ReferenceField<NODE, &NODE::m_father>(NODE_FATHER_OFFSET));
  layout.AddField(FIELDS::Value<&NODE::m_boneIndex>(NODE_BONE_OFFSET));
}

void NODE::InstanciateReferences(int32_t) {
  m_entity.InstanciateFromPackedID();
  NoteEntityChange();
  m_father.InstanciateFromPackedID();
  // The father was decoded as a packed id in place: the link starts now.
  SetFatherPointer(nullptr);
  m_linkAt = s_validityClock;
  m_rareParts.reset();
  ClearChildren();
  m_container = nullptr;
  m_flags |= FLAG_BUILT;
  JoinFatherAfterRawLoad();
}

void NODE::JoinFatherAfterRawLoad() {
  COM_HANDLE* handle = GetHandle();
  // A copy chained behind its handle's instance: that instance is the one
  // in the tree.
  if (handle == nullptr || handle->GetInstance() != this) return;
  if (!m_father.IsNull()) {
    COM_HANDLE* fatherHandle = m_father.GetHandle();
    if (fatherHandle != nullptr && fatherHandle->GetInstance() == nullptr) {
      NodesAwaitingFather().push_back(this);
    } else {
      OnPostLoad();
    }
  }
  std::vector<NODE*>& awaiting = NodesAwaitingFather();
  for (size_t i = 0; i < awaiting.size();) {
    NODE* child = awaiting[i];
    if (child->m_father.GetHandle() != handle) {
      ++i;
      continue;
    }
    awaiting.erase(awaiting.begin() + static_cast<std::ptrdiff_t>(i));
    child->OnPostLoad();
  }
}

void NODE::StopAwaitingFather() {
  std::vector<NODE*>& awaiting = NodesAwaitingFather();
  awaiting.erase(std::remove(awaiting.begin(), awaiting.end(), this), awaiting.end());
}

void NODE::OnPostLoad() {
  COM_HANDLE* handle = GetHandle();
  if (handle != nullptr && handle->GetInstance() != nullptr && handle->GetInstance() != this) {
    SetFather(COM_INSTANCE());
    return;
  }
  if (m_father.IsNull()) return;
  COM_INSTANCE father = m_father;
  SetFather(COM_INSTANCE());
  COM_HANDLE* fatherHandle = father.GetHandle();
  if (fatherHandle == nullptr || fatherHandle->GetInstance() == nullptr) return;
  NODE* fatherNode = dynamic_cast<NODE*>(fatherHandle->GetInstance());
  if (fatherNode == nullptr) {
    LogWarning("NODE %d : father %d is not a node", handle ? handle->GetObjectId() : -1,
               fatherHandle->GetObjectId());
    return;
  }
  fatherNode->AttachChild(OwnReference(), false);
}

void NODE::ReleaseAll() {
  DeleteControllers();
  SetFather(COM_INSTANCE());
  m_entity.Clear();
  NoteEntityChange();
  ClearChildren();
  m_rareParts.reset();
}

void NODE::ReleaseReferences() {
  StopAwaitingFather();
  COM_HANDLE* handle = GetHandle();
  if (handle != nullptr && handle->GetInstance() == this) {
    NODE* copy = dynamic_cast<NODE*>(handle->GetFirstCopy());
    if (copy != nullptr && copy != this) {
      HandOverTo(*copy);
      SetFather(COM_INSTANCE());
      m_entity.Clear();
      NoteEntityChange();
      ClearChildren();
      if (m_rareParts != nullptr) m_rareParts->linkedNodes.clear();
      return;
    }
    UnregisterFromZone();
    COM_HANDLE* fatherHandle = m_father.IsNull() ? nullptr : m_father.GetHandle();
    if (fatherHandle != nullptr && fatherHandle->IsLoaded()) {
      m_entity.Clear();
      NoteEntityChange();
      DetachFromFather();
    }
    for (COM_INSTANCE& child : m_children) {
      COM_HANDLE* childHandle = child.IsNull() ? nullptr : child.GetHandle();
      if (childHandle == nullptr || !childHandle->IsLoaded()) continue;
      NODE* childNode = dynamic_cast<NODE*>(childHandle->GetInstance());
      if (childNode != nullptr) childNode->SetFather(COM_INSTANCE());
    }
  }
  ReleaseAll();
}

}  // namespace VYN::M3D
