/*
 * Registers the way-point script class and implements it as a thin front for the engine way point
 * on its node. The constructor or the chunk reader makes that node; the radius and link calls then
 * look the entity up afresh through GetWayPoint, so no pointer to it is kept here. Script calls
 * arrive through one registered function per method number, which finds the object and passes the
 * number to CallWayPointMethod. Raw link values are the one state this class adds itself.
 */
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"

#include <new>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while its body names the
// descriptor.
void InitScriptWayPointClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_scriptWayPointDescriptor(
    VYN_STRING(""), SCRIPT_WAY_POINT::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(SCRIPT_WAY_POINT)),
    &InitScriptWayPointClass, VYN_STRING(""), SCRIPT_ENTITY_ABC::GetClassDescriptor());

// One row per method: number, argument letters, result letter. Method 118 takes a float and gives
// nothing back; 119 takes nothing and returns a float. The numbers must agree with the METHOD
// enumeration.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE WAY_POINT_METHODS[] = {{118, "f", '-'}, {119, "", 'f'}};

// The number is a template argument because the registered function receives no method number at
// run time. A null self, or one that names no way point, leaves the result unwritten and still
// returns 0.
template <int32_t N>
int32_t ScriptWayPointMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (SCRIPT_WAY_POINT* wayPoint = SCRIPT_WAY_POINT::From(*static_cast<COM_INSTANCE*>(self)))
    wayPoint->CallWayPointMethod(N, arguments, result);
  return 0;
}

void InitScriptWayPointClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SCRIPT_WAY_POINT, &s_scriptWayPointDescriptor>(descriptor);
  KSERV::AddScriptMethod(descriptor, SCRIPT_WAY_POINT::METHOD_SET_RADIUS,
                         &ScriptWayPointMethod<SCRIPT_WAY_POINT::METHOD_SET_RADIUS>);
  KSERV::AddScriptMethod(descriptor, SCRIPT_WAY_POINT::METHOD_GET_RADIUS,
                         &ScriptWayPointMethod<SCRIPT_WAY_POINT::METHOD_GET_RADIUS>);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<SCRIPT_WAY_POINT>(descriptor, "GLOW", std::integer_sequence<int32_t, 0>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptWayPointImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_WAY_POINT::CLASS_ID,
                                                           SCRIPT_WAY_POINT::IMAGE_SIZE, "SCRIPT_WAY_POINT",
                                                           &SCRIPT_WAY_POINT::BuildImageLayout);

// Bytes of "GLOW" version 0: the radius and a position.
constexpr int32_t GLOW_CHUNK_BYTES = 16;

}  // namespace

SCRIPT_WAY_POINT::SCRIPT_WAY_POINT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_ABC(descriptor, handle) {
  // A databank object is left without a node here, since its stored data may name one; making one
  // now would create a node that is then replaced.
  if (handle == nullptr || !handle->IsDatabankObject()) CreateNodeWithEntity(M3D::WAY_POINT::GetClassDescriptor());
}

SCRIPT_WAY_POINT::~SCRIPT_WAY_POINT() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_WAY_POINT::GetDescriptor() { return &s_scriptWayPointDescriptor; }

SCRIPT_WAY_POINT* SCRIPT_WAY_POINT::From(const COM_INSTANCE& reference) {
  // A reference still in packed form holds no handle address, so it gives null here instead of
  // being resolved.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SCRIPT_WAY_POINT>(reference.GetCommunicator(0));
}

void SCRIPT_WAY_POINT::ReleaseReferences() {
  SCRIPT_ENTITY_ABC::ReleaseReferences();
  ReleaseHandles();
  SetNodeReference(COM_INSTANCE());
  m_linkValues.clear();
}

M3D::WAY_POINT* SCRIPT_WAY_POINT::GetWayPoint() {
  M3D::NODE* node = GetNodeHandle().IsNull() ? nullptr : GetNode();
  return node != nullptr ? KCOM::OfClass<M3D::WAY_POINT>(node->GetEntity()) : nullptr;
}

void SCRIPT_WAY_POINT::SetRadius(float radius) {
  if (M3D::WAY_POINT* wayPoint = GetWayPoint()) wayPoint->SetRadius(radius);
}

float SCRIPT_WAY_POINT::GetRadius() {
  M3D::WAY_POINT* wayPoint = GetWayPoint();
  return wayPoint != nullptr ? wayPoint->GetRadius() : 0.0f;
}

void SCRIPT_WAY_POINT::AddLink(M3D::WAY_POINT_LINK* link) {
  // The entity's list takes the bare pointer, so the record must stay alive until it is taken out
  // again. Duplicates are not tested for.
  if (M3D::WAY_POINT* wayPoint = GetWayPoint()) wayPoint->GetLinks().push_back(link);
}

void SCRIPT_WAY_POINT::ClearLinks() {
  if (M3D::WAY_POINT* wayPoint = GetWayPoint()) wayPoint->GetLinks().clear();
  // The raw values go even when there is no engine way point whose links could be emptied.
  m_linkValues.clear();
}

void SCRIPT_WAY_POINT::AddLinkValue(uint32_t value) { m_linkValues.push_back(value); }

int32_t SCRIPT_WAY_POINT::GetLinkCount() {
  M3D::WAY_POINT* wayPoint = GetWayPoint();
  return wayPoint != nullptr ? static_cast<int32_t>(wayPoint->ReadLinks().size()) : 0;
}

// ---------------------------------------------------------------- stored data

void SCRIPT_WAY_POINT::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Tests for the whole 16 bytes before the first read, so a short chunk cannot leave the radius
  // changed and the position not. With 12 bytes left, nothing is read.
  if (stream.GetSize() - stream.GetPos() < GLOW_CHUNK_BYTES) {
    const COM_HANDLE* handle = GetHandle();
    LogWarning("SCRIPT_WAY_POINT %d : \"GLOW\" version %d is cut short; it is not applied",
               handle != nullptr ? handle->GetObjectId() : 0, version);
    return;
  }
  float radius = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
  stream.GetFloat(radius);
  stream.GetFloat(x);
  stream.GetFloat(y);
  stream.GetFloat(z);
  // Must come before SetRadius, which does nothing without an engine way point and would lose the
  // value read.
  if (GetNodeHandle().IsNull()) CreateNodeWithEntity(M3D::WAY_POINT::GetClassDescriptor());
  SetRadius(radius);
  SetGlobalPosition(POINT3D(x, y, z));
}

void SCRIPT_WAY_POINT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { SCRIPT_ENTITY_ABC::BuildImageLayout(layout); }

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_WAY_POINT::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(WAY_POINT_METHODS) / sizeof(WAY_POINT_METHODS[0]));
  return WAY_POINT_METHODS;
}

void SCRIPT_WAY_POINT::CallWayPointMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_SET_RADIUS: SetRadius(reader.Float()); return;
    case METHOD_GET_RADIUS: KSERV::StoreResult(result, GetRadius()); return;
    default: return;
  }
}

}  // namespace VYN::SINT
