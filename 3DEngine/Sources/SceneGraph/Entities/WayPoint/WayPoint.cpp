/*
 * Registers the way point class with the component system and with the databank image loader, and
 * works out a link's ends and its distance to a point. A link refers to nodes, not to way points,
 * so finding a way point goes from the reference to the node and from there to the node's entity.
 * Making or destroying a way point moves the shared change count, so that a reader who kept
 * results from the link lists knows to read them again.
 */
#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"

#include <cfloat>
#include <new>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitWayPointClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_wayPointDescriptor(VYN_STRING(""), WAY_POINT::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(WAY_POINT)), &InitWayPointClass,
                                                   VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

int32_t ConstructWayPoint(void* self, void*, void* arguments) {
  // The storage comes from the caller: this runs the constructor in place, and DestructWayPoint
  // runs the destructor without freeing anything.
  new (self) WAY_POINT(&s_wayPointDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructWayPoint(void* self, void*, void*) {
  static_cast<WAY_POINT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~WAY_POINT();
  return 0;
}

void InitWayPointClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructWayPoint, &DestructWayPoint);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_wayPointImage(KCORE::IMAGE_FAMILY_CLASS, WAY_POINT::CLASS_ID,
                                                     WAY_POINT::IMAGE_SIZE, "WAY_POINT", &WAY_POINT::BuildImageLayout);

// Image offsets (the entity part takes the first 24 bytes; the link vector
// at 28 is never carried over a load).
constexpr uint32_t WAY_POINT_RADIUS_OFFSET = 24;

// The entity of a link end when it is a way point; the node is taken as
// loaded as the reference has it.
WAY_POINT* WayPointAt(const COM_INSTANCE& end) {
  if (end.IsNull() || end.GetHandle() == nullptr) return nullptr;
  auto* node = KCOM::OfClass<NODE>(end.GetCommunicatorConst());
  // The kind is tested before the entity is fetched, so a node that carries something else answers
  // null here.
  if (node == nullptr || node->GetEntityType() != KIND_WAY_POINT) return nullptr;
  return KCOM::OfClass<WAY_POINT>(node->GetEntity());
}

}  // namespace

WAY_POINT::WAY_POINT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_WAY_POINT) {
  ++s_linkListChanges;
}

WAY_POINT::~WAY_POINT() { ++s_linkListChanges; }

KCOM::COMMUNICATOR_DESCRIPTOR* WAY_POINT::GetClassDescriptor() { return &s_wayPointDescriptor; }

void WAY_POINT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<WAY_POINT>;
  layout.AddField(FIELDS::VTable(0));
  // Only the radius is taken from the image; the links have to be filled in again afterwards.
  layout.AddField(FIELDS::Value<&WAY_POINT::m_radius>(WAY_POINT_RADIUS_OFFSET));
}

// ---- links ----

WAY_POINT* WAY_POINT_LINK::GetFromWayPoint() const { return WayPointAt(from); }
WAY_POINT* WAY_POINT_LINK::GetToWayPoint() const { return WayPointAt(to); }

void WAY_POINT_LINK::InstanciateReferences() {
  from.InstanciateFromPackedID();
  to.InstanciateFromPackedID();
}

void WAY_POINT_LINK::ReleaseReferences() {
  from.Clear();
  to.Clear();
}

float WAY_POINT_LINK::DistanceToPoint(const VECTOR& p) const {
  NODE* a = NODE::From(from);
  NODE* b = NODE::From(to);
  if (a == nullptr || b == nullptr) return FLT_MAX;
  const VECTOR pa = a->GetGlobalPosition();
  const VECTOR pb = b->GetGlobalPosition();
  return SegmentSquareDistance(pa, pb, p);
}

// The dot product t is the position along the segment scaled by its squared length u, so both ends
// are settled by comparison before anything is divided. With a = (0,0,0), b = (4,0,0) and p =
// (1,3,0), t is 4 and u is 16; the foot lies a quarter along and the answer is 9.
float WAY_POINT_LINK::SegmentSquareDistance(const VECTOR& pa, const VECTOR& pb, const VECTOR& p) {
  const VECTOR d = pb - pa;
  const VECTOR ap = p - pa;
  const float t = d.Dot(ap);
  // Also catches a segment of no length: d is zero, so t is 0 and the division below is not
  // reached.
  if (t <= 0.0f) return ap.GetSquareLength();
  const float u = d.GetSquareLength();
  if (t >= u) return (p - pb).GetSquareLength();
  return (ap - d * (t / u)).GetSquareLength();
}

}  // namespace VYN::M3D
