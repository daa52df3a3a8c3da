/*
 * Moves a camera point out of round obstacle zones, by placing it on a circle about the zone's
 * centre. CorrectPoint asks the repulsor bank first for a crossing on the way between two points,
 * then whether the start or the end lies inside an element, and returns a code for the case that
 * applied. PlaceAround picks one of two places on the circle and remembers the side in m_side, so
 * successive calls go round an obstacle the same way. The remembered side and angle are reset when
 * a call finds nothing to correct.
 */
#include "GameLayer/Sources/CameraBank/Repulsor.h"

#include <cmath>
#include <vector>

#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::SINT {

namespace {

void InitRepulsorAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitZoneRepulsorClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_DESCRIPTOR s_repulsorAbcDescriptor(VYN_STRING(""), REPULSOR_ABC::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(REPULSOR_ABC)),
                                                      &InitRepulsorAbcClass, VYN_STRING(""),
                                                      KCOM::COMMUNICATOR::GetClassDescriptor());

// The base descriptor is defined above in this same file, so it is already constructed when this
// one is initialised; the two must keep this order.
KCOM::COMMUNICATOR_DESCRIPTOR s_zoneRepulsorDescriptor(VYN_STRING(""), ZONE_REPULSOR::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(ZONE_REPULSOR)),
                                                       &InitZoneRepulsorClass, VYN_STRING(""),
                                                       &s_repulsorAbcDescriptor);

// Builds nothing and returns 0, since the class is marked abstract and its objects are made
// through derived classes such as ZONE_REPULSOR.
int32_t ConstructRepulsorAbc(void*, void*, void*) { return 0; }

int32_t DestructRepulsorAbc(void* self, void*, void*) {
  // The pointer goes through COMMUNICATOR because that is the type behind the void pointer. The
  // destructor is called explicitly and no memory is freed here.
  static_cast<REPULSOR_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~REPULSOR_ABC();
  return 0;
}

void InitRepulsorAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructRepulsorAbc, &DestructRepulsorAbc);
  descriptor->SetAbstract();
}

void InitZoneRepulsorClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ZONE_REPULSOR, &s_zoneRepulsorDescriptor>(descriptor);
}

// v turned about the vertical axis by angle, as a row vector times the
// rotation of MATRIX::SetRotationY (m00 = cos, m02 = -sin, m20 = sin,
// m22 = cos).
VECTOR RepulsorTurnedAboutY(const VECTOR& v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  // The height is kept and the horizontal length does not change. For a quarter turn (cos 0, sin
  // 1), (1, 0, 0) becomes (0, 0, -1).
  return VECTOR(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

VECTOR RepulsorHorizontal(const VECTOR& v) { return VECTOR(v.x, 0.0f, v.z); }

}  // namespace

// ---------------------------------------------------------------- the abstract repulsor

REPULSOR_ABC::REPULSOR_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

REPULSOR_ABC::~REPULSOR_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* REPULSOR_ABC::GetClassDescriptor() { return &s_repulsorAbcDescriptor; }

// The bank is looked up from the reference on each call, so callers have to test the result for
// null every time.
REPULSOR_BANK_ABC* REPULSOR_ABC::GetRepulsorBank() const { return REPULSOR_BANK_ABC::From(m_repulsorBank); }

// ---------------------------------------------------------------- the zone repulsor

ZONE_REPULSOR::ZONE_REPULSOR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : REPULSOR_ABC(descriptor, handle) {}

ZONE_REPULSOR::~ZONE_REPULSOR() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ZONE_REPULSOR::GetClassDescriptor() { return &s_zoneRepulsorDescriptor; }

ZONE_REPULSOR* ZONE_REPULSOR::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ZONE_REPULSOR>(reference.GetCommunicator(0));
}

COM_INSTANCE ZONE_REPULSOR::Create() {
  COM_INSTANCE repulsor;
  repulsor.CreateNewFromDescriptor(&s_zoneRepulsorDescriptor, VYN_STRING(""));
  return repulsor;
}

void ZONE_REPULSOR::PlaceAround(const VECTOR& target, const VECTOR& offset, const VECTOR& centre, float radius,
                                float angle, float margin, VECTOR& out) {
  // A copy is normalised because callers pass m_offset itself as the offset, and that member is
  // overwritten below.
  VECTOR d = offset;
  d.Normalize(1.0f);
  const float reach = radius + margin;
  // The two candidates mirror each other about the offset's direction. With the centre at the
  // origin, offset (2, 0, 0), radius 4, margin 1 and a quarter turn, a is (0, 0, -5) and b is (0,
  // 0, 5).
  const VECTOR a = RepulsorTurnedAboutY(d, angle) * reach;
  const VECTOR b = RepulsorTurnedAboutY(d, -angle) * reach;
  const VECTOR candidateA = centre + a;
  const VECTOR candidateB = centre + b;
  // The nearer candidate is chosen just while no side is stored, and a tie goes to SIDE_PLUS.
  // Choosing anew each time could make the point jump across the obstacle whenever the target
  // passes the middle.
  if (m_side == SIDE_NONE) m_side = (target - candidateA).GetSquareLength() <= (target - candidateB).GetSquareLength()
                                        ? SIDE_PLUS
                                        : SIDE_MINUS;
  if (m_side == SIDE_PLUS) {
    out = candidateA;
    m_offset = a;
  } else {
    out = candidateB;
    m_offset = b;
  }
}

int32_t ZONE_REPULSOR::CorrectPoint(const VECTOR& from, const VECTOR& to, const VECTOR& reference) {
  REPULSOR_BANK_ABC* bank = GetRepulsorBank();
  if (bank == nullptr) return RESULT_NONE;
  // Cleared up front so that a call ending in RESULT_NONE with a bank present leaves a zero
  // offset, and not the one of an earlier correction.
  m_offset.Set(0.0f, 0.0f, 0.0f);

  std::vector<POINT3D> crossings;
  std::vector<int32_t> indices;
  if (bank->FindNearestCrossing(from, to, crossings, indices)) {
    // The last index names the crossed element, so the bank must have filled the list whenever it
    // reports a crossing.
    auto* element = KCOM::OfClass<ZONE_BANK_REPULSOR_ELM>(bank->GetElement(indices.back()));
    // More than two crossings of one rectangle pass through a corner: no
    // direction to turn from.
    if (element == nullptr || crossings.empty() || crossings.size() > 2) return RESULT_NONE;
    VECTOR c = crossings[0];
    // Of two crossings the one nearer to the start is used, where the path enters the obstacle; at
    // equal distance the second is taken.
    if (crossings.size() == 2 && !((crossings[0] - from).GetSquareLength() < (crossings[1] - from).GetSquareLength()))
      c = crossings[1];
    const VECTOR centre = RepulsorHorizontal(element->GetCentre());
    m_offset = RepulsorHorizontal(c - centre);
    VECTOR placed;
    // The target's height has no effect on the side: both candidates lie at height 0, so it adds
    // the same amount to both distances. The result then takes the height of the start point.
    PlaceAround(to, m_offset, centre, element->GetRadius(), m_angle, CROSSING_MARGIN, placed);
    m_result = POINT3D(placed.x, from.y, placed.z);
    return RESULT_CROSSING;
  }

  // A point inside an obstacle goes to the circle round it, in its own
  // direction from the centre.
  auto placeFromInside = [&](const VECTOR& point, int32_t index) {
    auto* element = KCOM::OfClass<ZONE_BANK_REPULSOR_ELM>(bank->GetElement(index));
    if (element == nullptr) return false;
    const VECTOR centre = RepulsorHorizontal(element->GetCentre());
    m_offset = RepulsorHorizontal(point - centre);
    VECTOR placed;
    // The point lies on the line between the mirrored candidates, so apart from rounding both are
    // equally far away, and SIDE_PLUS is taken unless a side is already stored.
    PlaceAround(RepulsorHorizontal(point), m_offset, centre, element->GetRadius(), m_angle, INSIDE_MARGIN, placed);
    m_result = POINT3D(placed.x, from.y, placed.z);
    return true;
  };
  int32_t index = -1;
  if (bank->FindElementContaining(from, index)) {
    // Emptied so that the second search does not add to what the first one left. Its lists are not
    // used afterwards; just its answer counts.
    crossings.clear();
    indices.clear();
    // Being inside is not enough for the start point: the way to the reference point must also
    // cross an element. Otherwise nothing is placed, the side stays as it was, and the end point
    // is tested next.
    if (bank->FindNearestCrossing(from, RepulsorHorizontal(reference), crossings, indices) && placeFromInside(from, index))
      return RESULT_FROM_INSIDE;
  }
  if (bank->FindElementContaining(to, index) && placeFromInside(to, index)) return RESULT_TO_INSIDE;

  // Nothing stands in the way: the result is zeroed and must not be used as a position, and the
  // next obstacle gets its side chosen afresh. The earlier RESULT_NONE exits skip this reset and
  // keep side, angle and result.
  m_result = POINT3D(0.0f, 0.0f, 0.0f);
  m_side = SIDE_NONE;
  m_angle = DEFAULT_ANGLE;
  return RESULT_NONE;
}

}  // namespace VYN::SINT
