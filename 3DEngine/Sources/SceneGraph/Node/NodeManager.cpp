/*
 * Keeps one shared list of particle emitter nodes and implements a loadable object that hands
 * entities to nodes. The list lives behind a single static pointer, filled and emptied by register
 * and unregister calls that ignore other entity classes. The mapper gets its pairs from a chunk
 * stream or from a memory image. Both paths bring the two arrays to equal length before the
 * mapping runs, because pairs are matched by index alone.
 */
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

NODE_MANAGER* s_nodeManager = nullptr;

// Declared ahead because the descriptor below takes its address, while the construct callback it
// installs needs that descriptor in turn.
void InitNodeMapperClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_mapperDescriptor(VYN_STRING(""), NODE_MAPPER::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(NODE_MAPPER)), &InitNodeMapperClass,
                                                 VYN_STRING(""));

// Builds the object in storage the caller supplies, so the matching destruct callback runs the
// destructor and frees nothing.
int32_t ConstructNodeMapper(void* self, void*, void* arguments) {
  new (self) NODE_MAPPER(&s_mapperDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructNodeMapper(void* self, void*, void*) {
  static_cast<NODE_MAPPER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~NODE_MAPPER();
  return 0;
}

void InitNodeMapperClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructNodeMapper, &DestructNodeMapper);
  descriptor->AddChunkReader("NDMAPPER", 0, &NODE_MAPPER::ReadChunkV0);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_mapperImage(KCORE::IMAGE_FAMILY_CLASS, NODE_MAPPER::CLASS_ID,
                                                   NODE_MAPPER::IMAGE_SIZE, "NODE_MAPPER",
                                                   &NODE_MAPPER::BuildImageLayout);

// Writes class id then object id, 8 bytes in all; a null reference becomes the pair -1, -1.
void WriteMapperReference(KCORE::IO_STREAM& stream, const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.IsNull() ? nullptr : reference.GetHandle();
  stream.PutInt(handle != nullptr ? handle->GetClassId() : -1);
  stream.PutInt(handle != nullptr ? handle->GetObjectId() : -1);
}

// Image: the communicator part (20 bytes), the count at 20, the two array
// pointers at 24 and 28. The arrays are kept as vectors of packed ids.
constexpr uint32_t MAPPER_COUNT_OFFSET = 20;

}  // namespace

// ---- node manager ----

NODE_MANAGER* NODE_MANAGER::GetInstance() {
  if (s_nodeManager == nullptr) s_nodeManager = new NODE_MANAGER;
  return s_nodeManager;
}

// Unlike GetInstance, this never creates the list, so callers must expect null before first use
// and after Destroy.
NODE_MANAGER* NODE_MANAGER::GetInstancePointer() { return s_nodeManager; }

void NODE_MANAGER::Destroy() {
  delete s_nodeManager;
  s_nodeManager = nullptr;
}

void NODE_MANAGER::RegisterNode(const COM_INSTANCE& node, int32_t entityClassId) {
  if (entityClassId != CLASS_ID_PARTICLE_EMITTER || node.IsNull()) return;
  if (std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end()) return;
  m_nodes.push_back(node);
}

// The class id must be the one the node was registered under: once a node's entity has changed,
// passing the new class would leave the old entry listed. Erasing keeps the order of the rest.
void NODE_MANAGER::UnregisterNode(const COM_INSTANCE& node, int32_t entityClassId) {
  if (entityClassId != CLASS_ID_PARTICLE_EMITTER) return;
  auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
  if (it != m_nodes.end()) m_nodes.erase(it);
}

bool NODE_MANAGER::Lists(const COM_HANDLE* node) const {
  return node != nullptr && std::any_of(m_nodes.begin(), m_nodes.end(),
                                        [node](const COM_INSTANCE& listed) { return listed.GetHandle() == node; });
}

// ---- node mapper ----

NODE_MAPPER::NODE_MAPPER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

NODE_MAPPER::~NODE_MAPPER() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* NODE_MAPPER::GetClassDescriptor() { return &s_mapperDescriptor; }

void NODE_MAPPER::SetPairs(std::vector<COM_INSTANCE> nodes, std::vector<COM_INSTANCE> entities) {
  // Forces one entity slot per node: 3 nodes with 2 entities gain a null third entity, and surplus
  // entities are dropped. ApplyMapping and WriteChunkV0 index both arrays with the same i and rely
  // on this.
  entities.resize(nodes.size());
  m_nodes = std::move(nodes);
  m_entities = std::move(entities);
  m_count = static_cast<int32_t>(m_nodes.size());
}

// A null entity is not skipped: it is assigned like any other, leaving the node without one.
void NODE_MAPPER::ApplyMapping() {
  for (size_t i = 0; i < m_nodes.size(); ++i) {
    NODE* node = NODE::From(m_nodes[i]);
    if (node == nullptr) continue;
    if (!m_entities[i].IsNull()) m_entities[i].GetCommunicatorConst();
    // Pairs already in place cost no zone traffic, so running the mapping again on unchanged nodes
    // does nothing.
    if (node->GetEntityReference() == m_entities[i]) continue;
    // The node leaves the containers of its old kind before it changes.
    const bool registered = node->IsFatherPresent();
    if (registered) node->UnregisterFromZone();
    node->SetEntityReference(m_entities[i]);
    // Only a node that had a father before the change rejoins.
    if (registered) node->RegisterInZone();
  }
}

// A refused chunk returns before SetPairs, so the mapper keeps the pairs it had.
void NODE_MAPPER::ReadChunkV0(KCORE::IO_STREAM* stream, void* instance) {
  auto* mapper = dynamic_cast<NODE_MAPPER*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || mapper == nullptr) return;
  const int32_t id = mapper->GetHandle() ? mapper->GetHandle()->GetObjectId() : -1;
  int32_t count = 0;
  if (stream->GetSize() - stream->GetPos() < 4) {
    LogWarning("NDMAPPER %d : chunk cut short", id);
    return;
  }
  stream->GetInt(count);
  // Measured after the count is consumed. With 40 bytes left, 40 / 16 allows 2 pairs and a count
  // of 3 is refused. Dividing, rather than multiplying the count, avoids overflow on a huge value,
  // and the check comes before the vectors are sized from it.
  const int32_t left = stream->GetSize() - stream->GetPos();
  // Each pair takes 16 bytes: a count the bytes left cannot hold is refused.
  if (count < 0 || count > left / 16) {
    LogWarning("NDMAPPER %d : %d pairs do not fit in %d bytes", id, count, left);
    return;
  }
  std::vector<COM_INSTANCE> nodes(static_cast<size_t>(count));
  std::vector<COM_INSTANCE> entities(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // Node and entity alternate in the stream, the same order WriteChunkV0 uses.
    ReadComInstance(*stream, nodes[static_cast<size_t>(i)]);
    ReadComInstance(*stream, entities[static_cast<size_t>(i)]);
  }
  mapper->SetPairs(std::move(nodes), std::move(entities));
  mapper->ApplyMapping();
}

// The count comes from the node array, not m_count. Two pairs take 4 + 2 * 16 = 36 bytes.
void NODE_MAPPER::WriteChunkV0(KCORE::IO_STREAM& stream) const {
  stream.PutInt(static_cast<int32_t>(m_nodes.size()));
  for (size_t i = 0; i < m_nodes.size(); ++i) {
    WriteMapperReference(stream, m_nodes[i]);
    WriteMapperReference(stream, m_entities[i]);
  }
}

void NODE_MAPPER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<NODE_MAPPER>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&NODE_MAPPER::m_count>(MAPPER_COUNT_OFFSET));
  layout.AddField(
      FIELDS::Vector<&NODE_MAPPER::m_nodes, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(MAPPER_COUNT_OFFSET + 4));
  // The first vector starts at 20 + 4 = 24 and this one at 20 + 16 = 36, 12 bytes later; another
  // 12 bytes end at 48, which is IMAGE_SIZE.
  layout.AddField(FIELDS::Vector<&NODE_MAPPER::m_entities, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(
      MAPPER_COUNT_OFFSET + 16));
}

void NODE_MAPPER::InstanciateReferences(int32_t) {
  for (COM_INSTANCE& node : m_nodes) node.InstanciateFromPackedID();
  for (COM_INSTANCE& entity : m_entities) entity.InstanciateFromPackedID();
  // An image fills the arrays without going through SetPairs, so equal length and the count are
  // restored here before the mapping indexes them.
  m_entities.resize(m_nodes.size());
  m_count = static_cast<int32_t>(m_nodes.size());
  ApplyMapping();
}

}  // namespace VYN::M3D
