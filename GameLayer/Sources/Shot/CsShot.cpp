/*
 * Finds where a ray or a plane meets the path of a shot, and keeps the answers of each kind of
 * query in a list of its own until the next query of that kind. Apart from short paths, which are
 * tested directly, a query walks the path as straight chords, intersects each chord and turns the
 * place on the chord into a time of the shot. Callers compute first and then read by index; plane
 * crossings can also be removed one by one. Scripts reach the same operations through numbered
 * entry points that end in CallMethod, and a chunk reader restores the flag.
 */
#include "GameLayer/Sources/Shot/CsShot.h"

#include <cmath>
#include <new>
#include <utility>

#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor takes its address, while its body needs ConstructCsShot,
// which in turn needs the descriptor.
void InitCsShotClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_csShotDescriptor(VYN_STRING(""), CSSHOT::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(CSSHOT)), &InitCsShotClass,
                                                 VYN_STRING(""), SHOT::GetClassDescriptor());

// Arguments and results of methods 26 to 31.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CSSHOT_METHODS[] = {
    {26, "vv", 'i'}, {27, "i", 'v'}, {28, "vvv", 'i'}, {29, "i", 'v'}, {30, "", '-'}, {31, "", '-'},
};
constexpr int32_t CSSHOT_METHOD_COUNT = static_cast<int32_t>(sizeof(CSSHOT_METHODS) / sizeof(CSSHOT_METHODS[0]));
// Ties the table to the enum: methods 26 to 31 give 31 - 25 = 6 rows. A method added to only one
// of the two stops the build.
static_assert(CSSHOT_METHOD_COUNT == CSSHOT::METHOD_CLEAR_PLAY_AS_SHOT - 25);

constexpr float kCrossingTiny = 0.000001f;

// Builds the object in memory the caller supplies; the argument block is the handle itself, not a
// list of arguments.
int32_t ConstructCsShot(void* self, void*, void* arguments) {
  new (self) CSSHOT(&s_csShotDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructCsShot(void* self, void*, void*) {
  // The pointer arrives as a COMMUNICATOR, so it is cast to that first and only then down to
  // CSSHOT. Only the destructor runs; the memory is not released here.
  static_cast<CSSHOT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~CSSHOT();
  return 0;
}

// Script entry point for one method. The number is a template argument because the function's own
// parameters do not carry it. What comes in as self is a reference to the shot, not the shot, so
// the handle is checked before From follows it. A refused call leaves the result unwritten and
// still returns 0.
template <int32_t N>
int32_t CsShotMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (CSSHOT* shot = CSSHOT::From(reference)) shot->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddCsShotMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 26 + N, &CsShotMethod<26 + N>), ...);
}

void InitCsShotClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCsShot, &DestructCsShot);
  // The sequence runs from 0 to 5 and 26 is added to each number, which registers CsShotMethod<26>
  // to CsShotMethod<31>.
  AddCsShotMethods(descriptor, std::make_integer_sequence<int32_t, CSSHOT_METHOD_COUNT>());
  KSERV::DeclareResultSizes(descriptor, CSSHOT_METHODS);
  descriptor->AddChunkReader("CSS_CHK", CSSHOT::CHUNK_VERSION, &CSSHOT::ReadChunk);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_csShotImage(KCORE::IMAGE_FAMILY_CLASS, CSSHOT::CLASS_ID, CSSHOT::IMAGE_SIZE,
                                                   "CSSHOT", &CSSHOT::BuildImageLayout);

// Normalised when its length is at least 0.000001.
VECTOR CrossingUnit(const VECTOR& v) {
  // A shorter vector comes back unchanged, which avoids dividing by a length near zero; the plane
  // scan relies on this to notice a path that stands still.
  VECTOR u = v;
  if (u.GetLength() >= kCrossingTiny) u.Normalize(1.0f);
  return u;
}

// ((h - p) . (q - p)) / |q - p|^2: where h lies along the chord from p to q
// (0 for a chord of no length).
float ChordFraction(const VECTOR& h, const VECTOR& p, const VECTOR& q) {
  // For p = (0, 0, 0), q = (10, 0, 0) and h = (4, 0, 0) this gives 40 / 100 = 0.4. A result below
  // 0 or above 1 means that h lies beyond an end of the chord, which is what the callers test.
  const VECTOR chord = q - p;
  const float square = chord.Dot(chord);
  return square > 0.0f ? (h - p).Dot(chord) / square : 0.0f;
}

// The ten chord starts of the scans: t = 0, 0.1, ... while t is below 0.9
// (t advanced by 0.1 in single precision), the last one included.
template <typename STEP>
void ScanChords(STEP&& step) {
  float t = 0.0f;
  for (int32_t i = 0; i < 10; ++i) {
    // The sum of the steps is not exact, so the comparison allows 0.000001: a t that lands just
    // beside 0.9 still counts as the last start, and no eleventh chord begins near 1.
    const bool last = !(t < 0.9f - kCrossingTiny);
    // A step that answers false ends the whole scan, not just its own chord.
    if (!step(t)) return;
    if (last) return;
    t += CSSHOT::SCAN_STEP;
  }
}

}  // namespace

const KCORE::IMAGE_LAYOUT& CSSHOT_CROSSING::ImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<CSSHOT_CROSSING>;
    // The point fills bytes 0 to 11 and the parameter the last four, 16 in all.
    KCORE::IMAGE_LAYOUT l(0, 16, "CSSHOT_CROSSING");
    l.AddField(FIELDS::Value<&CSSHOT_CROSSING::point>(0, 12));
    l.AddField(FIELDS::Value<&CSSHOT_CROSSING::parameter>(12));
    return l;
  }();
  return layout;
}

KCOM::COMMUNICATOR_DESCRIPTOR* CSSHOT::GetClassDescriptor() { return &s_csShotDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* CSSHOT::GetMethodSignatures(int32_t& count) {
  count = CSSHOT_METHOD_COUNT;
  return CSSHOT_METHODS;
}

void CSSHOT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CSSHOT>;
  // The SHOT fields come first because this class's own begin where they end, at 356. Each list
  // takes 12 bytes there: 356 + 12 = 368 and 368 + 12 = 380.
  SHOT::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&CSSHOT::m_rayCrossings, &CSSHOT_CROSSING::ImageLayout>(RAY_CROSSINGS_OFFSET));
  layout.AddField(FIELDS::Vector<&CSSHOT::m_planeCrossings, &CSSHOT_CROSSING::ImageLayout>(PLANE_CROSSINGS_OFFSET));
  layout.AddField(FIELDS::Bool<&CSSHOT::m_playAsShot>(PLAY_AS_SHOT_OFFSET));
}

CSSHOT* CSSHOT::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<CSSHOT>(reference.GetCommunicator(0));
}

COM_INSTANCE CSSHOT::Create() {
  COM_INSTANCE shot;
  shot.CreateNewFromDescriptor(&s_csShotDescriptor, VYN_STRING(""));
  return shot;
}

CSSHOT::CSSHOT() : SHOT(&s_csShotDescriptor, nullptr) { SetHermite(false); }

CSSHOT::CSSHOT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SHOT(descriptor, handle) {
  SetHermite(false);
}

// The crossings start empty and the flag off. Unlike the two constructors above, this one and the
// next do not call SetHermite themselves; they leave the SHOT part to Assign.
CSSHOT::CSSHOT(const SHOT& other) : SHOT(&s_csShotDescriptor, nullptr) { Assign(other); }

CSSHOT::CSSHOT(const CSSHOT& other) : SHOT(&s_csShotDescriptor, nullptr) { AssignCSShot(other); }

CSSHOT::~CSSHOT() {
  m_rayCrossings.clear();
  m_planeCrossings.clear();
}

void CSSHOT::CopyFrom(MOVIE_PLAYABLE_ABC* source) {
  SHOT::CopyFrom(source);
  // A source that is no CSSHOT has no crossings or flag to give, so this shot keeps its own. The
  // IsCSShot test must stay ahead of the static_cast below, which checks nothing itself.
  if (source == nullptr || source == this || !source->IsShot()) return;
  auto* shot = KCOM::OfClass<SHOT>(source);
  if (shot == nullptr || !shot->IsCSShot()) return;
  const auto* other = static_cast<const CSSHOT*>(shot);
  m_rayCrossings = other->m_rayCrossings;
  m_planeCrossings = other->m_planeCrossings;
  m_playAsShot = other->m_playAsShot;
}

void CSSHOT::AssignCSShot(const CSSHOT& other) {
  if (&other == this) return;
  Assign(other);
  // The lists are copied as they stand, not computed again, so they still answer the queries last
  // made on the other shot.
  m_rayCrossings = other.m_rayCrossings;
  m_planeCrossings = other.m_planeCrossings;
  m_playAsShot = other.m_playAsShot;
}

// ---------------------------------------------------------------------------
// Queries

int32_t CSSHOT::ComputeRayCrossings(const VECTOR& origin, const VECTOR& direction) {
  // Cleared before anything else, so a path without keys leaves an empty list and not the answers
  // of an earlier query.
  m_rayCrossings.clear();
  const int32_t n = GetKeyCount();
  if (n == 0) return 0;
  RAY ray;
  ray.Set(origin, direction);
  if (n == 1) {
    const VECTOR key = std::as_const(*this).GetKey(0)->position;
    // A single key has no chord to intersect. It counts when the unit vector from the origin to it
    // equals the unit direction, so a key behind the origin is not a crossing.
    VECTOR w = key - origin;
    w.Normalize(1.0f);
    VECTOR v = direction;
    v.Normalize(1.0f);
    if (w.IsEqual(v)) m_rayCrossings.push_back({key, 0.0f});
    return GetRayCrossingCount();
  }
  // Two keys are tested as one segment instead of ten chords, and the fraction along it serves
  // directly as the time: a meeting 0.4 of the way from the first key is stored with parameter
  // 0.4.
  if (n == 2) {
    const VECTOR p0 = std::as_const(*this).GetKey(0)->position;
    const VECTOR p1 = std::as_const(*this).GetKey(1)->position;
    RAY path;
    path.SetFromSegment(p0, p1);
    VECTOR meeting;
    uint8_t parallel = 0;
    if (IntersectRayRay(path, ray, meeting, parallel) && parallel == 0) {
      const float d = ChordFraction(meeting, p0, p1);
      if (d >= 0.0f && d <= 1.0f) m_rayCrossings.push_back({EvaluatePosition(d), d});
    }
    return GetRayCrossingCount();
  }
  ScanChords([&](float t) {
    const VECTOR p = EvaluatePosition(t);
    const VECTOR q = EvaluatePosition(t + SCAN_STEP);
    RAY chord;
    chord.origin = p;
    chord.direction = CrossingUnit(q - p);
    VECTOR meeting;
    uint8_t parallel = 0;
    if (IntersectRayRay(chord, ray, meeting, parallel) && parallel == 0) {
      const float l = ChordFraction(meeting, p, q);
      // Both ends count, so a meeting exactly where two chords join can be recorded by each of
      // them.
      if (l >= 0.0f && l <= 1.0f) {
        // The fraction is scaled to the step: halfway along the chord that starts at 0.3 gives 0.3
        // + 0.1 * 0.5 = 0.35. The stored point is the path's own position at that time, not the
        // meeting on the chord, so point and parameter agree.
        const float d = t + SCAN_STEP * l;
        m_rayCrossings.push_back({EvaluatePosition(d), d});
      }
    }
    return true;
  });
  return GetRayCrossingCount();
}

int32_t CSSHOT::ComputePlaneCrossings(const VECTOR& origin, const VECTOR& u, const VECTOR& v) {
  const PLANE plane = PLANE::PLANE_ThreePoints(origin, origin + u, origin + v);
  VECTOR uu = u;
  uu.Normalize(1.0f);
  VECTOR vv = v;
  vv.Normalize(1.0f);
  // The absolute value catches opposite axes as well: u = (1, 0, 0) and v = (-2, 0, 0) have unit
  // vectors whose product is -1. This test comes before the clear, so a refused call keeps the
  // earlier list and returns its count.
  if (std::fabs(std::fabs(uu.Dot(vv)) - 1.0f) < kCrossingTiny) {
    Warn("ComputePlaneCrossings", "parallel axes; the plane crossings stay");
    return GetPlaneCrossingCount();
  }
  m_planeCrossings.clear();
  const int32_t n = GetKeyCount();
  if (n == 0) return 0;
  if (n == 1) {
    const VECTOR key = std::as_const(*this).GetKey(0)->position;
    if (plane.IsOnPlane(key)) m_planeCrossings.push_back({key, 0.0f});
    return GetPlaneCrossingCount();
  }
  ScanChords([&](float t) {
    const VECTOR p = EvaluatePosition(t);
    const VECTOR q = EvaluatePosition(t + SCAN_STEP);
    // A chord shorter than 0.000001 stays unnormalised and so passes the IsNull test below,
    // whereas a unit vector has at least one component of 0.57 or more and cannot.
    const VECTOR direction = CrossingUnit(q - p);
    // The path no longer moves: the scan ends here.
    if (direction.IsNull(0.01f)) return false;
    RAY chord;
    chord.origin = p;
    chord.direction = direction;
    VECTOR meeting;
    if (IntersectRayPlane(plane, chord, meeting)) {
      const float w = ChordFraction(meeting, p, q);
      // The small margin at both ends keeps a crossing at a joint from being lost to rounding
      // between neighbouring chords; as with rays, both may record it.
      if (w >= -kCrossingTiny && w <= 1.0f + kCrossingTiny) {
        const float d = t + SCAN_STEP * w;
        m_planeCrossings.push_back({EvaluatePosition(d), d});
      }
    }
    return true;
  });
  return GetPlaneCrossingCount();
}

bool CSSHOT::WarnBadCrossing(const char* operation, int32_t index, size_t count) const {
  // The sign is tested first because a negative index would turn into a huge number in the cast.
  // True means refused, and the callers then return their fallback.
  if (index >= 0 && static_cast<size_t>(index) < count) return false;
  Warn(operation, "a crossing index outside the list");
  return true;
}

VECTOR CSSHOT::GetRayCrossing(int32_t index) const {
  if (WarnBadCrossing("GetRayCrossing", index, m_rayCrossings.size())) return VECTOR(0.0f, 0.0f, 0.0f);
  return m_rayCrossings[static_cast<size_t>(index)].point;
}

VECTOR CSSHOT::GetPlaneCrossing(int32_t index) const {
  if (WarnBadCrossing("GetPlaneCrossing", index, m_planeCrossings.size())) return VECTOR(0.0f, 0.0f, 0.0f);
  return m_planeCrossings[static_cast<size_t>(index)].point;
}

// Gives no warning, unlike GetPlaneCrossing. The pointer leads into the list itself, so it must
// not be kept across a new plane query or a removal.
const CSSHOT_CROSSING* CSSHOT::GetPlaneCrossingRecord(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_planeCrossings.size()) return nullptr;
  return &m_planeCrossings[static_cast<size_t>(index)];
}

bool CSSHOT::RemovePlaneCrossing(int32_t index) {
  if (WarnBadCrossing("RemovePlaneCrossing", index, m_planeCrossings.size())) return false;
  // Later crossings move down by one: after removing index 1 of three, the former index 2 is index
  // 1. A caller that filters while counting upwards must test the same index again.
  m_planeCrossings.erase(m_planeCrossings.begin() + index);
  return true;
}

void CSSHOT::DrawDebug(SCRIPT_PRIMITIVE_SET& set, COLOR colour) {
  const COLOR red(255, 255, 0, 0);
  const COLOR green(255, 0, 255, 0);
  const COLOR blue(255, 0, 0, 255);
  for (int32_t k = 0; k < GetKeyCount(); ++k) {
    const VECTOR p = std::as_const(*this).GetKey(k)->position;
    set.AddLine(p - VECTOR(20.0f, 0.0f, 0.0f), p + VECTOR(20.0f, 0.0f, 0.0f), red, false);
    set.AddLine(p - VECTOR(0.0f, 20.0f, 0.0f), p + VECTOR(0.0f, 20.0f, 0.0f), green, false);
    set.AddLine(p - VECTOR(0.0f, 0.0f, 20.0f), p + VECTOR(0.0f, 0.0f, 20.0f), blue, false);
  }
  // Without keys there is no path to evaluate. Otherwise the lines are the same ten chords that
  // the scans use, so the drawing shows what they test, not a smoother curve.
  if (GetKeyCount() > 0)
    ScanChords([&](float t) {
      set.AddLine(EvaluatePosition(t), EvaluatePosition(t + SCAN_STEP), blue, false);
      return true;
    });
  // Both kinds share the caller's colour and are told apart by size: radius 7 for ray crossings, 2
  // for plane crossings.
  for (const CSSHOT_CROSSING& crossing : m_rayCrossings) set.AddSphere(crossing.point, 7.0f, 10, colour, false);
  for (const CSSHOT_CROSSING& crossing : m_planeCrossings) set.AddSphere(crossing.point, 2.0f, 10, colour, false);
}

// ---------------------------------------------------------------------------
// Chunk and script methods

void CSSHOT::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* shot = KCOM::OfClass<CSSHOT>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (shot == nullptr || stream == nullptr) return;
  uint8_t flag = 0;
  if (stream->ReadAvailable(&flag, 1) != 1) {
    shot->Warn("\"CSS_CHK\"", "version 1 cut short; the play-as-shot flag stays");
    return;
  }
  // Only the byte 1 sets the flag; any other value clears it.
  shot->m_playAsShot = flag == 1;
}

void CSSHOT::CallMethod(int32_t number, const void* arguments, void* result) {
  // Numbers below 26 belong to SHOT. Those above 31 fall through to the default and leave the
  // result unwritten.
  if (number < METHOD_COMPUTE_RAY_CROSSINGS) {
    SHOT::CallMethod(number, arguments, result);
    return;
  }
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_COMPUTE_RAY_CROSSINGS: {
      // Each read moves the reader on, and C++ does not fix the order in which call arguments are
      // evaluated. The origin is therefore read into a local first; two reads inside one call
      // could swap the vectors.
      const VECTOR origin = in.Vector();
      KSERV::StoreResult<int32_t>(result, ComputeRayCrossings(origin, in.Vector()));
      return;
    }
    case METHOD_GET_RAY_CROSSING: KSERV::StoreVectorResult(result, GetRayCrossing(in.Int())); return;
    case METHOD_COMPUTE_PLANE_CROSSINGS: {
      const VECTOR origin = in.Vector();
      const VECTOR u = in.Vector();
      KSERV::StoreResult<int32_t>(result, ComputePlaneCrossings(origin, u, in.Vector()));
      return;
    }
    case METHOD_GET_PLANE_CROSSING: KSERV::StoreVectorResult(result, GetPlaneCrossing(in.Int())); return;
    case METHOD_SET_PLAY_AS_SHOT: m_playAsShot = true; return;
    case METHOD_CLEAR_PLAY_AS_SHOT: m_playAsShot = false; return;
    default: return;
  }
}

}  // namespace VYN::SINT
