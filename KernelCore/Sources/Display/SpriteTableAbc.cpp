/*
 * Builds the vertices and indices of textured particle quads and keeps a doubly linked list of
 * sprites threaded through the particles themselves. The two array fillers take their shape from
 * GetDrawShape, evaluate size, colour and corners into a SPRITE_LOOK, derive two half-axes per
 * particle and write four vertices around its position. List particles carry their own colour,
 * size and corners, so FillListQuad needs neither the array nor a shape. All fillers emit vertices
 * in the same order round the quad, which is what lets the fixed pattern of FillIndices serve any
 * of them.
 */
#include "KernelCore/Sources/Display/SpriteTableAbc.h"

#include <algorithm>
#include <cmath>

#include "KernelCore/Sources/Display/Particle.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {

namespace {

// The whole texture, for particles without a corner set.
constexpr POINT2D kWholeTexture[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};

// Writes 24 bytes whatever the stride, so a stride must be at least that; the extra bytes of a
// larger one stay untouched.
inline void PutSpriteVertex(uint8_t* at, const VECTOR& p, uint32_t colour, const POINT2D& uv) {
  auto* v = reinterpret_cast<SPRITE_VERTEX*>(at);
  v->x = p.x;
  v->y = p.y;
  v->z = p.z;
  v->colour = colour;
  v->u = uv.x;
  v->v = uv.y;
}

// The quad centre - r + u, centre + r + u, centre + r - u, centre - r - u with
// the texture corners 0, 1, 3 and 2.
inline void PutSpriteQuad(uint8_t* at, int32_t stride, const VECTOR& centre, const VECTOR& r, const VECTOR& u,
                          uint32_t colour, const POINT2D* corners) {
  PutSpriteVertex(at, centre - r + u, colour, corners[0]);
  PutSpriteVertex(at + stride, centre + r + u, colour, corners[1]);
  // The corner set runs row by row, as kWholeTexture shows, while the vertices go round the quad;
  // hence corner 3 (1, 1) comes before corner 2 (0, 1).
  PutSpriteVertex(at + 2 * stride, centre + r - u, colour, corners[3]);
  PutSpriteVertex(at + 3 * stride, centre - r - u, colour, corners[2]);
}

// The appearance of a particle at its remaining life.
struct SPRITE_LOOK {
  VECTOR size{1.0f, 1.0f, 1.0f};
  COLOR colour{0xFFFFFFFFu};
  POINT2D corners[4] = {};

  // Everything is taken at the same remaining life, so size, colour and texture corners stay in
  // step.
  void Evaluate(const PARTICLE_SHAPE_SPRITE_DATA& shape, float remainingLife) {
    shape.EvaluateSize(remainingLife, size);
    shape.EvaluateColour(0, remainingLife, colour);
    shape.EvaluateCorners(remainingLife, corners);
  }
};

}  // namespace

SPRITE_TABLE_ABC::SPRITE_TABLE_ABC() = default;

SPRITE_TABLE_ABC::SPRITE_TABLE_ABC(SHADER_ABC* shader) : m_shader(shader) {}

SPRITE_TABLE_ABC::~SPRITE_TABLE_ABC() = default;

// The previous array is deleted here, so pointers obtained earlier from GetParticleArray must not
// be used afterwards. Passing the array already held would delete it as well; detach it first.
void SPRITE_TABLE_ABC::SetParticleArray(PARTICLE_SPRITE_ARRAY* array) { m_array.reset(array); }

const PARTICLE_SHAPE_SPRITE_DATA* SPRITE_TABLE_ABC::GetDrawShape() const {
  if (m_shape != nullptr) return m_shape;
  return m_array != nullptr ? m_array->GetShape() : nullptr;
}

// ---------------------------------------------------------------- the list

void SPRITE_TABLE_ABC::AddSprite(PARTICLE_SPRITE* particle) {
  // The particle must not be linked anywhere on entry, because its old links are overwritten
  // without mending its neighbours.
  if (particle == nullptr) return;
  particle->SetLinks(nullptr, m_head);
  // The old head keeps its next link and only gains a previous one.
  if (m_head != nullptr) m_head->SetLinks(particle, m_head->GetNext());
  m_head = particle;
  ++m_spriteCount;
}

void SPRITE_TABLE_ABC::RemoveSprite(PARTICLE_SPRITE* particle) {
  if (particle == nullptr) return;
  PARTICLE* previous = particle->GetPrevious();
  PARTICLE* next = particle->GetNext();
  if (previous == nullptr && particle != m_head) return;  // not in this list
  if (previous != nullptr)
    previous->SetLinks(previous->GetPrevious(), next);
  else
    m_head = static_cast<PARTICLE_SPRITE*>(next);
  if (next != nullptr) next->SetLinks(previous, next->GetNext());
  // Cleared links make a second removal harmless: without a previous link and no longer the head,
  // the particle fails the membership test above.
  particle->SetLinks(nullptr, nullptr);
  --m_spriteCount;
}

// ---------------------------------------------------------------- filling

void SPRITE_TABLE_ABC::FillIndices(uint16_t* indices, int32_t quads) {
  for (int32_t k = 0; k < quads; ++k) {
    // The last quad of MAX_CAPACITY, k = 16383, starts at 65532 and ends at 65535, the largest
    // 16-bit index. Quad 1 gives 4, 5, 7 and 5, 6, 7.
    const auto first = static_cast<uint16_t>(4 * k);
    uint16_t* at = indices + 6 * k;
    at[0] = first;
    at[1] = static_cast<uint16_t>(first + 1);
    at[2] = static_cast<uint16_t>(first + 3);
    at[3] = static_cast<uint16_t>(first + 1);
    at[4] = static_cast<uint16_t>(first + 2);
    at[5] = static_cast<uint16_t>(first + 3);
  }
}

int32_t SPRITE_TABLE_ABC::FillArray(uint8_t* vertices, int32_t stride, int32_t quads) const {
  const PARTICLE_SHAPE_SPRITE_DATA* shape = GetDrawShape();
  if (vertices == nullptr || m_array == nullptr || shape == nullptr) return 0;
  const int32_t count = std::min(quads, m_array->GetCount());
  // Also protects the reads of element 0 below, which happen before the loop.
  if (count <= 0) return 0;
  const float* x = m_array->GetPositionsX();
  const float* y = m_array->GetPositionsY();
  const float* z = m_array->GetPositionsZ();
  const float* angles = m_array->GetAngles();
  const float* lives = m_array->GetRemainingLives();
  // Turning particles each have their angle; otherwise particle 0's serves
  // all. An animated shape is evaluated per particle, another once.
  const bool turning = m_array->GetRotationSpeed() != 0.0f;
  const bool animated = shape->IsAnimated();
  float cosine = std::cos(angles[0]);
  float sine = std::sin(angles[0]);
  SPRITE_LOOK look;
  look.Evaluate(*shape, lives[0]);
  for (int32_t i = 0; i < count; ++i) {
    if (animated) look.Evaluate(*shape, lives[i]);
    if (turning) {
      cosine = std::cos(angles[i]);
      sine = std::sin(angles[i]);
    }
    VECTOR centre(x[i], y[i], z[i]);
    // Only the centre is transformed; the half-axes are added afterwards, so the quad stays
    // parallel to the xy plane of the space the matrix maps into.
    if (m_transformation != nullptr) m_transformation->TransformPointInPlace(centre);
    // Sizes are half extents. With size (2, 1) and angle 0, r is (2, 0, 0) and u is (0, 1, 0),
    // giving a quad 4 wide and 2 high.
    const VECTOR r(look.size.x * cosine, look.size.x * sine, 0.0f);
    const VECTOR u(-look.size.y * sine, look.size.y * cosine, 0.0f);
    // The offset is widened before the multiplication by the stride. With a stride of 24, particle
    // 3 starts at byte 4 * 3 * 24 = 288.
    PutSpriteQuad(vertices + static_cast<ptrdiff_t>(4 * i) * stride, stride, centre, r, u, look.colour.value,
                  look.corners);
  }
  return count;
}

// Unlike FillArray, this ignores m_transformation, evaluates the look for every particle even when
// the shape is not animated, and applies no angle at all when the array has no rotation speed.
int32_t SPRITE_TABLE_ABC::FillArrayOriented(uint8_t* vertices, int32_t stride, int32_t quads) const {
  const PARTICLE_SHAPE_SPRITE_DATA* shape = GetDrawShape();
  if (vertices == nullptr || m_array == nullptr || shape == nullptr) return 0;
  const int32_t count = std::min(quads, m_array->GetCount());
  if (count <= 0) return 0;
  // Particles without axes of their own take the shape's.
  const auto axesOf = [&](int32_t i, VECTOR& right, VECTOR& up) {
    if (!m_array->GetAxes(i, right, up)) {
      right = shape->GetDefaultRight();
      up = shape->GetDefaultUp();
    }
  };
  const bool turning = m_array->GetRotationSpeed() != 0.0f;
  VECTOR normal(0.0f, 0.0f, 1.0f);
  // One normal, from particle 0's axes, is the turning axis for the whole batch.
  if (turning) {
    VECTOR right, up;
    axesOf(0, right, up);
    normal.Cross(right, up);
    normal.Normalize(1.0f);
  }
  const float* angles = m_array->GetAngles();
  const float* lives = m_array->GetRemainingLives();
  SPRITE_LOOK look;
  for (int32_t i = 0; i < count; ++i) {
    look.Evaluate(*shape, lives[i]);
    VECTOR right, up;
    axesOf(i, right, up);
    VECTOR r = right * look.size.x;
    VECTOR u = up * look.size.y;
    if (turning) {
      QUATERNION turn;
      turn.SetAxisAngle(normal, angles[i]);
      MATRIX rotation = MATRIX::IDENTITY;
      rotation.SetRotation(turn);
      rotation.TransformVectorInPlace(r);
      rotation.TransformVectorInPlace(u);
    }
    PutSpriteQuad(vertices + static_cast<ptrdiff_t>(4 * i) * stride, stride, m_array->GetPosition(i), r, u,
                  look.colour.value, look.corners);
  }
  return count;
}

void SPRITE_TABLE_ABC::FillListQuad(uint8_t* vertices, int32_t stride, const PARTICLE_SPRITE& particle) {
  const POINT2D* corners = particle.GetCorners() != nullptr ? particle.GetCorners() : kWholeTexture;
  const uint32_t colour = particle.colour.value;
  const VECTOR& p = particle.position;
  const VECTOR& o = particle.velocity;
  // A moving particle's angle, width and height are not used: the velocity itself gives the half
  // extents, x across and y with z upward. At the origin with velocity (2, 1, 0) the first vertex
  // is (-2, 1, 0) and the third (2, -1, 0).
  if (o.x != 0.0f || o.y != 0.0f || o.z != 0.0f) {
    // Stretched along the velocity, in world axes.
    PutSpriteVertex(vertices, VECTOR(p.x - o.x, p.y + o.y, p.z + o.z), colour, corners[0]);
    PutSpriteVertex(vertices + stride, VECTOR(p.x + o.x, p.y + o.y, p.z + o.z), colour, corners[1]);
    PutSpriteVertex(vertices + 2 * stride, VECTOR(p.x + o.x, p.y - o.y, p.z - o.z), colour, corners[3]);
    PutSpriteVertex(vertices + 3 * stride, VECTOR(p.x - o.x, p.y - o.y, p.z - o.z), colour, corners[2]);
    return;
  }
  const float cosine = std::cos(particle.angle);
  const float sine = std::sin(particle.angle);
  const float w = particle.GetWidth();
  const float h = particle.GetHeight();
  // Width and height are half extents too, turned in the xy plane as in FillArray.
  PutSpriteQuad(vertices, stride, p, VECTOR(w * cosine, w * sine, 0.0f), VECTOR(-h * sine, h * cosine, 0.0f), colour,
                corners);
}

}  // namespace VYN::KCORE
