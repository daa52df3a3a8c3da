/*
 * Models an obstacle as a flat rectangle with a circle round it, and answers whether a way crosses
 * the rectangle's edges or a point lies within the circle. A chunk, a zone or four given corners
 * all end in BuildFromPoints, which fits a rectangle and derives the edges, outward normals,
 * centre and radius from it. The tests work on x and z and leave height out. CrossesSegment keeps
 * its crossings in the element for the caller to read, so the next call replaces them. An element
 * has to be built before its tests can find anything.
 */
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Intersection2D.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/VectorImageLayout.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitRepulsorElmAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitZoneRepulsorElmClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_DESCRIPTOR s_repulsorElmAbcDescriptor(VYN_STRING(""), REPULSOR_BANK_ELM_ABC::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(REPULSOR_BANK_ELM_ABC)),
                                                         &InitRepulsorElmAbcClass, VYN_STRING(""),
                                                         KCOM::COMMUNICATOR::GetClassDescriptor());

// Takes the address of the abstract descriptor as its base and so has to stay below it.
KCOM::COMMUNICATOR_DESCRIPTOR s_zoneRepulsorElmDescriptor(VYN_STRING(""), ZONE_BANK_REPULSOR_ELM::CLASS_ID, nullptr,
                                                          static_cast<int32_t>(sizeof(ZONE_BANK_REPULSOR_ELM)),
                                                          &InitZoneRepulsorElmClass, VYN_STRING(""),
                                                          &s_repulsorElmAbcDescriptor);

// There is no object to build for the abstract class; only derived classes have a constructor to
// run.
int32_t ConstructRepulsorElmAbc(void*, void*, void*) { return 0; }

int32_t DestructRepulsorElmAbc(void* self, void*, void*) {
  static_cast<REPULSOR_BANK_ELM_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~REPULSOR_BANK_ELM_ABC();
  return 0;
}

void InitRepulsorElmAbcClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructRepulsorElmAbc, &DestructRepulsorElmAbc);
  descriptor->SetAbstract();
}

// The chunk reader is registered on the concrete class, because the corners it reads are a matter
// of this shape and not of elements in general.
void InitZoneRepulsorElmClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ZONE_BANK_REPULSOR_ELM, &s_zoneRepulsorElmDescriptor>(descriptor);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<ZONE_BANK_REPULSOR_ELM>(descriptor, "ZBRE_CHK",
                                                                    std::integer_sequence<int32_t, 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_zoneRepulsorElmImage(KCORE::IMAGE_FAMILY_CLASS, ZONE_BANK_REPULSOR_ELM::CLASS_ID,
                                                            ZONE_BANK_REPULSOR_ELM::IMAGE_SIZE,
                                                            "ZONE_BANK_REPULSOR_ELM",
                                                            &ZONE_BANK_REPULSOR_ELM::BuildImageLayout);

// Vector elements of the images: points in 16-byte slots (x, y, z used; the
// normals are VECTOR elements), edges of four floats, edge indexes.
const KCORE::IMAGE_LAYOUT& RepulsorPointLayout() {
  // Three floats at 0, 4 and 8; the word at 12 pads the slot to 16 bytes and has no field.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 16, "POINT3D");
    element.AddField(KCORE::IMAGE_FIELDS<POINT3D>::Value<&POINT3D::x>(0));
    element.AddField(KCORE::IMAGE_FIELDS<POINT3D>::Value<&POINT3D::y>(4));
    element.AddField(KCORE::IMAGE_FIELDS<POINT3D>::Value<&POINT3D::z>(8));
    return element;
  }();
  return layout;
}

const KCORE::IMAGE_LAYOUT& RepulsorEdgeLayout() {
  using EDGE = ZONE_BANK_REPULSOR_ELM::EDGE;
  // An edge is stored as two points of the horizontal plane, x before z, and fills its 16 bytes
  // without padding.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 16, "REPULSOR_EDGE");
    element.AddField(KCORE::IMAGE_FIELDS<EDGE>::Value<&EDGE::x1>(0));
    element.AddField(KCORE::IMAGE_FIELDS<EDGE>::Value<&EDGE::z1>(4));
    element.AddField(KCORE::IMAGE_FIELDS<EDGE>::Value<&EDGE::x2>(8));
    element.AddField(KCORE::IMAGE_FIELDS<EDGE>::Value<&EDGE::z2>(12));
    return element;
  }();
  return layout;
}

// Edge indexes: 4-byte values.
const KCORE::IMAGE_LAYOUT& RepulsorIndexLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 4, "int32");
    // A bare integer has no member that a field could name, so the two functions copy its four
    // bytes themselves.
    element.AddField(KCORE::IMAGE_FIELD{
        0, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) { std::memcpy(live, source, 4); },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          std::memcpy(destination, live, 4);
        }});
    return element;
  }();
  return layout;
}

// The square is returned so that the callers can compare it with a squared radius and need no
// root. A difference in height does not count: (0, 0, 0) and (3, 100, 4) give 25.
float RepulsorSquareDistanceXZ(const VECTOR& a, const VECTOR& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

}  // namespace

// ---------------------------------------------------------------- the abstract element

REPULSOR_BANK_ELM_ABC::REPULSOR_BANK_ELM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

REPULSOR_BANK_ELM_ABC::~REPULSOR_BANK_ELM_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* REPULSOR_BANK_ELM_ABC::GetClassDescriptor() { return &s_repulsorElmAbcDescriptor; }

REPULSOR_BANK_ELM_ABC* REPULSOR_BANK_ELM_ABC::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<REPULSOR_BANK_ELM_ABC>(reference.GetCommunicator(0));
}

// The crossings of the last test are part of the image, although they are a result and not a
// property of the obstacle.
void REPULSOR_BANK_ELM_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<REPULSOR_BANK_ELM_ABC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Vector<&REPULSOR_BANK_ELM_ABC::m_crossings, &RepulsorPointLayout>(CROSSINGS_OFFSET));
}

// ---------------------------------------------------------------- the zone element

ZONE_BANK_REPULSOR_ELM::ZONE_BANK_REPULSOR_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : REPULSOR_BANK_ELM_ABC(descriptor, handle) {}

ZONE_BANK_REPULSOR_ELM::~ZONE_BANK_REPULSOR_ELM() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ZONE_BANK_REPULSOR_ELM::GetClassDescriptor() { return &s_zoneRepulsorElmDescriptor; }

ZONE_BANK_REPULSOR_ELM* ZONE_BANK_REPULSOR_ELM::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ZONE_BANK_REPULSOR_ELM>(reference.GetCommunicator(0));
}

// Swapping with an empty vector gives the memory back, where clear would keep the capacity. Only
// the results of the last crossing test go; the corners, edges and circle stay, so the element can
// still be tested.
void ZONE_BANK_REPULSOR_ELM::ReleaseReferences() {
  std::vector<int32_t>().swap(m_crossedEdges);
  std::vector<POINT3D>().swap(m_crossings);
}

// The pointer leads into the corner list, so it is good only until the element is built again.
const POINT3D* ZONE_BANK_REPULSOR_ELM::GetCorner(int32_t index) const {
  if (index < 0 || index >= GetCornerCount()) return nullptr;
  return &m_corners[static_cast<size_t>(index)];
}

const ZONE_BANK_REPULSOR_ELM::EDGE* ZONE_BANK_REPULSOR_ELM::GetEdge(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(m_edges.size())) return nullptr;
  return &m_edges[static_cast<size_t>(index)];
}

// Normals share their index with the edges: normal i belongs to edge i, since BuildFromPoints adds
// both in the same pass.
const VECTOR* ZONE_BANK_REPULSOR_ELM::GetEdgeNormal(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(m_edgeNormals.size())) return nullptr;
  return &m_edgeNormals[static_cast<size_t>(index)];
}

// Needs four corners and gives false with fewer, leaving box alone. Only the first corner's height
// is passed on, so the heights of the other three have no influence on the fitted rectangle.
bool ZONE_BANK_REPULSOR_ELM::FitBox(KCORE::OBB& box) const {
  if (m_corners.size() < CORNER_COUNT) return false;
  const POINT3D* c = m_corners.data();
  box.SetFromQuad(c[0].y, c[0].x, c[0].z, c[1].x, c[1].z, c[2].x, c[2].z, c[3].x, c[3].z);
  return true;
}

void ZONE_BANK_REPULSOR_ELM::BuildFromPoints() {
  KCORE::OBB box;
  // With fewer than four corners nothing is touched, so an earlier shape stays whole.
  if (!FitBox(box)) return;
  // The base of the fitted box, in order around it: corners 0, 2, 6 and 4
  // of GetCorners differ in one side each (its third half extent is 0).
  VECTOR corners[8];
  box.GetCorners(corners);
  // The fitted corners replace the given ones, which may have formed a less regular shape. The
  // order 0, 2, 6, 4 matters: the edges below join neighbours, and a plain 0, 2, 4, 6 would run
  // diagonals across the rectangle.
  m_corners.clear();
  for (int32_t i : {0, 2, 6, 4}) m_corners.push_back(POINT3D(corners[i]));

  // Edge i runs from corner i to the next one, and the remainder closes the ring: edge 3 joins
  // corner 3 to corner 0. Corner i + 2 is the one diagonally across from the edge's start.
  m_edges.clear();
  m_edgeNormals.clear();
  for (int32_t i = 0; i < CORNER_COUNT; ++i) {
    const POINT3D& a = m_corners[static_cast<size_t>(i)];
    const POINT3D& b = m_corners[static_cast<size_t>((i + 1) % CORNER_COUNT)];
    const POINT3D& opposite = m_corners[static_cast<size_t>((i + 2) % CORNER_COUNT)];
    m_edges.push_back(EDGE{a.x, a.z, b.x, b.z});
    const float dx = b.x - a.x, dz = b.z - a.z;
    // Turning (dx, dz) into (-dz, dx) gives a perpendicular. For a = (0, 0), b = (10, 0) and the
    // opposite corner (10, 5) in x and z, it points towards +z, into the rectangle, so the dot
    // product is positive and it is turned towards -z.
    VECTOR normal(-NORMAL_LENGTH * dz, 0.0f, NORMAL_LENGTH * dx);
    // Outwards: away from the corner across the rectangle.
    if (normal.Dot(opposite - a) > 0.0f) normal.Negate();
    // Takes the edge's own length out again, so long and short sides get normals of equal length.
    normal.Normalize(NORMAL_LENGTH);
    m_edgeNormals.push_back(normal);
  }

  // The mean of the four fitted corners is the rectangle's middle, which lies equally far from
  // each of them.
  VECTOR centre(0.0f, 0.0f, 0.0f);
  for (const POINT3D& corner : m_corners) centre += corner;
  centre *= 1.0f / CORNER_COUNT;
  m_centre = POINT3D(centre);
  // The circle goes through the corners and is then widened by RADIUS_MARGIN: a 60 by 80 rectangle
  // has its corners 50 from the centre, so its radius is at least 50 + RADIUS_MARGIN. Contains
  // takes that margin off again, so the two must use the same constant.
  float farthest = 0.0f;
  for (const POINT3D& corner : m_corners) farthest = std::max(farthest, (corner - centre).GetLength());
  // Never smaller than before, and the same corners give the same radius.
  m_radius = std::max(m_radius, farthest + RADIUS_MARGIN);
}

// The points are a starting value only: BuildFromPoints puts the fitted rectangle in their place,
// at the height of a.
void ZONE_BANK_REPULSOR_ELM::BuildFromCorners(const VECTOR& a, const VECTOR& b, const VECTOR& c, const VECTOR& d) {
  m_corners = {POINT3D(a), POINT3D(b), POINT3D(c), POINT3D(d)};
  BuildFromPoints();
}

// Leaves the element as it was when the reference is not a zone.
void ZONE_BANK_REPULSOR_ELM::BuildFromZone(const COM_INSTANCE& zone) {
  SCRIPT_ZONE* z = SCRIPT_ZONE::From(zone);
  if (z == nullptr) return;
  // Each row names the three faces that meet in one corner. Face 3 is in every row, and each row
  // shares a second face with the next (5, 0, 4, then 1 back to the first), so the corners come in
  // order round that face.
  static constexpr int32_t FACES[CORNER_COUNT][3] = {{1, 5, 3}, {5, 0, 3}, {0, 4, 3}, {4, 1, 3}};
  VECTOR corners[CORNER_COUNT];
  for (int32_t i = 0; i < CORNER_COUNT; ++i) z->GetGlobalCorner(0, FACES[i][0], FACES[i][1], FACES[i][2], corners[i]);
  BuildFromCorners(corners[0], corners[1], corners[2], corners[3]);
}

// Tests the way against each edge, in edge order and not in order of distance from from. A way
// that lies wholly inside the rectangle meets no edge and gives false; finding that case is left
// to Contains.
bool ZONE_BANK_REPULSOR_ELM::CrossesSegment(const VECTOR& from, const VECTOR& to) {
  // Both lists are emptied together and filled together, so entry k of m_crossedEdges is the edge
  // on which crossing k lies.
  m_crossings.clear();
  m_crossedEdges.clear();
  const SEGMENT2D way{POINT2D(from.x, from.z), POINT2D(to.x, to.z)};
  for (size_t i = 0; i < m_edges.size(); ++i) {
    const EDGE& e = m_edges[i];
    const SEGMENT2D edge{POINT2D(e.x1, e.z1), POINT2D(e.x2, e.z2)};
    SEGMENT2D overlap{};
    POINT2D point(0.0f, 0.0f);
    // Only a single common point counts; a way that runs along an edge overlaps it and adds no
    // crossing for that edge.
    if (IntersectSegments2D(way, edge, overlap, point) != SEGMENTS2D_POINT) continue;
    // The plane's second coordinate is the world's z. The height is set to 0, so a caller has to
    // supply its own.
    m_crossings.push_back(POINT3D(point.x, 0.0f, point.y));
    m_crossedEdges.push_back(static_cast<int32_t>(i));
  }
  return !m_crossings.empty();
}

// Goes by the circle through the corners, not by the rectangle. With the 60 by 80 rectangle, a
// point 45 from the centre straight out from a long side is 15 outside the rectangle and still
// counts, as 45 is less than 50.
bool ZONE_BANK_REPULSOR_ELM::Contains(const VECTOR& point) {
  const float inner = m_radius - RADIUS_MARGIN;
  // The sign is tested first because squaring would hide it: with no more radius than the margin,
  // a negative inner would otherwise turn into a positive square and take in points.
  return inner > 0.0f && RepulsorSquareDistanceXZ(m_centre, point) < inner * inner;
}

// Uses the full radius, margin included, so it answers true a little before Contains does. Only
// the two ends are looked at: a way that passes straight through with both ends far off gives
// false.
bool ZONE_BANK_REPULSOR_ELM::NearSegmentEnds(const VECTOR& from, const VECTOR& to) {
  const float square = m_radius * m_radius;
  return RepulsorSquareDistanceXZ(m_centre, from) < square || RepulsorSquareDistanceXZ(m_centre, to) < square;
}

// Adds to the set without emptying it, since the elements of a bank draw into the same set one
// after another.
void ZONE_BANK_REPULSOR_ELM::DrawDebug(const COM_INSTANCE& primitiveSet) {
  SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(primitiveSet);
  if (set == nullptr) return;
  const COLOR yellow(255, 255, 255, 0);
  const COLOR pink(255, 255, 172, 172);
  const COLOR blue(255, 0, 0, 255);
  const VECTOR up(0.0f, DEBUG_HEIGHT, 0.0f);
  const VECTOR halfUp(0.0f, DEBUG_NORMAL_HEIGHT, 0.0f);
  const size_t n = m_corners.size();
  // Each corner gives a bottom line, a top line and an upright, which together make an open frame
  // DEBUG_HEIGHT high. With no corners the loop does not run, so the remainder by n is never taken
  // with 0.
  for (size_t i = 0; i < n; ++i) {
    const VECTOR a = m_corners[i];
    const VECTOR b = m_corners[(i + 1) % n];
    set->AddLine(a, b, yellow, false);
    set->AddLine(a + up, b + up, yellow, false);
    set->AddLine(a, a + up, yellow, false);
  }
  for (size_t i = 0; i < m_edges.size() && i < m_edgeNormals.size(); ++i) {
    const EDGE& e = m_edges[i];
    const VECTOR middle((e.x1 + e.x2) * 0.5f, 0.0f, (e.z1 + e.z2) * 0.5f);
    // Edges carry no height, so it is taken from the first corner; after a build the four corners
    // share one height.
    const VECTOR start = VECTOR(middle.x, (n > 0 ? m_corners[0].y : 0.0f), middle.z) + halfUp;
    set->AddLine(start, start + m_edgeNormals[i] * NORMAL_LENGTH, pink, false);
  }
  // The circle shown is the one with the margin, as NearSegmentEnds uses it; the one Contains goes
  // by is smaller by RADIUS_MARGIN.
  set->AddCircle(m_centre + halfUp, VECTOR(0.0f, 1.0f, 0.0f), m_radius, blue, DEBUG_CIRCLE_SEGMENTS, false);
}

// ---------------------------------------------------------------- stored data

void ZONE_BANK_REPULSOR_ELM::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Starts at -1 so that a chunk too short to hold a count fails the same test as a wrong count.
  int32_t count = -1;
  const int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  if (left >= 4) stream.GetInt(count);
  // Four corners of 12 bytes need 48 after the count, so 52 bytes in all; with 51 the chunk is
  // refused. The check comes before any corner is read, so a refused chunk leaves the element's
  // shape unchanged.
  if (count != CORNER_COUNT || left - 4 < int64_t(CORNER_COUNT) * 12) {
    LogWarning("ZONE_BANK_REPULSOR_ELM %d : \"ZBRE_CHK\" version %d holds %d corners in %d bytes; a rectangle has "
               "4: it is not applied",
               LogId(), version, count, static_cast<int32_t>(left));
    return;
  }
  VECTOR corners[CORNER_COUNT];
  for (VECTOR& corner : corners) {
    stream.GetFloat(corner.x);
    stream.GetFloat(corner.y);
    stream.GetFloat(corner.z);
  }
  // The chunk holds corners only; the edges, normals, centre and radius are worked out again from
  // them.
  BuildFromCorners(corners[0], corners[1], corners[2], corners[3]);
}

// The image holds what BuildFromPoints derives along with the corners, so a change in how these
// are derived does not reach data already stored in images.
void ZONE_BANK_REPULSOR_ELM::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ZONE_BANK_REPULSOR_ELM>;
  REPULSOR_BANK_ELM_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&ZONE_BANK_REPULSOR_ELM::m_corners, &RepulsorPointLayout>(CORNERS_OFFSET));
  layout.AddField(FIELDS::Vector<&ZONE_BANK_REPULSOR_ELM::m_edges, &RepulsorEdgeLayout>(EDGES_OFFSET));
  layout.AddField(
      FIELDS::Vector<&ZONE_BANK_REPULSOR_ELM::m_edgeNormals, &KCORE::VectorElementLayout>(EDGE_NORMALS_OFFSET));
  layout.AddField(FIELDS::Vector<&ZONE_BANK_REPULSOR_ELM::m_crossedEdges, &RepulsorIndexLayout>(CROSSED_EDGES_OFFSET));
  // The centre takes 12 bytes, three floats without the padding that points have as vector
  // elements.
  layout.AddField(FIELDS::Value<&ZONE_BANK_REPULSOR_ELM::m_centre>(CENTRE_OFFSET, 12));
  layout.AddField(FIELDS::Value<&ZONE_BANK_REPULSOR_ELM::m_radius>(RADIUS_OFFSET));
}

}  // namespace VYN::SINT
