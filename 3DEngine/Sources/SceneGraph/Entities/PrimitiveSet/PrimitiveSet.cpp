/*
 * Collects coloured lines and triangles, draws them in the frame of the node passed to Display,
 * and answers ray casts from a separate list of pick triangles. The shape builders append to these
 * lists through AddLine, AddTriangle and AppendBoxTriangles, and pickable shapes add a bounding
 * box as well. Colours are matched to primitives by index, so both lists of a pair must grow
 * together. The lists last until Clear or CopyRecords replaces them, or can be described to the
 * image system by the layout at the end.
 */
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"

#include <cmath>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitPrimitiveSetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_primitiveSetDescriptor(VYN_STRING(""), PRIMITIVE_SET::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(PRIMITIVE_SET)),
                                                       &InitPrimitiveSetClass, VYN_STRING(""),
                                                       ENTITY_ABC::GetClassDescriptor());

int32_t ConstructPrimitiveSet(void* self, void*, void* arguments) {
  // Builds the object in memory supplied by the caller; the matching destruct function therefore
  // calls the destructor without freeing.
  new (self) PRIMITIVE_SET(&s_primitiveSetDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPrimitiveSet(void* self, void*, void*) {
  static_cast<PRIMITIVE_SET*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PRIMITIVE_SET();
  return 0;
}

// One instantiation per script method, as the callback does not receive the method number. An
// object of another class fails the dynamic_cast and the call does nothing.
template <int32_t N>
int32_t PrimitiveSetMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* set = dynamic_cast<PRIMITIVE_SET*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (set != nullptr) set->CallMethod(N, arguments, result);
  return 0;
}

void InitPrimitiveSetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPrimitiveSet, &DestructPrimitiveSet);
  KSERV::AddScriptMethod(descriptor, 16, &PrimitiveSetMethod<16>);
  KSERV::AddScriptMethod(descriptor, 17, &PrimitiveSetMethod<17>);
}

// A static object, so the layout is handed over with its class ID and size during static
// initialisation, before any set is created by normal code.
const KCORE::REGISTERED_IMAGE_LAYOUT s_primitiveSetImage(KCORE::IMAGE_FAMILY_CLASS, PRIMITIVE_SET::CLASS_ID,
                                                         PRIMITIVE_SET::IMAGE_SIZE, "PRIMITIVE_SET",
                                                         &PRIMITIVE_SET::BuildImageLayout);

constexpr float PRIMITIVE_PI = 3.1415927f;
constexpr float PRIMITIVE_TWO_PI = 6.2831855f;

COLOR_FLOAT ToColorFloat(COLOR colour) {
  COLOR_FLOAT out;
  out.FromColor(colour);
  return out;
}

// The builders' blend modes: destination 0, source 1.
void SetShapeBlendModes() {
  // Without a render context the modes are skipped and the shape is still built. The modes go to
  // the context when the shape is added; the set keeps no record of them.
  if (RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext()) {
    context->SetDestBlendByMode(0);
    context->SetSourceBlendByMode(1);
  }
}

// Two unit vectors perpendicular to the direction (u null when none is
// found).
void PerpendicularBasis(const VECTOR& direction, VECTOR& u, VECTOR& v) {
  // Zeroed first so that a direction without a basis gives defined values: a circle's points then
  // all fall on its centre.
  u = VECTOR::ZERO;
  v = VECTOR::ZERO;
  PLANE(direction.x, direction.y, direction.z, 0.0f).GetBasis(u, v);
}

}  // namespace

PRIMITIVE_SET::PRIMITIVE_SET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_PRIMITIVE_SET) {}

PRIMITIVE_SET::~PRIMITIVE_SET() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* PRIMITIVE_SET::GetClassDescriptor() { return &s_primitiveSetDescriptor; }

// ---------------------------------------------------------------- display and rays

void PRIMITIVE_SET::Display(void* context) {
  // The context points to a NODE pointer, not to the node itself, hence the double indirection.
  NODE* node = context != nullptr ? *static_cast<NODE**>(context) : nullptr;
  RENDER_CONTEXT* render = DISPLAY_MANAGER::GetContext();
  if (node == nullptr || render == nullptr) return;
  const MATRIX world = node->GetGlobalMatrix();
  render->SetWorldMatrix(&world);
  // The colour lists of a stored image may be shorter than their
  // primitives: those without a colour are drawn white.
  const auto colourOf = [](const std::vector<COLOR>& colours, size_t i) {
    return ToColorFloat(i < colours.size() ? colours[i] : COLOR(0xFFFFFFFFu));
  };
  // The call gets only the address of the first point, so a and b must stay adjacent and in this
  // order in LINE. The same holds for the three corners of a triangle below.
  for (size_t i = 0; i < m_lines.size(); ++i) render->DrawLine(&m_lines[i].a, colourOf(m_lineColors, i));
  for (size_t i = 0; i < m_triangles.size(); ++i)
    render->DrawTriangle(&m_triangles[i].v0, colourOf(m_triangleColors, i));
}

bool PRIMITIVE_SET::RayCast(RAY_CAST_PARAMETERS& query, bool* descend) {
  if (descend != nullptr) *descend = true;
  if (query.primitiveFlag == 0) return false;
  MATRIX inverse;
  // Moving one ray into the node's frame is cheaper than moving every pick triangle out of it. The
  // ray is a copy, so the query's own ray stays as it was for the entities tested next.
  inverse.SetInverseAffine(query.transform);
  RAY ray = query.ray;
  ray.Transform(inverse);
  bool kept = false;
  for (const TRIANGLE& triangle : m_pickTriangles) {
    float t = 0.0f;
    // The loop does not stop at the first kept hit: a later triangle may be nearer, and the query
    // decides which offers it keeps.
    if (IntersectRayTriangle(ray, triangle, t) && query.SubmitTriangleHit(triangle, t)) kept = true;
  }
  return kept;
}

// ---------------------------------------------------------------- lines and triangles

void PRIMITIVE_SET::AppendBoxTriangles(const VECTOR& p, const VECTOR& q, std::vector<TRIANGLE>& out) {
  // The corners are not sorted. For p = (0, 0, 0) and q = (2, 4, 6), half and centre are both (1,
  // 2, 3), which gives lo = p and hi = q. If p.x were the larger, lo.x would be too, and the
  // winding would turn over. AddPickBox and AddLine pass sorted corners.
  const VECTOR half = (q - p) * 0.5f;
  const VECTOR centre = p + half;
  const VECTOR lo = centre - half;
  const VECTOR hi = centre + half;
  // Corner i takes hi.x for bit 0, hi.y for bit 1, hi.z for bit 2.
  VECTOR c[8];
  for (int i = 0; i < 8; ++i) c[i] = VECTOR((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
  // Pairs of faces at lo and hi, for x, then y, then z. Corner 5 has bits 0 and 2 set, so it is
  // (hi.x, lo.y, hi.z). All six faces share one winding: with lo below hi, (b - a) x (c - a)
  // points into the box. A changed row must keep this order.
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (const auto& f : faces) {
    // Both triangles of a face share the diagonal from its first to its third corner; six faces
    // give twelve triangles.
    out.emplace_back(c[f[0]], c[f[1]], c[f[2]]);
    out.emplace_back(c[f[0]], c[f[2]], c[f[3]]);
  }
}

void PRIMITIVE_SET::AddPickBox(const VECTOR* points, size_t count) {
  // The first point seeds both bounds, so an empty list has to leave here. A single point passes
  // and gives twelve triangles of zero size.
  if (count == 0) return;
  VECTOR lo = points[0];
  VECTOR hi = points[0];
  for (size_t i = 1; i < count; ++i) {
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spread
    // into the box.
    lo = VECTOR(std::fmin(lo.x, points[i].x), std::fmin(lo.y, points[i].y), std::fmin(lo.z, points[i].z));
    hi = VECTOR(std::fmax(hi.x, points[i].x), std::fmax(hi.y, points[i].y), std::fmax(hi.z, points[i].z));
  }
  AppendBoxTriangles(lo, hi, m_pickTriangles);
}

void PRIMITIVE_SET::AddLine(const VECTOR& a, const VECTOR& b, COLOR colour, bool pickable) {
  // Line and colour are pushed together to keep their indices equal, which Display relies on.
  m_lines.push_back(LINE{a, b});
  m_lineColors.push_back(colour);
  if (!pickable) return;
  // Without the margin, the box of a line along an axis would have no thickness for a ray to meet.
  // A line from (0, 0, 0) to (10, 0, 0) gets a box from (-2, -2, -2) to (12, 2, 2).
  const VECTOR margin(LINE_PICK_MARGIN, LINE_PICK_MARGIN, LINE_PICK_MARGIN);
  const VECTOR lo(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
  const VECTOR hi(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
  AppendBoxTriangles(lo - margin, hi + margin, m_pickTriangles);
}

// Adds nothing to the pick list; a builder that wants its shape to be hit adds a box itself.
void PRIMITIVE_SET::AddTriangle(const VECTOR& a, const VECTOR& b, const VECTOR& c, COLOR colour) {
  m_triangles.emplace_back(a, b, c);
  m_triangleColors.push_back(colour);
}

// ---------------------------------------------------------------- shapes

void PRIMITIVE_SET::AddBox(const VECTOR& corner0, const VECTOR& corner1, COLOR colour, bool pickable) {
  SetShapeBlendModes();
  AppendBoxTriangles(corner0, corner1, m_triangles);
  // Brings the colour list level with the triangles: 4 of each become 16 of each. If a stored
  // image left the colours short, the earlier triangles without one take this colour too.
  m_triangleColors.resize(m_triangles.size(), colour);
  if (pickable) {
    // AddPickBox sorts the corners, so the pick box does not depend on the order in which they
    // were given.
    const VECTOR corners[2] = {corner0, corner1};
    AddPickBox(corners, 2);
  }
}

void PRIMITIVE_SET::AddSphere(const VECTOR& centre, float radius, int32_t n, COLOR colour, bool pickable) {
  SetShapeBlendModes();
  // Also keeps the divisions by n below away from zero. A pickable sphere without geometry still
  // gets a pick box, of zero size at its centre.
  if (n < 1) {
    if (pickable) AddPickBox(&centre, 1);
    return;
  }
  const size_t count = static_cast<size_t>(n);
  // Top pole, n + 1 rings of n points, bottom pole.
  std::vector<VECTOR> v;
  // Example for n = 4: five rings of four points and two poles make 22 vertices. The caps take 8
  // triangles and the bands 32, 40 in all.
  v.reserve(count * (count + 1) + 2);
  v.push_back(centre + VECTOR(0.0f, radius, 0.0f));
  for (int32_t k = 0; k <= n; ++k) {
    // The n + 1 rings divide the arc between the poles into n + 2 equal steps, so none falls on a
    // pole. For n = 4 they lie at 30, 60, 90, 120 and 150 degrees from the top.
    const float t = static_cast<float>(k + 1) * PRIMITIVE_PI / static_cast<float>(n + 2);
    for (int32_t j = 0; j < n; ++j) {
      const float f = static_cast<float>(j) * PRIMITIVE_TWO_PI / static_cast<float>(n);
      v.push_back(centre + VECTOR(radius * std::sin(t) * std::sin(f), radius * std::cos(t),
                                  radius * std::sin(t) * std::cos(f)));
    }
  }
  v.push_back(centre - VECTOR(0.0f, radius, 0.0f));
  // Wraps j around the ring, so that j + 1 = n comes back to point 0 and the seam uses the very
  // same vertex. The 1 skips the top pole at the front of the list.
  const auto ring = [&](int32_t k, int32_t j) -> const VECTOR& {
    return v[1 + static_cast<size_t>(k) * count + static_cast<size_t>(((j % n) + n) % n)];
  };
  // References into v stay valid because the loops below add to the set's own lists, not to v.
  const VECTOR& top = v.front();
  const VECTOR& bottom = v.back();
  for (int32_t j = 0; j < n; ++j) {
    AddTriangle(top, ring(0, j), ring(0, j + 1), colour);
    // Goes round the ring backwards, so that the bottom cap faces outwards like the top one. For n
    // = 4 and j = 3 it joins points 0 and 3, which closes the fan.
    AddTriangle(bottom, ring(n, n - 1 - j), ring(n, n - 1 - ((j + 1) % n)), colour);
  }
  // Each cell between two neighbouring rings is split into two triangles along one diagonal, wound
  // like the caps.
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t j = 0; j < n; ++j) {
      AddTriangle(ring(k, j), ring(k + 1, j), ring(k + 1, j + 1), colour);
      AddTriangle(ring(k, j), ring(k + 1, j + 1), ring(k, j + 1), colour);
    }
  }
  // Encloses the vertices made, not the ideal sphere. For n = 3 the box reaches only about 0.82 of
  // the radius along x.
  if (pickable) AddPickBox(v.data(), v.size());
}

void PRIMITIVE_SET::AddCircle(const VECTOR& centre, const VECTOR& normal, float radius, COLOR colour,
                              int32_t segments, bool pickable) {
  // Guards the division by segments; with none, nothing is added, not even a pick box.
  if (segments <= 0) return;
  VECTOR u, v;
  PerpendicularBasis(normal, u, v);
  const auto point = [&](int32_t k) {
    const float a = static_cast<float>(k) * PRIMITIVE_TWO_PI / static_cast<float>(segments);
    return centre + (u * std::cos(a) + v * std::sin(a)) * radius;
  };
  // The last end point is computed at the full turn, so it meets the first up to rounding. When
  // pickable, every line brings its own box: 16 segments add 192 pick triangles.
  for (int32_t i = 0; i < segments; ++i) AddLine(point(i), point(i + 1), colour, pickable);
}

void PRIMITIVE_SET::AddCone(const VECTOR& apex, const VECTOR& axis, float diameter, float length, int32_t segments,
                            COLOR colour, bool pickable) {
  // The axis length scales the distance: axis (0, -2, 0) with length 5 puts the base 10 units
  // below the apex. The rim radius is not affected, as u and v are unit vectors.
  const VECTOR base = apex + axis * length;
  const float r = diameter * 0.5f;
  VECTOR u, v;
  PerpendicularBasis(axis, u, v);
  // The apex is there from the start, so a pickable cone without segments gets a zero-size box at
  // its apex.
  std::vector<VECTOR> points{apex};
  const auto rim = [&](int32_t i) {
    const float a = static_cast<float>(i) * PRIMITIVE_TWO_PI / static_cast<float>(segments);
    return base + (u * std::cos(a) + v * std::sin(a)) * r;
  };
  for (int32_t i = 0; i < segments; ++i) {
    const VECTOR p = rim(i);
    const VECTOR q = rim(i + 1);
    // The base and side triangles run along the rim edge in opposite directions, which gives the
    // closed cone one consistent winding.
    AddTriangle(p, q, base, colour);
    AddTriangle(q, p, apex, colour);
    // Points are repeated from one segment to the next; this does not matter because they only
    // feed the bounds of the pick box.
    points.push_back(p);
    points.push_back(q);
    points.push_back(base);
  }
  if (pickable) AddPickBox(points.data(), points.size());
}

void PRIMITIVE_SET::AddCylinder(const VECTOR& base, const VECTOR& axis, float radius, float height, int32_t segments,
                                COLOR colour, bool pickable) {
  VECTOR d = axis;
  // Normalised here, unlike the axis of AddCone, so height is the true length whatever the length
  // of the axis passed in.
  d.Normalize(1.0f);
  QUATERNION arc;
  // The rotation that takes Z onto the axis also carries X and Y into the plane of the rings,
  // giving u and v.
  arc.SetRotationArc(VECTOR::UNIT_Z, d);
  VECTOR u, v;
  arc.TransformVector(u, VECTOR::UNIT_X);
  arc.TransformVector(v, VECTOR::UNIT_Y);
  const VECTOR top = base + d * height;
  // With no segments this is the only point, so the pick box has zero size at the base and the
  // height plays no part.
  std::vector<VECTOR> points{base};
  if (segments >= 1) {
    const size_t m = static_cast<size_t>(segments);
    // The first half holds the bottom ring and the second half the top one. With 8 segments,
    // bottom point 3 has its top partner at index 11.
    std::vector<VECTOR> rings(2 * m);
    for (size_t i = 0; i < m; ++i) {
      const float a = static_cast<float>(i) * PRIMITIVE_TWO_PI / static_cast<float>(segments);
      rings[i] = base + u * (radius * std::cos(a)) + v * (radius * std::sin(a));
      rings[m + i] = rings[i] + d * height;
    }
    for (size_t i = 0; i < m; ++i) {
      // Wrapping the index makes the last segment reuse the first points exactly, so the seam has
      // no rounding gap.
      const size_t next = (i + 1) % m;
      const VECTOR& b0 = rings[i];
      const VECTOR& b1 = rings[next];
      const VECTOR& t0 = rings[m + i];
      const VECTOR& t1 = rings[m + next];
      // Each segment gives two side triangles and one in each cap, so 8 segments make 32. Shared
      // edges run in opposite directions in neighbouring triangles, which keeps one winding all
      // over.
      AddTriangle(b0, b1, t0, colour);
      AddTriangle(t1, t0, b1, colour);
      AddTriangle(b1, b0, base, colour);
      AddTriangle(t0, t1, top, colour);
    }
    points.insert(points.end(), rings.begin(), rings.end());
    points.push_back(top);
  }
  if (pickable) AddPickBox(points.data(), points.size());
}

// All five lists go together, so colours and pick boxes cannot outlive their shapes. The vectors
// keep their capacity, so refilling to the same size needs no new memory.
void PRIMITIVE_SET::Clear() {
  m_lines.clear();
  m_lineColors.clear();
  m_triangles.clear();
  m_triangleColors.clear();
  m_pickTriangles.clear();
}

// Replaces the five lists and nothing else: the entity part, such as its handle, stays this
// object's own. It stands in for the deleted copy operations.
void PRIMITIVE_SET::CopyRecords(const PRIMITIVE_SET& other) {
  if (&other == this) return;
  m_lines = other.m_lines;
  m_lineColors = other.m_lineColors;
  m_triangles = other.m_triangles;
  m_triangleColors = other.m_triangleColors;
  m_pickTriangles = other.m_pickTriangles;
}

// The last parameter is ignored, as neither method returns a value, and other numbers do nothing.
void PRIMITIVE_SET::CallMethod(int32_t number, const void* arguments, void*) {
  KSERV::ARGUMENT_READER reader(arguments);
  if (number == 16) {
    // Two points by value (four words each), then the colour.
    float words[8];
    // Words 3 and 7 fill up the four-word points and are not used, but they must be read so that
    // the colour is taken from the ninth word.
    for (float& word : words) word = reader.Float();
    const COLOR colour(static_cast<uint32_t>(reader.Int()));
    // Not pickable, so lines drawn by a script are not seen by ray casts.
    AddLine(VECTOR(words[0], words[1], words[2]), VECTOR(words[4], words[5], words[6]), colour, false);
  } else if (number == 17) {
    Clear();
  }
}

// ---------------------------------------------------------------- stored image

// The 32-bit layout: the entity part (24 bytes), then the five vectors:
// lines (two points in 16-byte slots), their colours, triangles (three
// points in 16-byte slots), their colours, the pick triangles.
struct PRIMITIVE_SET_IMAGE {
  // The element layout is built on the first call and lives until the program ends, so a reference
  // to it can be handed out. Each point uses 12 bytes of its 16-byte slot, which is why b starts
  // at 16 and the stride is 32.
  static const KCORE::IMAGE_LAYOUT& Line() {
    static const KCORE::IMAGE_LAYOUT layout = [] {
      KCORE::IMAGE_LAYOUT element(0, 32, "PRIMITIVE_SET line");
      element.AddField(KCORE::IMAGE_FIELDS<PRIMITIVE_SET::LINE>::Value<&PRIMITIVE_SET::LINE::a>(0, 12));
      element.AddField(KCORE::IMAGE_FIELDS<PRIMITIVE_SET::LINE>::Value<&PRIMITIVE_SET::LINE::b>(16, 12));
      return element;
    }();
    return layout;
  }
  // Three 16-byte slots make the stride of 48. Both the drawn triangles and the pick triangles use
  // this layout.
  static const KCORE::IMAGE_LAYOUT& Triangle() {
    static const KCORE::IMAGE_LAYOUT layout = [] {
      KCORE::IMAGE_LAYOUT element(0, 48, "PRIMITIVE_SET triangle");
      element.AddField(KCORE::IMAGE_FIELDS<TRIANGLE>::Value<&TRIANGLE::v0>(0, 12));
      element.AddField(KCORE::IMAGE_FIELDS<TRIANGLE>::Value<&TRIANGLE::v1>(16, 12));
      element.AddField(KCORE::IMAGE_FIELDS<TRIANGLE>::Value<&TRIANGLE::v2>(32, 12));
      return element;
    }();
    return layout;
  }
  static const KCORE::IMAGE_LAYOUT& Colour() {
    static const KCORE::IMAGE_LAYOUT layout = [] {
      KCORE::IMAGE_LAYOUT element(0, 4, "PRIMITIVE_SET colour");
      element.AddField(KCORE::IMAGE_FIELDS<COLOR>::Value<&COLOR::value>(0));
      return element;
    }();
    return layout;
  }
  static void Build(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<PRIMITIVE_SET>;
    layout.AddField(F::VTable(0));
    // Each vector takes 12 bytes of the image, so the offsets go up in twelves from 24: 24 + 5 x
    // 12 = 84, which is IMAGE_SIZE. A field added or moved here has to keep that sum true.
    layout.AddField(F::Vector<&PRIMITIVE_SET::m_lines, &Line>(24));
    layout.AddField(F::Vector<&PRIMITIVE_SET::m_lineColors, &Colour>(36));
    layout.AddField(F::Vector<&PRIMITIVE_SET::m_triangles, &Triangle>(48));
    layout.AddField(F::Vector<&PRIMITIVE_SET::m_triangleColors, &Colour>(60));
    layout.AddField(F::Vector<&PRIMITIVE_SET::m_pickTriangles, &Triangle>(72));
  }
};

void PRIMITIVE_SET::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { PRIMITIVE_SET_IMAGE::Build(layout); }

}  // namespace VYN::M3D
