/*
 * Registers a plane class that scripts build and query, and does its geometry. A script call
 * enters through the ScriptPlaneMethod instance for its number, which resolves the target with
 * From and passes it to CallMethod; that unpacks the arguments, runs the geometry and stores the
 * result. Method 16 and the chunk reader both end in SetFromThreePoints, the one place here that
 * changes the flag, plane, points and box, so these stay in step.
 */
#include "GameLayer/Sources/Plane/ScriptPlane.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitScriptPlaneClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_scriptPlaneDescriptor(VYN_STRING(""), SCRIPT_PLANE::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(SCRIPT_PLANE)),
                                                      &InitScriptPlaneClass, VYN_STRING(""),
                                                      KCOM::COMMUNICATOR::GetClassDescriptor());

// Arguments and results of methods 16 to 22 (MethodSignature.h).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PLANE_METHODS[] = {
    {16, "vvv", '-'}, {17, "vo", '-'}, {18, "v", 'b'},       {19, "v", 'b'},
    {20, "", 'v'},    {21, "ooo", '-'}, {22, "oooooof", '-'},
};
// Handlers are numbered 16 plus their position, so the table must run on from 16 without gaps; a
// new method needs a row here, a METHOD value and a case in CallMethod.
constexpr int32_t PLANE_METHOD_COUNT = static_cast<int32_t>(sizeof(PLANE_METHODS) / sizeof(PLANE_METHODS[0]));

// One function per method number, because the call itself carries no number. The result comes
// before the arguments here but after them in CallMethod. A null self or another class leaves the
// result unwritten.
template <int32_t N>
int32_t ScriptPlaneMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (SCRIPT_PLANE* plane = SCRIPT_PLANE::From(*static_cast<COM_INSTANCE*>(self)))
    plane->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddScriptPlaneMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ScriptPlaneMethod<16 + N>), ...);
}

void InitScriptPlaneClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SCRIPT_PLANE, &s_scriptPlaneDescriptor>(descriptor);
  AddScriptPlaneMethods(descriptor, std::make_integer_sequence<int32_t, PLANE_METHOD_COUNT>());  // 16 to 22
  KSERV::DeclareResultSizes(descriptor, PLANE_METHODS);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<SCRIPT_PLANE>(descriptor, "SPL_CHK", std::integer_sequence<int32_t, 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptPlaneImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_PLANE::CLASS_ID,
                                                        SCRIPT_PLANE::IMAGE_SIZE, "SCRIPT_PLANE",
                                                        &SCRIPT_PLANE::BuildImageLayout);

// Bytes of "SPL_CHK" version 1: three points of three floats.
constexpr int32_t PLANE_CHUNK_BYTES = 36;

// Read into locals one by one, since constructor arguments are evaluated in no fixed order and x,
// y, z must follow the stream.
VECTOR ReadPlanePoint(KCORE::IO_STREAM& stream) {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  stream.GetFloat(x);
  stream.GetFloat(y);
  stream.GetFloat(z);
  return VECTOR(x, y, z);
}

}  // namespace

SCRIPT_PLANE::SCRIPT_PLANE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

SCRIPT_PLANE::~SCRIPT_PLANE() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_PLANE::GetClassDescriptor() { return &s_scriptPlaneDescriptor; }

SCRIPT_PLANE* SCRIPT_PLANE::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SCRIPT_PLANE>(reference.GetCommunicator(0));
}

// ---------------------------------------------------------------- geometry

void SCRIPT_PLANE::SetFromThreePoints(const VECTOR& a, const VECTOR& b, const VECTOR& c) {
  VECTOR normal;
  // The length is twice the triangle's area, so a tiny triangle is refused like a flat one:
  // right-angled sides of 0.0005 give 2.5e-7, below the limit.
  normal.Cross(b - a, c - a);
  const float length = normal.GetLength();
  // Collinear or coincident points (or values that make no length) form no
  // plane.
  m_defined = std::isfinite(length) && length >= MIN_NORMAL_LENGTH;
  if (m_defined) {
    m_plane.SetFromPoints(a, b, c);
    // Normalised once more, d with it.
    const float n = m_plane.GetNormal().GetLength();
    if (n > 0.0f) {
      const float scale = 1.0f / n;
      // All four values take the same factor, so the plane stays where it is: (0, 0, 2, -4)
      // becomes (0, 0, 1, -2), both z = 2.
      m_plane.Set(m_plane.a * scale, m_plane.b * scale, m_plane.c * scale, m_plane.d * scale);
    }
  } else {
    m_plane.Set(0.0f, 0.0f, 0.0f, 0.0f);
  }
  m_pointA = a;
  m_pointB = b;
  m_pointC = c;
  m_bounds[MIN_X] = std::min({a.x, b.x, c.x});
  m_bounds[MIN_Y] = std::min({a.y, b.y, c.y});
  m_bounds[MIN_Z] = std::min({a.z, b.z, c.z});
  m_bounds[MAX_X] = std::max({a.x, b.x, c.x});
  m_bounds[MAX_Y] = std::max({a.y, b.y, c.y});
  m_bounds[MAX_Z] = std::max({a.z, b.z, c.z});
}

VECTOR SCRIPT_PLANE::ProjectPoint(const VECTOR& point) const {
  const VECTOR n = m_plane.GetNormal();
  const float square = n.GetSquareLength();
  if (!(square > 0.0f)) return point;
  // Dividing by the squared length keeps the result right even if the normal is not exactly of
  // length 1. For normal (0, 1, 0), d -2 and point (3, 5, 4), t is 3 and the result (3, 2, 4).
  const float t = (n.Dot(point) + m_plane.d) / square;
  return VECTOR(point.x - n.x * t, point.y - n.y * t, point.z - n.z * t);
}

void SCRIPT_PLANE::ProjectAndClampY(VECTOR& point) const {
  point = ProjectPoint(point);
  // On a sloping plane the clamp can move the point off the plane, as x and z stay. The inner max
  // keeps the upper limit from falling below the lower one, which std::clamp requires. An
  // undefined plane still clamps y.
  point.y = std::clamp(point.y, m_bounds[MIN_Y], std::max(m_bounds[MIN_Y], m_bounds[MAX_Y]));
}

bool SCRIPT_PLANE::ContainsPoint(const VECTOR& p) const {
  // A zero plane equation holds for any point, so the flag is tested first rather than left to
  // IsOnPlane.
  if (!m_defined || !m_plane.IsOnPlane(p)) return false;
  // For a level plane the box is flat and is the tighter test: at height 2, a point at 2.05 is
  // within 0.1 of the plane but above the limit of 2.001.
  return m_bounds[MIN_X] - BOX_MARGIN <= p.x && p.x <= m_bounds[MAX_X] + BOX_MARGIN &&
         m_bounds[MIN_Y] - BOX_MARGIN <= p.y && p.y <= m_bounds[MAX_Y] + BOX_MARGIN &&
         m_bounds[MIN_Z] - BOX_MARGIN <= p.z && p.z <= m_bounds[MAX_Z] + BOX_MARGIN;
}

// ---------------------------------------------------------------- stored data

void SCRIPT_PLANE::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Tested before the first read, so a refused chunk leaves the old plane whole; exactly 36
  // remaining bytes are enough.
  if (stream.GetSize() - stream.GetPos() < PLANE_CHUNK_BYTES) {
    const COM_HANDLE* handle = GetHandle();
    LogWarning("SCRIPT_PLANE %d : \"SPL_CHK\" version %d is cut short; it is not applied",
               handle != nullptr ? handle->GetObjectId() : 0, version);
    return;
  }
  const VECTOR a = ReadPlanePoint(stream);
  const VECTOR b = ReadPlanePoint(stream);
  const VECTOR c = ReadPlanePoint(stream);
  SetFromThreePoints(a, b, c);
}

void SCRIPT_PLANE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_PLANE>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Bool<&SCRIPT_PLANE::m_defined>(DEFINED_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_PLANE::m_plane>(PLANE_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_PLANE::m_pointA>(POINT_A_OFFSET, 12));
  layout.AddField(FIELDS::Value<&SCRIPT_PLANE::m_pointB>(POINT_B_OFFSET, 12));
  layout.AddField(FIELDS::Value<&SCRIPT_PLANE::m_pointC>(POINT_C_OFFSET, 12));
  layout.AddField(FIELDS::Value<&SCRIPT_PLANE::m_bounds>(BOUNDS_OFFSET));
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_PLANE::GetMethodSignatures(int32_t& count) {
  count = PLANE_METHOD_COUNT;
  return PLANE_METHODS;
}

void SCRIPT_PLANE::CallMethod(int32_t number, const void* arguments, void* result) {
  // The reader hands out arguments in sequence, so each case must read them in the order of its
  // row in PLANE_METHODS, in separate statements where there are several.
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_SET_FROM_THREE_POINTS: {
      const VECTOR a = reader.Vector();
      const VECTOR b = reader.Vector();
      const VECTOR c = reader.Vector();
      SetFromThreePoints(a, b, c);
      return;
    }
    case METHOD_PROJECT_POINT: {
      const VECTOR point = reader.Vector();
      KSERV::StoreVectorResult(reader.VectorPointer(), ProjectPoint(point));
      return;
    }
    case METHOD_CONTAINS_POINT: KSERV::StoreBoolResult(result, ContainsPoint(reader.Vector())); return;
    case METHOD_IS_ON_PLANE: KSERV::StoreBoolResult(result, IsOnPlane(reader.Vector())); return;
    case METHOD_GET_NORMAL: KSERV::StoreVectorResult(static_cast<float*>(result), GetNormal()); return;
    case METHOD_GET_POINTS: {
      auto* a = reader.VectorPointer();
      auto* b = reader.VectorPointer();
      auto* c = reader.VectorPointer();
      KSERV::StoreVectorResult(a, m_pointA);
      KSERV::StoreVectorResult(b, m_pointB);
      KSERV::StoreVectorResult(c, m_pointC);
      return;
    }
    // m_bounds holds the minimums first, so the indices read here are 0, 3, 1, 4, 2, 5. A null
    // output is skipped, but its argument is still taken.
    case METHOD_GET_BOUNDS: {
      // Each axis's minimum, then its maximum.
      for (BOUND which : {MIN_X, MAX_X, MIN_Y, MAX_Y, MIN_Z, MAX_Z})
        if (auto* out = reader.Pointer<float>()) *out = m_bounds[which];
      return;
    }
    default: return;
  }
}

}  // namespace VYN::SINT
