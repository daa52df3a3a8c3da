/*
 * Draws closed outlines through the positions of other entities and keeps the list by which they
 * are redrawn. Construction through the class descriptor puts a poly node into the static list,
 * and destruction takes it out again. The list's walk calls Update on its nodes, which clears the
 * node's own primitive set and fills it with fresh lines. The poly node's node and that primitive
 * set share one engine set, so what is written through the set shows at the poly node. Corners
 * therefore have to be converted from global space into that node's space before they are drawn.
 */
#include "GameLayer/Sources/Primitive/ScriptPolyNode.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

void InitPolyNodeClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_polyNodeDescriptor(VYN_STRING(""), SCRIPT_POLY_NODE::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(SCRIPT_POLY_NODE)),
                                                             &InitPolyNodeClass, VYN_STRING(""),
                                                             SCRIPT_ENTITY_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_polyNodeImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_POLY_NODE::CLASS_ID,
                                                     SCRIPT_POLY_NODE::IMAGE_SIZE, "SCRIPT_POLY_NODE",
                                                     &SCRIPT_POLY_NODE::BuildImageLayout);

POLY_NODE_LIST s_polyNodeList;

// The object is built in memory the caller supplies, so nothing is allocated for it here. The
// third argument carries the handle that the new object will belong to.
int32_t ConstructPolyNode(void* self, void*, void* arguments) {
  new (self) SCRIPT_POLY_NODE(&s_polyNodeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPolyNode(void* self, void*, void*) {
  // The raw pointer is first taken as the COMMUNICATOR base and then cast down, so that the
  // compiler applies any offset between base and derived class. Only the destructor runs; the
  // memory is not freed here.
  static_cast<SCRIPT_POLY_NODE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_POLY_NODE();
  return 0;
}

void InitPolyNodeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPolyNode, &DestructPolyNode);
}

// The point's global position carried into the space of the node that
// displays the lines (toNode: the inverse of that node's global matrix).
VECTOR PolyNodeCorner(const COM_INSTANCE& point, const MATRIX& toNode) {
  SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(point);
  // The fallback is the global origin, and it still goes through toNode. With the node at (5, 0,
  // 0), unrotated and unscaled, such a corner becomes (-5, 0, 0) locally.
  const VECTOR global = entity != nullptr ? VECTOR(entity->GetGlobalPosition()) : VECTOR(0.0f, 0.0f, 0.0f);
  VECTOR local;
  toNode.TransformPoint(global, local);
  return local;
}

}  // namespace

// ---------------------------------------------------------------- the list

POLY_NODE_LIST& POLY_NODE_LIST::Instance() { return s_polyNodeList; }

void POLY_NODE_LIST::UpdatePolyNodes() {
  m_nodes.ForEach([](SCRIPT_POLY_NODE& node) { node.Update(); });
}

void POLY_NODE_LIST::ClearPolyNodes() { m_nodes.Clear(); }

void POLY_NODE_LIST::Add(SCRIPT_POLY_NODE* node) { m_nodes.Append(node); }

void POLY_NODE_LIST::Remove(SCRIPT_POLY_NODE* node) { m_nodes.RemoveFirst(node); }

std::vector<SCRIPT_POLY_NODE*> POLY_NODE_LIST::GetNodes() const {
  std::vector<SCRIPT_POLY_NODE*> nodes;
  // The count covers places, not live nodes: a place can be empty, so null entries are filtered
  // out.
  for (int32_t i = 0; i < m_nodes.GetPlaceCount(); ++i)
    if (SCRIPT_POLY_NODE* node = m_nodes.GetAt(i)) nodes.push_back(node);
  return nodes;
}

void UpdatePolyNodes() { s_polyNodeList.UpdatePolyNodes(); }
void ClearPolyNodes() { s_polyNodeList.ClearPolyNodes(); }

// ---------------------------------------------------------------- the poly node

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_POLY_NODE::GetClassDescriptor() { return &s_polyNodeDescriptor; }

void SCRIPT_POLY_NODE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_POLY_NODE>;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  // The base adds its fields first; the four here follow it. The last one, a vector of three
  // 32-bit words at 192, ends at 192 + 12 = 204, which is IMAGE_SIZE. A new stored field means
  // changing the offsets and that size together.
  SCRIPT_ENTITY_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&SCRIPT_POLY_NODE::m_enabled>(ENABLED_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_POLY_NODE::m_colour>(COLOUR_OFFSET));
  layout.AddField(ReferenceField<SCRIPT_POLY_NODE, &SCRIPT_POLY_NODE::m_primitiveSet>(PRIMITIVE_SET_OFFSET));
  layout.AddField(
      FIELDS::Vector<&SCRIPT_POLY_NODE::m_points, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(POINTS_OFFSET));
}

COM_INSTANCE SCRIPT_POLY_NODE::Create() {
  COM_INSTANCE node;
  node.CreateNewFromDescriptor(&s_polyNodeDescriptor, VYN_STRING(""));
  return node;
}

SCRIPT_POLY_NODE* SCRIPT_POLY_NODE::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_POLY_NODE>(reference.GetCommunicator(0));
}

SCRIPT_POLY_NODE::SCRIPT_POLY_NODE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_ABC(descriptor, handle) {
  // The set has to exist before the last step of this constructor, which reads the entity handle
  // from it.
  m_primitiveSet = SCRIPT_PRIMITIVE_SET::Create();
  s_polyNodeList.Add(this);
  // A new run-time node, re-zoned when it moves (flag 0x100).
  CreateNode();
  // Sharing the entity handle, not copying geometry, is what makes lines added to the set appear
  // under this node. If the set could not be made, the node simply displays nothing.
  if (SCRIPT_PRIMITIVE_SET* set = GetPrimitiveSet()) SetEntityHandle(set->GetEntityHandle());
}

SCRIPT_POLY_NODE::~SCRIPT_POLY_NODE() {
  // Leaving the list comes first, so a walk can no longer reach this node while its members are
  // being released.
  s_polyNodeList.Remove(this);
  m_points.clear();
  m_primitiveSet.Clear();
}

void SCRIPT_POLY_NODE::InstanciateReferences(int32_t value) {
  SCRIPT_ENTITY_ABC::InstanciateReferences(value);
  // The set and the points may still hold packed ids after an image load, and both must be
  // resolved before Update or GetPoint uses them.
  InstanciateIfPacked(m_primitiveSet);
  for (COM_INSTANCE& point : m_points) InstanciateIfPacked(point);
}

SCRIPT_PRIMITIVE_SET* SCRIPT_POLY_NODE::GetPrimitiveSet() const { return SCRIPT_PRIMITIVE_SET::From(m_primitiveSet); }

void SCRIPT_POLY_NODE::AddPoint(const COM_INSTANCE& entity) { m_points.push_back(entity); }

void SCRIPT_POLY_NODE::RemovePoint(const COM_INSTANCE& entity) {
  // Points are matched by handle, so two references to the same object count as equal. An entity
  // may be listed more than once: removing A from A, B, A leaves B, A.
  auto it = std::find_if(m_points.begin(), m_points.end(),
                         [&](const COM_INSTANCE& point) { return point.GetHandle() == entity.GetHandle(); });
  if (it != m_points.end()) m_points.erase(it);
}

void SCRIPT_POLY_NODE::ClearPoints() { m_points.clear(); }

SCRIPT_ENTITY_ABC* SCRIPT_POLY_NODE::GetPoint(int32_t index) const {
  // The test is made on the signed index, before the cast to size_t would turn -1 into a huge
  // value.
  if (index < 0 || index >= GetPointCount()) return nullptr;
  return SCRIPT_ENTITY_ABC::From(m_points[static_cast<size_t>(index)]);
}

COM_INSTANCE SCRIPT_POLY_NODE::GetPointReference(int32_t index) const {
  if (index < 0 || index >= GetPointCount()) return COM_INSTANCE();
  return m_points[static_cast<size_t>(index)];
}

void SCRIPT_POLY_NODE::Update() {
  const size_t n = m_points.size();
  // This test stands before the Clear below, so disabling the node or dropping to one point
  // freezes the old outline instead of erasing it.
  if (n < 2 || !IsEnabled()) return;
  SCRIPT_PRIMITIVE_SET* set = GetPrimitiveSet();
  if (set == nullptr) return;
  set->Clear();
  // The points are copied first: a corner's position may run code that
  // changes the list.
  const std::vector<COM_INSTANCE> points = m_points;
  // The engine set draws in the coordinates of this poly node's node: the
  // corners' global positions are carried there, so that the polygon lies
  // on its points wherever that node stands.
  MATRIX toNode;
  // Identity is the fallback when there is no node: the corners then stay in global coordinates.
  toNode.SetIdentity();
  if (M3D::NODE* node = GetNode()) toNode.SetInverseAffine(node->GetGlobalMatrix());
  const VECTOR first = PolyNodeCorner(points[0], toNode);
  // Each corner is computed once and carried over as the start of the next line. Points A, B, C
  // give A-B and B-C in the loop, then C-A after it.
  VECTOR previous = first;
  for (size_t i = 1; i < n; ++i) {
    const VECTOR corner = PolyNodeCorner(points[i], toNode);
    set->AddLine(previous, corner, m_colour, false);
    previous = corner;
  }
  // The closing line reuses the first corner as computed before the loop, so the outline meets
  // exactly even if that entity moved meanwhile. With two points it retraces the single segment.
  set->AddLine(previous, first, m_colour, false);
}

}  // namespace VYN::SINT
