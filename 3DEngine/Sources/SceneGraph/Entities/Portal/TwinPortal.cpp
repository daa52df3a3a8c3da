/*
 * Implements a portal that leads through a paired node, its twin, into the zone where that node
 * stands. The class registers itself through a static descriptor, whose init function hooks up
 * construction, chunk readers and script methods. A stored twin is read by ReadChunkBody and
 * resolved in InstanciateReferences; a script can set or clear it later. ComputeView, IsCrossedBy
 * and RayCast first ask GetTwinNode and give up when it returns null. RayCast also depends on
 * m_rayGuard, which it sets around the continued cast.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"

#include <new>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Triangle.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitTwinPortalClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_twinPortalDescriptor(VYN_STRING(""), TWIN_PORTAL::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(TWIN_PORTAL)), &InitTwinPortalClass,
                                                     VYN_STRING(""), PORTAL_ABC::GetClassDescriptor());

int32_t ConstructTwinPortal(void* self, void*, void* arguments) {
  // Placement new: the caller supplies the memory at self, so DestructTwinPortal runs only the
  // destructor and frees nothing.
  new (self) TWIN_PORTAL(&s_twinPortalDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructTwinPortal(void* self, void*, void*) {
  // The class has more than one base, so the raw pointer is read as a COMMUNICATOR first and the
  // second cast makes any adjustment needed.
  static_cast<TWIN_PORTAL*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TWIN_PORTAL();
  return 0;
}

// Turns a method number into a plain function pointer, since the callback itself is not told which
// method was called. It returns 0 even when nothing was done, and leaves result unwritten.
template <int32_t N>
int32_t TwinPortalScriptMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* portal = dynamic_cast<TWIN_PORTAL*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (portal != nullptr) portal->CallMethod(N, arguments);
  return 0;
}

void InitTwinPortalClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructTwinPortal, &DestructTwinPortal);
  // A reader callback gets no version argument, so each version needs its own instantiation of
  // ReadChunk. A new version needs a line here and an explicit instantiation at the end of the
  // file.
  descriptor->AddChunkReader("TWIN_P__", 7, &TWIN_PORTAL::ReadChunk<7>);
  descriptor->AddChunkReader("TWIN_P__", 8, &TWIN_PORTAL::ReadChunk<8>);
  descriptor->AddChunkReader("TWIN_P__", 9, &TWIN_PORTAL::ReadChunk<9>);
  descriptor->AddChunkReader("TWIN_P__", 10, &TWIN_PORTAL::ReadChunk<10>);
  descriptor->AddChunkReader("TWIN_P__", 11, &TWIN_PORTAL::ReadChunk<11>);
  descriptor->AddChunkReader("TWIN_P__", 12, &TWIN_PORTAL::ReadChunk<12>);
  KSERV::AddScriptMethod(descriptor, 16, &TwinPortalScriptMethod<16>);
  KSERV::AddScriptMethod(descriptor, 17, &TwinPortalScriptMethod<17>);
  KSERV::AddScriptMethod(descriptor, 18, &TwinPortalScriptMethod<18>);
}

// The half turn about Y, diag(-1, 1, -1, 1).
const MATRIX TWIN_HALF_TURN{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};

}  // namespace

TWIN_PORTAL::TWIN_PORTAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : PORTAL_ABC(descriptor, handle, KIND_TWIN_PORTAL) {}

TWIN_PORTAL::~TWIN_PORTAL() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* TWIN_PORTAL::GetClassDescriptor() { return &s_twinPortalDescriptor; }

void TWIN_PORTAL::InstanciateReferences(int32_t value) {
  PORTAL_ABC::InstanciateReferences(value);
  // Turns the packed ID held by m_twin into a usable reference. The ray guard is reset too, so
  // that the portal starts out answering rays.
  m_twin.InstanciateFromPackedID();
  m_rayGuard = 0;
}

void TWIN_PORTAL::ReleaseReferences() {
  PORTAL_ABC::ReleaseReferences();
  m_twin.Clear();
}

// Can give null for a reference that is set as well, when NODE::From finds no node in it, so
// callers test the result and not m_twin.
NODE* TWIN_PORTAL::GetTwinNode() { return m_twin.IsNull() ? nullptr : NODE::From(m_twin); }

// The reference is checked before m_twin is written, so a refused one leaves the old twin in
// place. Clearing with a null reference counts as success.
bool TWIN_PORTAL::SetTwinNode(const COM_INSTANCE& node) {
  if (node.IsNull()) {
    m_twin.Clear();
    return true;
  }
  if (NODE::From(node) == nullptr) {
    LogWarning("TWIN_P: the twin must be a node; the old twin is kept");
    return false;
  }
  m_twin = node;
  // Comes after the assignment because it is handed the member, not the parameter.
  NODE::NoteHeldByEntity(*this, m_twin);
  return true;
}

void TWIN_PORTAL::SetDisabled(bool on) {
  const uint32_t bits = FLAG_DISABLED | FLAG_LOCAL_VOLUME;
  if (on) {
    // Remembers flag 0x2 only on the change from enabled to disabled. A second disabling would
    // otherwise record the bit set by the first. Example: flags 0 become 0x12 with 0 remembered;
    // disabling again changes nothing, and enabling gives 0 again.
    if ((m_flags & FLAG_DISABLED) == 0) m_localVolumeBeforeDisabling = (m_flags & FLAG_LOCAL_VOLUME) != 0 ? 1 : 0;
    m_flags |= bits;
    return;
  }
  m_flags &= ~bits;
  if (m_localVolumeBeforeDisabling == 1) m_flags |= FLAG_LOCAL_VOLUME;
  // The remembered value serves one enabling only; the next disabling records a new one.
  m_localVolumeBeforeDisabling = -1;
}

// The result says only whether the number is known: method 16 gives true even when SetTwinNode
// refuses the reference.
bool TWIN_PORTAL::CallMethod(int32_t n, const void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (n) {
    case 16:
      SetTwinNode(reader.Object());
      return true;
    case 17:
      ClearTwinNode();
      return true;
    case 18:
      SetDisabled(reader.Bool());
      return true;
    default:
      return false;
  }
}

// Takes the eye's matrix into the half-turned portal's frame, then out through the twin's matrix.
// Example: portal at the origin, unrotated twin at (100, 0, 0), eye at (0, 0, 5). The half turn
// gives (0, 0, -5) and the twin places the viewer at (100, 0, -5), as far behind the twin as the
// eye was in front of the portal. On false the record is left untouched.
bool TWIN_PORTAL::ComputeView(const MATRIX& eye, const MATRIX& portal, SORTED_PORTAL_ZONE* record) {
  NODE* twin = GetTwinNode();
  if (twin == nullptr || record == nullptr) return false;
  const MATRIX& t = twin->GetGlobalMatrix();
  MATRIX turned = MATRIX::IDENTITY, inverse = MATRIX::IDENTITY, partial = MATRIX::IDENTITY;
  MATRIX viewer = MATRIX::IDENTITY, view = MATRIX::IDENTITY;
  turned.SetMulAffine(TWIN_HALF_TURN, portal);
  inverse.SetInverseAffine(turned);
  partial.SetMulAffine(eye, inverse);
  viewer.SetMulAffine(partial, t);
  // The viewer matrix places the virtual eye in the world; the view matrix is its inverse and
  // takes world points into that eye's space.
  view.SetInverseAffine(viewer);
  record->SetViewerMatrix(viewer);
  record->SetViewMatrix(view);
  return true;
}

// Unlike RayCast, this does not put the query back, so whatever the surface test offers to it
// stays there for the caller.
bool TWIN_PORTAL::IsCrossedBy(RAY_CAST_PARAMETERS& query) {
  if (GetTwinNode() == nullptr) return false;
  const RAY local = LocalRay(query);
  // The portal is one-sided: a ray parallel to the opening (z = 0) or leaving towards +Z does not
  // cross. Written as a negation, the test also turns away a NaN direction.
  if (!(local.direction.z < 0.0f)) return false;
  if (m_tree != nullptr) return m_tree->CastGivenRay(query, local);
  return HitsSurfaces(query, local, true);
}

// Tests the portal's own surfaces only to learn whether the ray crosses them, then casts the same
// query in the twin's zone. Hits found there reach the caller through the query, and the return
// value is false on every path.
bool TWIN_PORTAL::RayCast(RAY_CAST_PARAMETERS& query, bool* descend) {
  if (descend != nullptr) *descend = true;
  // A cast going on through this portal came back to it: stop here.
  if (m_rayGuard != 0) return false;
  NODE* twin = GetTwinNode();
  if (twin == nullptr) return false;
  const RAY local = LocalRay(query);
  if (!(local.direction.z < 0.0f)) return false;
  // The crossing test offers its own hits to the query: all of it is put
  // back afterwards.
  const RAY_CAST_PARAMETERS saved(query);
  // These fields are kept apart and written back after the whole query is assigned, so their
  // return does not depend on what that assignment covers.
  const MATRIX transform = query.transform;
  const TRIANGLE triangle = query.hitTriangle;
  const int32_t index1 = query.hitIndex1, index2 = query.hitIndex2, primitiveFlag = query.primitiveFlag;
  // The local ray is in the query for the crossing test only. Restoring the query brings back the
  // incoming ray, and the cast goes on with that one, not moved by the twin's matrix.
  query.ray = local;
  const bool crossed = m_tree != nullptr ? m_tree->CastGivenRay(query, local) : HitsSurfaces(query, local, true);
  query = saved;
  query.transform = transform;
  query.hitTriangle = triangle;
  query.hitIndex1 = index1;
  query.hitIndex2 = index2;
  query.primitiveFlag = primitiveFlag;
  if (!crossed) return false;
  NODE* zone = twin->FindZoneFatherNode();
  if (zone == nullptr) return false;
  // Kept in a local so that nested casts through other portals each put back the value they found.
  const COM_INSTANCE previous = query.reference2;
  query.reference2 = m_twin;
  // The guard belongs to this portal, so a cast may still pass through others. With two portals
  // facing each other, the ray goes through the first and the second, then stops on meeting the
  // first again. No return may be added between setting and clearing it, or the portal would stay
  // closed to rays.
  m_rayGuard = 1;
  zone->RayCast(query);
  m_rayGuard = 0;
  query.reference2 = previous;
  return false;
}

bool TWIN_PORTAL::ReadChunkBody(KCORE::IO_STREAM& stream, int32_t version) {
  // Cleared before anything is read, so that a failed or short chunk does not leave the twin of an
  // earlier load.
  m_twin.Clear();
  m_localVolumeBeforeDisabling = -1;
  if (!ReadBody(stream, version)) return false;
  // Signed 64-bit arithmetic makes a position past the end negative instead of a huge count. With
  // size 100 and position 96, 4 bytes are left: the portal is kept without a twin and the read
  // still succeeds.
  if (int64_t(stream.GetSize()) - int64_t(stream.GetPos()) < 8) {
    LogWarning("TWIN_P %d: the twin reference is missing", GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1);
    return true;
  }
  ReadComInstance(stream, m_twin);
  return true;
}

template <int32_t VERSION>
void TWIN_PORTAL::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  // Gives null when the instance is of another class, and the chunk is then not read.
  auto* portal = dynamic_cast<TWIN_PORTAL*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && portal != nullptr) portal->ReadChunkBody(*stream, VERSION);
}

// The template body is in this source file, so other sources can link only against the versions
// instantiated here.
template void TWIN_PORTAL::ReadChunk<7>(KCORE::IO_STREAM*, void*);
template void TWIN_PORTAL::ReadChunk<8>(KCORE::IO_STREAM*, void*);
template void TWIN_PORTAL::ReadChunk<9>(KCORE::IO_STREAM*, void*);
template void TWIN_PORTAL::ReadChunk<10>(KCORE::IO_STREAM*, void*);
template void TWIN_PORTAL::ReadChunk<11>(KCORE::IO_STREAM*, void*);
template void TWIN_PORTAL::ReadChunk<12>(KCORE::IO_STREAM*, void*);

}  // namespace VYN::M3D
