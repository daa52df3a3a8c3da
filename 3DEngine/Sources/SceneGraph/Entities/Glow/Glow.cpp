/*
 * Draws a glow as one textured quad plus an optional row of flare elements, and loads, stores and
 * scripts its settings. Each frame Display asks ComputeVisibility for position, angle and
 * occlusion, turns the angle into colour and size, and queues sprites with a zone's particles.
 * Settings arrive through three doors: stream chunks (ReadBody), the stored image (GLOW_IMAGE) and
 * numbered script calls (CallMethod). References from an image start as packed ids, so code that
 * replaces or adds sources calls BindPacked first. The element arrays run parallel, one entry per
 * element, except the source list, which may be shorter.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Glow/Glow.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below takes its address, while its body needs the
// construct and destruct functions that in turn use the descriptor.
void InitGlowClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_glowDescriptor(VYN_STRING(""), GLOW::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(GLOW)), &InitGlowClass, VYN_STRING(""),
                                               ENTITY_ABC::GetClassDescriptor());

// Builds the glow in storage the caller supplies; the arguments pointer is the new object's
// handle.
int32_t ConstructGlow(void* self, void*, void* arguments) {
  new (self) GLOW(&s_glowDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor in place and leaves the storage to the caller. The pointer is taken as a
// COMMUNICATOR first and only then narrowed to GLOW.
int32_t DestructGlow(void* self, void*, void*) {
  static_cast<GLOW*>(static_cast<KCOM::COMMUNICATOR*>(self))->~GLOW();
  return 0;
}

// The callback receives no method number, so each number gets its own instantiation that passes N
// on to CallMethod. A null instance, or one whose communicator is not a glow, does nothing: the
// result stays unwritten and the return value is still 0.
template <int32_t N>
int32_t GlowMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* glow = dynamic_cast<GLOW*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (glow != nullptr) glow->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddGlowMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &GlowMethod<16 + N>), ...);
}

// The sequence 0 to 33 becomes script methods 16 to 49, the same range CallMethod switches on; a
// new method needs both the count here and a case there. The two chunk versions share a tag and
// differ in the reader they select.
void InitGlowClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructGlow, &DestructGlow);
  descriptor->AddChunkReader("GLOW____", 0, &GLOW::ReadChunkV0);
  descriptor->AddChunkReader("GLOW____", 1, &GLOW::ReadChunkV1);
  AddGlowMethods(descriptor, std::make_integer_sequence<int32_t, 34>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_glowImage(KCORE::IMAGE_FAMILY_CLASS, GLOW::CLASS_ID, GLOW::IMAGE_SIZE, "GLOW",
                                                 &GLOW::BuildImageLayout);

constexpr float GLOW_PI = 3.1415927f;
// Bytes of the chunk before the elements (version 0), and of one element.
constexpr int32_t GLOW_HEADER_BYTES = 112;
// Four floats (16), the flag byte (1), two colours (8), the source ids (8) and four UV corners
// (32) make 65. ReadBody bounds the element count with this figure, so it has to change with the
// element format.
constexpr int32_t GLOW_ELEMENT_BYTES = 65;
// Below it a component of the camera's projected axis counts as none.
constexpr float GLOW_AXIS_EPSILON = 0.000001f;
// The element line's scale in projected mode.
constexpr float GLOW_PROJECTED_SCALE = 500.0f;

// Only the low byte of each integer survives the cast: 300 becomes 44 and -1 becomes 255.
COLOR ColorFromInts(int32_t a, int32_t r, int32_t g, int32_t b) {
  return COLOR(static_cast<uint8_t>(a), static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

// Every channel times factor / 256, truncated.
COLOR FadeColor(COLOR colour, uint32_t factor) {
  // The product is formed in 32 bits so it can't wrap before the division. The largest factor
  // used, 255, still darkens slightly: 255 * 255 / 256 gives 254.
  const auto scale = [factor](uint8_t c) { return static_cast<uint8_t>((uint32_t(c) * factor) / 256u); };
  return COLOR(scale(colour.GetA()), scale(colour.GetR()), scale(colour.GetG()), scale(colour.GetB()));
}

void ReadUVQuad(KCORE::IO_STREAM& stream, GLOW::UV_QUAD& uv) {
  for (POINT2D& p : uv.corners) p.Read(stream);
}

void WriteUVQuad(KCORE::IO_STREAM& stream, const GLOW::UV_QUAD& uv) {
  for (const POINT2D& p : uv.corners) p.Write(stream);
}

// Takes eight floats, x before y, corner by corner. Each read is its own statement because the
// reader moves on with every call.
GLOW::UV_QUAD UVQuadFromArguments(KSERV::ARGUMENT_READER& reader) {
  GLOW::UV_QUAD uv;
  for (POINT2D& p : uv.corners) {
    p.x = reader.Float();
    p.y = reader.Float();
  }
  return uv;
}

// Null for a null zone, so callers need only one test before queueing.
ZONE_PARTICLES* ParticlesOfZone(const ZONE* zone) { return zone != nullptr ? zone->GetParticles() : nullptr; }

}  // namespace

const char* const GLOW::PROPERTY_NAMES[GLOW::PROPERTY_COUNT] = {"color", "distance", "scaleMaxX", "scaleMaxY"};

GLOW::GLOW(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, KIND_GLOW) {}

GLOW::~GLOW() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* GLOW::GetClassDescriptor() { return &s_glowDescriptor; }

// Turns packed ids from a stored image into live references, once. The flag covers the sprite
// source and all element sources together, so the two kinds must never be mixed; clearing it keeps
// a later call from treating live references as ids.
void GLOW::BindPacked() {
  if (!m_referencesPacked) return;
  m_spriteSource.InstanciateFromPackedID();
  for (COM_INSTANCE& source : m_elementSources) source.InstanciateFromPackedID();
  m_referencesPacked = false;
}

// A glow with no display mode set falls back to the screen-aligned one, and the references are
// bound before the ready flag lets Display use them.
void GLOW::InstanciateReferences(int32_t) {
  if ((m_flags & MODE_FLAGS) == 0) m_flags |= FLAG_SCREEN_ALIGNED;
  BindPacked();
  m_flags |= FLAG_READY;
}

// While the references are still packed ids there is nothing live to release, so the fields are
// left as they are.
void GLOW::ReleaseReferences() {
  if (m_referencesPacked) return;
  m_spriteSource.Clear();
  for (COM_INSTANCE& source : m_elementSources) source.Clear();
}

// ---------------------------------------------------------------- display

GLOW::VIEW_STATE GLOW::ComputeVisibility(NODE& node, const ::VYN::DISPLAY_PARAMETERS& view) {
  VIEW_STATE state;
  state.world = node.GetGlobalPosition();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  SORTED_PORTAL_ZONE* record = display != nullptr ? display->GetCurrentRecord() : nullptr;
  if (record == nullptr) return state;
  const VECTOR& p = state.world;
  // In a mirror view the glow is marked as not shown, which makes Display stop before queueing
  // anything.
  if (record->GetKind() == SORTED_PORTAL_ZONE::KIND_MIRROR || display->IsInFlaggedMirror()) {
    state.shown = false;
    state.visible = true;
  } else if (record->GetKind() == SORTED_PORTAL_ZONE::KIND_CAMERA) {
    // A camera record tests only plane 0 of the frustum; the records handled below need the point
    // to lie inside the volumes of every culling list.
    state.shown = true;
    state.visible = !view.GetFrustum().hexahedron.planes[0].IsInFront(p);
  } else {
    state.shown = true;
    state.visible = display->EveryCullingListPasses(
        [&p](const void* volume) { return static_cast<const HEXAHEDRON*>(volume)->IsPointInside(p); });
  }
  const MATRIX& viewMatrix = record->GetViewMatrix();
  viewMatrix.TransformPoint(p, state.view);
  state.angle = 180.0f;
  if ((m_flags & FLAG_DIRECTIONAL) != 0) {
    VECTOR world, axis;
    // The axis goes from the node's space to the world and then into view space, where the glow's
    // position is also the vector from the eye to it.
    node.GetGlobalMatrix().TransformVector(m_axis, world);
    viewMatrix.TransformVector(world, axis);
    const float length = state.view.GetLength();
    // The minus sign makes the angle 0 when the axis points back at the eye and pi when it points
    // away. A glow exactly at the eye has no direction and counts as facing it.
    const float c = length > 0.0f ? -(axis.Dot(state.view) / length) : 1.0f;
    // Rounding or a scaled axis can push the cosine past 1 or -1, where acos has no result, so the
    // ends are set by hand.
    state.angle = c >= 1.0f ? 0.0f : c <= -1.0f ? GLOW_PI : std::acos(c);
    // Written as a negation so that a NaN angle leaves here too. At or beyond the maximum angle
    // the visibility found so far stands and no occlusion ray is cast.
    if (!(state.angle < m_maxAngle)) return state;
  }
  // The ray is cast only for a glow that passed the culling test. If the camera or the zone node
  // is absent, the glow stays visible.
  if (state.visible && (m_flags & FLAG_OCCLUSION) != 0) {
    NODE* camera = display->GetCurrentCameraNode();
    NODE* zone = record->GetZoneNode();
    if (camera != nullptr && zone != nullptr) {
      const VECTOR eye = camera->GetGlobalPosition();
      VECTOR direction = p - eye;
      // Geometry within m_distance of the glow does not hide it. With the glow 10 away and
      // m_distance 2, a hit at 7 hides it and a hit at 9 does not; if nothing is left of the
      // length, no ray is cast.
      const float length = direction.GetLength() - m_distance;
      if (length > 0.0f) {
        direction.Normalize(1.0f);
        RAY_CAST_PARAMETERS query(RAY(eye, direction));
        query.primitiveFlag = 1;
        zone->RayCast(query);
        if (query.bestDistance < length) state.visible = false;
      }
    }
  }
  return state;
}

// t = 0 gives the first colour and t = 1 the second, alpha included. The difference is taken in
// float because it can be negative, and the result is truncated: from 0 to 255 at t = 0.5 gives
// 127.
COLOR GLOW::LerpColor(float t, COLOR from, COLOR to) {
  // Angles from data may give any t: the channel stays a byte (NaN gives 0).
  const auto channel = [t](uint8_t f, uint8_t o) {
    const float value = (float(o) - float(f)) * t + float(f);
    return static_cast<uint8_t>(value > 0.0f ? static_cast<int32_t>(value < 255.0f ? value : 255.0f) : 0);
  };
  return COLOR(channel(from.GetA(), to.GetA()), channel(from.GetR(), to.GetR()), channel(from.GetG(), to.GetG()),
               channel(from.GetB(), to.GetB()));
}

// Gives the full look up to the inner angle, the off look from the maximum angle on, and a blend
// between them. A glow that is not directional has the full look whatever the angle.
void GLOW::ComputeAppearance(float angle, COLOR& colour, float& sizeX, float& sizeY) const {
  if ((m_flags & FLAG_DIRECTIONAL) == 0 || (angle < m_maxAngle && angle <= m_innerAngle)) {
    colour = m_colour;
    sizeX = m_size[0];
    sizeY = m_size[1];
  } else if (angle < m_maxAngle) {
    // Reached only with inner < angle < maximum, so the divisor is positive. With inner 0.5,
    // maximum 1.0 and angle 0.75, t is 0.5, and sizes 4 (full) and 2 (off) give 3.
    const float t = 1.0f - (angle - m_innerAngle) / (m_maxAngle - m_innerAngle);
    sizeX = t * m_size[0] + (1.0f - t) * m_offSize[0];
    sizeY = t * m_size[1] + (1.0f - t) * m_offSize[1];
    colour = LerpColor(t, m_offColour, m_colour);
  } else {
    colour = m_offColour;
    sizeX = m_offSize[0];
    sizeY = m_offSize[1];
  }
}

// The same blend for one element, colour only, starting from the inner angle the elements share. i
// must be below the element count, as the arrays are indexed unchecked.
COLOR GLOW::ComputeElementColor(int32_t i, float angle) const {
  const COLOR colour = m_elementColours[static_cast<size_t>(i)];
  if ((m_flags & FLAG_DIRECTIONAL) == 0) return colour;
  const COLOR off = m_elementOffColours[static_cast<size_t>(i)];
  if (m_maxAngle < angle) return off;
  // An inner angle at the max angle leaves no blend.
  if (angle < m_elementInnerAngle || !(m_maxAngle > m_elementInnerAngle)) return colour;
  // With inner 0.2, maximum 1.0 and angle 0.4, t is 0.75, so a channel of 0 off and 200 on comes
  // out at about 150. At exactly the maximum angle t is 0, which meets the off colour returned
  // above.
  const float t = 1.0f - (angle - m_elementInnerAngle) / (m_maxAngle - m_elementInnerAngle);
  return LerpColor(t, off, colour);
}

// Queues the glow for the current view. Nothing is drawn here: the quads go to the zones' particle
// queues.
void GLOW::Display(void* context) {
  if ((m_flags & FLAG_READY) == 0 || m_spriteSource.IsNull() || context == nullptr) return;
  // The context is read in two ways: its first pointer is the node, and the block as a whole is
  // the display parameters.
  NODE* node = *static_cast<NODE**>(context);
  if (node == nullptr) return;
  const auto& view = *static_cast<const ::VYN::DISPLAY_PARAMETERS*>(context);
  VIEW_STATE state = ComputeVisibility(*node, view);
  // Recorded before the visibility test, so m_shown tells whether this kind of view shows the
  // glow, not whether it was in sight.
  m_shown = state.shown;
  if (!state.shown || !state.visible) return;
  // Pulling moves only the view-space position towards the eye, by m_distance; the elements use
  // the moved position too. The world position stays, so the plane fade and the oriented quad are
  // worked out from the unmoved place. A glow at the eye has no direction to move along.
  if ((m_flags & FLAG_PULL) != 0 && m_distance > 0.0f) {
    VECTOR towards = state.view;
    if (towards.GetLength() > 0.0f) {
      towards.Normalize(m_distance);
      state.view -= towards;
    }
  }
  QueueMainQuad(view, state, ParticlesOfZone(view.GetPointer<ZONE>(::VYN::DISPLAY_PARAMETERS::WORD_ZONE)));
  if ((m_flags & FLAG_ELEMENTS) != 0 && m_elementCount > 0) QueueElements(*node, state);
}

// Queues the central quad with the particles of the zone being displayed, either as a sprite
// facing the screen or as a quad turned about one axis.
void GLOW::QueueMainQuad(const ::VYN::DISPLAY_PARAMETERS& view, const VIEW_STATE& state, ZONE_PARTICLES* particles) {
  if (particles == nullptr) return;
  COLOR colour;
  float sizeX = 0.0f;
  float sizeY = 0.0f;
  ComputeAppearance((m_flags & FLAG_DIRECTIONAL) != 0 ? state.angle : 0.0f, colour, sizeX, sizeY);
  float rotation = m_rotation;
  // The added turn grows with both the distance and the rotation itself, so a rotation of 0 stays
  // 0 at any distance.
  if ((m_flags & FLAG_ROTATE_WITH_DISTANCE) != 0) rotation += state.view.GetLength() * m_rotation * DEGREES;
  if ((m_flags & FLAG_SCREEN_ALIGNED) != 0) {
    // Fades the sprite as it nears frustum plane 0. For sizes 3 and 4, l is 10; a plane distance
    // of 7 with m_distance 2 gives d = 5 and a fade of 0.5, so the factor is 127 and a channel of
    // 200 becomes 99. With zero sizes l is 0 and the division is never reached.
    const float d = std::fabs(view.GetFrustum().hexahedron.planes[0].GetDistance(state.world)) - m_distance;
    const float l = 2.0f * std::sqrt(sizeX * sizeX + sizeY * sizeY);
    const float fade = d < 0.0f ? 0.0f : d < l ? d / l : 1.0f;
    colour = FadeColor(colour, static_cast<uint32_t>(static_cast<int32_t>(fade * 255.0f)) % 256u);
    QUEUED_SPRITE sprite{state.view, sizeX, sizeY, {}, rotation, colour, &m_spriteSource, m_flags & FLAG_PULL};
    // An array member can't be initialised from another array, so the corners are left empty in
    // the initialiser and copied here.
    std::memcpy(sprite.uv, m_uv.corners, sizeof(sprite.uv));
    particles->QueueSprite(sprite);
    return;
  }
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  SORTED_PORTAL_ZONE* record = display != nullptr ? display->GetCurrentRecord() : nullptr;
  if (record == nullptr) return;
  // The third row of the viewer matrix supplies the direction the quad is turned by: its x and z
  // give a turn about Y, or its y and z a turn about X.
  const VECTOR z = record->GetViewerMatrix().GetRow3(2);
  MATRIX placement = MATRIX::IDENTITY;
  if ((m_flags & FLAG_HEADING_QUAD) != 0) {
    placement.SetRotationY(std::atan2(z.x, z.z));
  } else {
    // The projection's x is 0: one more small component leaves no turn.
    const bool flat = std::fabs(z.y) < GLOW_AXIS_EPSILON || std::fabs(z.z) < GLOW_AXIS_EPSILON;
    if (!flat) placement.SetRotationX(std::atan2(-z.y, z.z));
  }
  placement.SetTranslation(state.world);
  QUEUED_QUAD quad{MATRIX::IDENTITY, sizeX, sizeY, {}, colour, &m_spriteSource, m_flags & FLAG_PULL};
  // The quad is queued in view space: its own turn and world position come first, then the view
  // matrix.
  quad.placement.SetMul(placement, record->GetViewMatrix());
  std::memcpy(quad.uv, m_uv.corners, sizeof(quad.uv));
  particles->QueueOrientedQuad(quad);
}

// Lays the elements along the line from the glow through the centre of the view to the mirrored
// point. They are queued with the zone above the glow's node, whereas the main quad uses the zone
// in the display parameters.
void GLOW::QueueElements(NODE& node, const VIEW_STATE& state) {
  NODE* zoneNode = node.FindZoneFatherNode();
  ZONE_PARTICLES* particles =
      zoneNode != nullptr ? ParticlesOfZone(dynamic_cast<ZONE*>(zoneNode->GetEntity())) : nullptr;
  if (particles == nullptr) return;
  VECTOR g = state.view;
  float scale = 1.0f;
  if ((m_flags & FLAG_PROJECTED_ELEMENTS) != 0) {
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
    const CAMERA* camera = display != nullptr ? display->GetCurrentCamera() : nullptr;
    // A point at depth 0 has no projection on the near plane, and dividing by it would fail.
    if (camera == nullptr || state.view.z == 0.0f) return;
    const float n = camera->GetNearDistance();
    // Projects the glow onto the near plane. With near distance 1 and a view position of x 5, z
    // -10, k is 0.1 and x becomes 0.5; sizes are then divided by 500, so 100 becomes 0.2.
    const float k = n / std::fabs(state.view.z);
    g = VECTOR(state.view.x * k, state.view.y * k, -n);
    scale = GLOW_PROJECTED_SCALE;
  }
  // Twice the way to the centre, so offset 0 lies on the glow, 0.5 on the centre and 1 on the
  // mirrored point. For g at (3, 4) the line is (-6, -8) with length 10, and offset 0.5 moves the
  // element by (-3, -4) to (0, 0).
  const VECTOR line(-2.0f * g.x, -2.0f * g.y, 0.0f);
  const float length = line.GetLength();
  const VECTOR direction = length > 0.0f ? line * (1.0f / length) : VECTOR(0.0f, 0.0f, 0.0f);
  const float distance = state.view.GetLength();
  for (int32_t i = 0; i < m_elementCount; ++i) {
    const size_t at = static_cast<size_t>(i);
    float rotation = m_elementRotations[at];
    if ((m_flags & FLAG_ROTATE_WITH_DISTANCE) != 0) rotation += distance * rotation * DEGREES;
    // The source list can be shorter than the element count or hold null entries; such elements
    // borrow the glow's own source. The UV corners follow the same choice, so coordinates and
    // texture stay matched.
    const bool own = at < m_elementSources.size() && !m_elementSources[at].IsNull();
    const float size = m_elementSizes[at] / scale;
    // The sprite takes the address of the source rather than a copy of the reference.
    QUEUED_SPRITE sprite{g + direction * (m_elementOffsets[at] * length),
                         size,
                         size,
                         {},
                         rotation,
                         ComputeElementColor(i, state.angle),
                         own ? &m_elementSources[at] : &m_spriteSource,
                         m_flags & FLAG_PULL};
    std::memcpy(sprite.uv, own ? m_elementUVs[at].corners : m_uv.corners, sizeof(sprite.uv));
    particles->QueueSprite(sprite);
  }
}

// ---------------------------------------------------------------- script interface

void GLOW::SetAxis(const VECTOR& axis) {
  m_axis = axis;
  m_axis.Normalize(1.0f);
}

void GLOW::SetOffColorARGB(int32_t a, int32_t r, int32_t g, int32_t b) { m_offColour = ColorFromInts(a, r, g, b); }

void GLOW::SetSize(float x, float y) {
  m_size[0] = x;
  m_size[1] = y;
  m_size[2] = 1.0f;
}

void GLOW::SetOffSize(float x, float y) {
  m_offSize[0] = x;
  m_offSize[1] = y;
  m_offSize[2] = 1.0f;
}

// Changes one side and keeps the other; going through SetSize also puts the third component back
// to 1.
void GLOW::SetSizeX(float x) { SetSize(x, m_size[1]); }
void GLOW::SetSizeY(float y) { SetSize(m_size[0], y); }

// Empties the element arrays but leaves the source list. With a count of 0, neither QueueElements
// nor WriteBody looks at those sources.
void GLOW::DropElements() {
  m_elementCount = 0;
  m_elementOffsets.clear();
  m_elementSeconds.clear();
  m_elementSizes.clear();
  m_elementRotations.clear();
  m_elementFlags.clear();
  m_elementOffColours.clear();
  m_elementColours.clear();
  m_elementUVs.clear();
}

// Starts a fresh set of n zeroed elements, discarding earlier values even if the count is
// unchanged. A count below 0 or above the limit is refused with a warning and the present elements
// stay.
bool GLOW::SetElementCount(int32_t n) {
  if (n < 0 || n > MAX_ELEMENTS) {
    LogWarning("GLOW %d : %d flare elements refused", GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1, n);
    return false;
  }
  const size_t count = static_cast<size_t>(n);
  m_elementOffsets.assign(count, 0.0f);
  m_elementSeconds.assign(count, 0.0f);
  m_elementSizes.assign(count, 0.0f);
  m_elementRotations.assign(count, 0.0f);
  m_elementFlags.assign(count, 0);
  m_elementOffColours.assign(count, COLOR(0u));
  m_elementColours.assign(count, COLOR(0u));
  m_elementUVs.assign(count, UV_QUAD{});
  // The old sources are bound before they are cleared, so the list never drops packed ids as if
  // they were references. It stays empty until sources are added.
  BindPacked();
  m_elementSources.clear();
  m_elementCount = n;
  return true;
}

// The rotation comes in degrees and is stored multiplied by DEGREES, whereas ReadBody takes the
// stored value as it is. An index that IsElement rejects changes nothing.
bool GLOW::SetElement(int32_t i, float offset, float second, float size, float rotationDegrees) {
  if (!IsElement(i)) return false;
  const size_t at = static_cast<size_t>(i);
  m_elementOffsets[at] = offset;
  m_elementSeconds[at] = second;
  m_elementSizes[at] = size;
  m_elementRotations[at] = rotationDegrees * DEGREES;
  return true;
}

bool GLOW::SetElementFlag(int32_t i, uint8_t flag) {
  if (!IsElement(i)) return false;
  m_elementFlags[static_cast<size_t>(i)] = flag;
  return true;
}

bool GLOW::SetElementColorARGB(int32_t i, int32_t a, int32_t r, int32_t g, int32_t b) {
  if (!IsElement(i)) return false;
  m_elementColours[static_cast<size_t>(i)] = ColorFromInts(a, r, g, b);
  return true;
}

// The source goes to the end of the list and i is only checked, so the order of calls decides
// which element gets which source: after SetElementCount, the first call serves element 0 and the
// next element 1.
bool GLOW::AddElementSource(int32_t i, const COM_INSTANCE& source) {
  if (!IsElement(i)) return false;
  BindPacked();
  m_elementSources.push_back(source);
  return true;
}

bool GLOW::SetElementUVQuad(int32_t i, const UV_QUAD& uv) {
  if (!IsElement(i)) return false;
  m_elementUVs[static_cast<size_t>(i)] = uv;
  return true;
}

// Decodes the arguments of script method 16 to 49 and forwards them to the setters, or stores a
// result. The reader is sequential, so values are read into locals first: C++ leaves the
// evaluation order of function arguments open. An unknown number touches neither the glow nor the
// result.
void GLOW::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 16: {
      const float x = reader.Float(), y = reader.Float(), z = reader.Float();
      SetAxis(VECTOR(x, y, z));
      return;
    }
    case 17: SetMaxAngle(reader.Float()); return;
    case 18: SetInnerAngle(reader.Float()); return;
    case 19: SetColor(COLOR(static_cast<uint32_t>(reader.Int()))); return;
    case 20: {
      const int32_t a = reader.Int(), r = reader.Int(), g = reader.Int(), b = reader.Int();
      SetOffColorARGB(a, r, g, b);
      return;
    }
    case 21:
    case 22: {
      const float x = reader.Float(), y = reader.Float();
      (number == 21) ? SetSize(x, y) : SetOffSize(x, y);
      return;
    }
    case 23: SetUVQuad(UVQuadFromArguments(reader)); return;
    case 24: SetRotation(reader.Float()); return;
    case 25: {
      // A material (whose texture the sprite shows): any other object is
      // refused, warned, and the glow keeps its source.
      bool refused = false;
      const COM_INSTANCE source = reader.ObjectOfClass(MATERIAL_ABC::CLASS_ID, &refused);
      if (!refused) SetSpriteSource(source);
      return;
    }
    case 26: SetDistance(reader.Float()); return;
    case 27: SetFlag(FLAG_PULL, reader.Bool()); return;
    case 28: SetFlag(FLAG_DIRECTIONAL, reader.Bool()); return;
    case 29: SetFlag(FLAG_ELEMENTS, reader.Bool()); return;
    case 30: SetElementInnerAngle(reader.Float()); return;
    case 31: SetElementCount(reader.Int()); return;
    case 32: {
      const int32_t i = reader.Int();
      const float offset = reader.Float(), second = reader.Float(), size = reader.Float(), rotation = reader.Float();
      SetElement(i, offset, second, size, rotation);
      return;
    }
    case 33: {
      // The index is read before the value that follows it, as in the other element methods;
      // joining both reads in one call would leave their order open.
      const int32_t i = reader.Int();
      SetElementFlag(i, reader.Bool() ? 1 : 0);
      return;
    }
    case 34:
    case 35: {
      const int32_t i = reader.Int();
      const int32_t a = reader.Int(), r = reader.Int(), g = reader.Int(), b = reader.Int();
      SetElementColorARGB(i, a, r, g, b);
      return;
    }
    case 36: {
      const int32_t i = reader.Int();
      bool refused = false;
      const COM_INSTANCE source = reader.ObjectOfClass(MATERIAL_ABC::CLASS_ID, &refused);
      if (!refused) AddElementSource(i, source);
      return;
    }
    case 37: {
      const int32_t i = reader.Int();
      SetElementUVQuad(i, UVQuadFromArguments(reader));
      return;
    }
    case 38: SetFadeLength(reader.Int()); return;
    case 39: SetFlag(FLAG_ROTATE_WITH_DISTANCE, reader.Bool()); return;
    case 40: SetFlag(FLAG_OCCLUSION, reader.Bool()); return;
    case 41: SetFlag(FLAG_PROJECTED_ELEMENTS, reader.Bool()); return;
    case 42: KSERV::StoreResult(result, m_colour.value); return;
    case 43: KSERV::StoreResult(result, m_distance); return;
    case 44: SetFlag(FLAG_READY, reader.Bool()); return;
    case 45: KSERV::StoreBoolResult(result, IsReady()); return;
    case 46: SetSizeX(reader.Float()); return;
    case 47: SetSizeY(reader.Float()); return;
    case 48: KSERV::StoreResult(result, m_size[0]); return;
    case 49: KSERV::StoreResult(result, m_size[1]); return;
    default: return;
  }
}

// Covers the properties that are single floats; any other number, the colour's included, reads as
// 0 and is ignored by SetProperty.
float GLOW::GetProperty(int32_t property) const {
  switch (property) {
    case DISTANCE: return m_distance;
    case SCALE_MAX_X: return m_size[0];
    case SCALE_MAX_Y: return m_size[1];
    default: return 0.0f;
  }
}

void GLOW::SetProperty(int32_t property, float value) {
  switch (property) {
    case DISTANCE: SetDistance(value); return;
    case SCALE_MAX_X: SetSizeX(value); return;
    case SCALE_MAX_Y: SetSizeY(value); return;
    default: return;
  }
}

// ---------------------------------------------------------------- loading

bool GLOW::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  // Version 1 adds the four-byte fade length. With at least this many bytes left, the fixed part
  // can be read without further size checks.
  const int32_t header = GLOW_HEADER_BYTES + (version >= 1 ? 4 : 0);
  const int32_t left = stream.GetSize() - stream.GetPos();
  if (left < header) {
    LogWarning("GLOW %d : \"GLOW____\" version %d chunk cut short", id, version);
    return false;
  }
  // Everything is read into a scratch glow, then taken over whole.
  GLOW read(GetClassDescriptor(), nullptr);
  stream.GetFloat(read.m_axis.x).GetFloat(read.m_axis.y).GetFloat(read.m_axis.z);
  stream.GetFloat(read.m_maxAngle).GetFloat(read.m_innerAngle);
  read.m_offColour.Read(stream);
  read.m_colour.Read(stream);
  for (float& v : read.m_offSize) stream.GetFloat(v);
  for (float& v : read.m_size) stream.GetFloat(v);
  ReadUVQuad(stream, read.m_uv);
  stream.GetFloat(read.m_rotation).GetFloat(read.m_distance);
  // The position of the source ids is kept and the ids are skipped as plain integers, so the count
  // behind them can be checked before a reference is made.
  const int32_t beforeSource = stream.GetPos();
  int32_t sourceIds[2] = {-1, -1};
  stream.GetInt(sourceIds[0]).GetInt(sourceIds[1]);
  int32_t flags = 0;
  int32_t count = 0;
  stream.GetInt(flags).GetInt(count).GetFloat(read.m_elementInnerAngle);
  read.m_flags = static_cast<uint32_t>(flags);
  if (version >= 1) stream.GetInt(read.m_fadeLength);
  // Dividing the bytes left avoids the overflow that multiplying an unchecked count could cause.
  // With 200 bytes after the header, 200 / 65 is 3, so a count of 4 is refused before anything is
  // allocated.
  if (count < 0 || count > MAX_ELEMENTS || count > (left - header) / GLOW_ELEMENT_BYTES) {
    LogWarning("GLOW %d : \"GLOW____\" version %d chunk with %d elements in %d bytes", id, version, count,
               left - header);
    return false;
  }
  const int32_t afterHeader = stream.GetPos();
  // The references are made only once the whole chunk is known to be there.
  stream.SeekTo(beforeSource);
  ReadComInstance(stream, read.m_spriteSource);
  // Goes back behind the header explicitly, past the flags, count and angles already read.
  stream.SeekTo(afterHeader);
  if ((read.m_flags & MODE_FLAGS) == 0) read.m_flags |= FLAG_SCREEN_ALIGNED;
  read.SetElementCount(count);
  for (int32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i);
    stream.GetFloat(read.m_elementOffsets[at]).GetFloat(read.m_elementSeconds[at]);
    stream.GetFloat(read.m_elementSizes[at]).GetFloat(read.m_elementRotations[at]);
    bool flag = false;
    stream.GetBool(flag);
    read.m_elementFlags[at] = flag ? 1 : 0;
    read.m_elementOffColours[at].Read(stream);
    read.m_elementColours[at].Read(stream);
    COM_INSTANCE source;
    ReadComInstance(stream, source);
    // Null sources are added as well, so after a load entry i of the list belongs to element i.
    read.m_elementSources.push_back(source);
    ReadUVQuad(stream, read.m_elementUVs[at]);
  }
  read.m_flags |= FLAG_READY;
  // Binds whatever this glow still held as packed ids and clears the mark. Otherwise the live
  // references copied below would later be taken for ids.
  BindPacked();
  m_axis = read.m_axis;
  m_maxAngle = read.m_maxAngle;
  m_innerAngle = read.m_innerAngle;
  m_offColour = read.m_offColour;
  m_colour = read.m_colour;
  std::memcpy(m_offSize, read.m_offSize, sizeof(m_offSize));
  std::memcpy(m_size, read.m_size, sizeof(m_size));
  m_uv = read.m_uv;
  m_rotation = read.m_rotation;
  m_distance = read.m_distance;
  m_spriteSource = read.m_spriteSource;
  m_flags = read.m_flags;
  m_elementInnerAngle = read.m_elementInnerAngle;
  // A version 0 chunk has no fade length, so the glow keeps the one it has.
  if (version >= 1) m_fadeLength = read.m_fadeLength;
  m_elementCount = read.m_elementCount;
  // Swapping hands over the new arrays without copying; the old ones, with their source
  // references, go away with the scratch glow.
  m_elementOffsets.swap(read.m_elementOffsets);
  m_elementSeconds.swap(read.m_elementSeconds);
  m_elementSizes.swap(read.m_elementSizes);
  m_elementRotations.swap(read.m_elementRotations);
  m_elementFlags.swap(read.m_elementFlags);
  m_elementOffColours.swap(read.m_elementOffColours);
  m_elementColours.swap(read.m_elementColours);
  m_elementSources.swap(read.m_elementSources);
  m_elementUVs.swap(read.m_elementUVs);
  return true;
}

// Writes the body in the version 1 form, fade length included. The order of fields has to match
// ReadBody exactly, since nothing in the data names them.
void GLOW::WriteBody(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(m_axis.x).PutFloat(m_axis.y).PutFloat(m_axis.z);
  stream.PutFloat(m_maxAngle).PutFloat(m_innerAngle);
  m_offColour.Write(stream);
  m_colour.Write(stream);
  for (float v : m_offSize) stream.PutFloat(v);
  for (float v : m_size) stream.PutFloat(v);
  WriteUVQuad(stream, m_uv);
  stream.PutFloat(m_rotation).PutFloat(m_distance);
  WriteStoredReference(stream, m_spriteSource);
  stream.PutInt(static_cast<int32_t>(m_flags)).PutInt(m_elementCount).PutFloat(m_elementInnerAngle);
  stream.PutInt(m_fadeLength);
  for (int32_t i = 0; i < m_elementCount; ++i) {
    const size_t at = static_cast<size_t>(i);
    stream.PutFloat(m_elementOffsets[at]).PutFloat(m_elementSeconds[at]);
    stream.PutFloat(m_elementSizes[at]).PutFloat(m_elementRotations[at]);
    stream.PutBool(m_elementFlags[at] == 1);
    m_elementOffColours[at].Write(stream);
    m_elementColours[at].Write(stream);
    // An element beyond the end of the source list is written with a null reference, so each
    // element takes the same number of bytes.
    WriteStoredReference(stream, at < m_elementSources.size() ? m_elementSources[at] : COM_INSTANCE());
    WriteUVQuad(stream, m_elementUVs[at]);
  }
}

// The instance pointer is a COMMUNICATOR and is narrowed from there. A null stream or an object of
// another class is passed over, and a refused chunk shows only in the log.
void GLOW::ReadChunkV0(KCORE::IO_STREAM* stream, void* instance) {
  auto* glow = dynamic_cast<GLOW*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && glow != nullptr) glow->ReadBody(*stream, 0);
}

void GLOW::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* glow = dynamic_cast<GLOW*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && glow != nullptr) glow->ReadBody(*stream, 1);
}

// ---------------------------------------------------------------- stored image

// The 32-bit layout: the entity part (24 bytes), the axis in its 16-byte
// slot at 32, angles, colours, sizes, the UV quad, rotation, the sprite
// source (a packed id), the element count, seven pointers to element
// arrays of count entries (offsets, second values, sizes, rotations, flag
// bytes, off colours, colours), the element-source vector, a pointer to
// count pointers to UV quads, then the shown byte, the fade length, the
// flags and the distance. Element arrays that do not lie in the data
// leave the glow without elements.
struct GLOW_IMAGE {
  // The warning comes first because DropElements resets the count it prints. With the count at 0,
  // arrays decoded afterwards leave Block at its first test, so one bad array does not bring a
  // warning for each of the others.
  static void Drop(GLOW& glow, const char* what) {
    LogWarning("GLOW %d : stored %s of %d elements outside the data; the glow keeps no elements",
               glow.GetHandle() != nullptr ? glow.GetHandle()->GetObjectId() : -1, what, glow.m_elementCount);
    glow.DropElements();
  }
  // The block of count entries a slot points at; null (the glow dropping
  // its elements unless it has none) when it is not in the data.
  static const uint8_t* Block(GLOW& glow, const uint8_t* source, uint32_t entrySize,
                              KCORE::IMAGE_DECODE_CONTEXT* context, const char* what) {
    // The count comes from the data, so it is checked before it is multiplied by the entry size;
    // outside the limits the elements go without a warning.
    if (glow.m_elementCount <= 0 || glow.m_elementCount > GLOW::MAX_ELEMENTS) {
      glow.DropElements();
      return nullptr;
    }
    uint32_t stored = 0;
    // Copied bytewise because the source is a plain byte pointer with no promised alignment.
    std::memcpy(&stored, source, 4);
    const uint8_t* bytes = stored != 0 && context != nullptr
                               ? context->ResolveBlock(stored, static_cast<uint32_t>(glow.m_elementCount) * entrySize)
                               : nullptr;
    if (bytes == nullptr) Drop(glow, what);
    return bytes;
  }
  // Makes the field for one element array, with the member fixed as a template argument so that
  // the lambdas need no capture. The entries are copied as raw bytes, so E must have the same
  // layout in memory as in the image.
  template <typename E, std::vector<E> GLOW::*Member>
  static KCORE::IMAGE_FIELD Array(uint32_t offset) {
    return KCORE::IMAGE_FIELD{
        offset, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto& glow = *static_cast<GLOW*>(live);
          (glow.*Member).clear();
          const uint8_t* bytes = Block(glow, source, sizeof(E), context, "element array");
          if (bytes == nullptr) return;
          (glow.*Member).resize(static_cast<size_t>(glow.m_elementCount));
          std::memcpy(static_cast<void*>((glow.*Member).data()), bytes, (glow.*Member).size() * sizeof(E));
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          const auto& member = static_cast<const GLOW*>(live)->*Member;
          // An empty array, or a missing context, is stored as 0, which decoding treats as no
          // block.
          uint32_t first = 0, end = 0;
          if (!member.empty() && context != nullptr)
            context->EncodeBlock(member.data(), static_cast<uint32_t>(member.size() * sizeof(E)), first, end);
          std::memcpy(destination, &first, 4);
        }};
  }
  // Two levels deep: the slot points to a list of four-byte entries, each pointing to one quad.
  static KCORE::IMAGE_FIELD UVQuads(uint32_t offset) {
    return KCORE::IMAGE_FIELD{
        offset, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto& glow = *static_cast<GLOW*>(live);
          glow.m_elementUVs.clear();
          const uint8_t* slots = Block(glow, source, 4, context, "UV quad list");
          if (slots == nullptr) return;
          std::vector<GLOW::UV_QUAD> quads(static_cast<size_t>(glow.m_elementCount));
          for (size_t i = 0; i < quads.size(); ++i) {
            uint32_t stored = 0;
            std::memcpy(&stored, slots + 4 * i, 4);
            // The context needs no test here, as Block returns null without one.
            const uint8_t* quad = stored != 0 ? context->ResolveBlock(stored, sizeof(GLOW::UV_QUAD)) : nullptr;
            // The quads gather in a local vector, so one bad entry drops all elements and no
            // half-filled list reaches the glow.
            if (quad == nullptr) return Drop(glow, "UV quad");
            std::memcpy(static_cast<void*>(&quads[i]), quad, sizeof(GLOW::UV_QUAD));
          }
          glow.m_elementUVs.swap(quads);
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          const auto& quads = static_cast<const GLOW*>(live)->m_elementUVs;
          uint32_t first = 0;
          if (!quads.empty() && context != nullptr) {
            // Each quad is encoded first to obtain its slot value; only then can the list of slots
            // be written.
            std::vector<uint32_t> slots(quads.size());
            for (size_t i = 0; i < quads.size(); ++i) {
              uint32_t end = 0;
              context->EncodeBlock(&quads[i], sizeof(GLOW::UV_QUAD), slots[i], end);
            }
            context->EncodeSlots(slots.data(), static_cast<uint32_t>(slots.size()), first);
          }
          std::memcpy(destination, &first, 4);
        }};
  }
  // The sprite source; its decode marks the references as packed ids.
  static KCORE::IMAGE_FIELD SpriteSource(uint32_t offset) {
    KCORE::IMAGE_FIELD field = KCOM::DATA_BANK_IMAGE::ReferenceField<GLOW, &GLOW::m_spriteSource>(offset);
    // Only the decode is replaced; the encode of the common reference field stays. The mark set
    // here covers the element sources too, and BindPacked later resolves them all.
    field.decode = [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
      auto& glow = *static_cast<GLOW*>(live);
      KCOM::DATA_BANK_IMAGE::DecodeReference(glow.m_spriteSource, source, context);
      glow.m_referencesPacked = true;
    };
    return field;
  }
  // Any non-zero byte decodes as true and exactly 0 or 1 is written, so the stored form does not
  // depend on how a bool is held in memory.
  static KCORE::IMAGE_FIELD Shown(uint32_t offset) {
    return KCORE::IMAGE_FIELD{offset, 1, KCORE::IMAGE_FIELD_KIND::VALUE,
                              [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                                static_cast<GLOW*>(live)->m_shown = source[0] != 0;
                              },
                              [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                                destination[0] = static_cast<const GLOW*>(live)->m_shown ? 1 : 0;
                              }};
  }
  // Ties each member to its fixed byte offset in the stored image; moving one breaks existing
  // data. The offsets follow from the sizes: seven four-byte pointers from 136 end at 164, where
  // the source vector takes 12 bytes up to 176.
  static void Build(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<GLOW>;
    layout.AddField(F::VTable(0));
    layout.AddField(F::Value<&GLOW::m_axis>(32, 12));
    layout.AddField(F::Value<&GLOW::m_maxAngle>(48));
    layout.AddField(F::Value<&GLOW::m_innerAngle>(52));
    layout.AddField(F::Value<&GLOW::m_offColour>(56));
    layout.AddField(F::Value<&GLOW::m_colour>(60));
    layout.AddField(F::Value<&GLOW::m_offSize>(64));
    layout.AddField(F::Value<&GLOW::m_size>(76));
    layout.AddField(F::Value<&GLOW::m_uv>(88));
    layout.AddField(F::Value<&GLOW::m_rotation>(120));
    layout.AddField(SpriteSource(124));
    layout.AddField(F::Value<&GLOW::m_elementInnerAngle>(128));
    // Added ahead of the element arrays because Block sizes each of them by the count already in
    // the glow.
    layout.AddField(F::Value<&GLOW::m_elementCount>(132));
    layout.AddField(Array<float, &GLOW::m_elementOffsets>(136));
    layout.AddField(Array<float, &GLOW::m_elementSeconds>(140));
    layout.AddField(Array<float, &GLOW::m_elementSizes>(144));
    layout.AddField(Array<float, &GLOW::m_elementRotations>(148));
    layout.AddField(Array<uint8_t, &GLOW::m_elementFlags>(152));
    layout.AddField(Array<COLOR, &GLOW::m_elementOffColours>(156));
    layout.AddField(Array<COLOR, &GLOW::m_elementColours>(160));
    layout.AddField(F::Vector<&GLOW::m_elementSources, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(164));
    layout.AddField(UVQuads(176));
    layout.AddField(Shown(180));
    layout.AddField(F::Value<&GLOW::m_fadeLength>(184));
    layout.AddField(F::Value<&GLOW::m_flags>(188));
    layout.AddField(F::Value<&GLOW::m_distance>(192));
  }
};

void GLOW::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { GLOW_IMAGE::Build(layout); }

}  // namespace VYN::M3D
