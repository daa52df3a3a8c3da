#pragma once
// SPRITE_TABLE_ABC: turns particles into textured quads drawn with one shader
// in as few draws as it can. It draws either the live particles of its
// PARTICLE_SPRITE_ARRAY (owned), camera-facing or spanned by each particle's
// own axes, in one batch, or the PARTICLE_SPRITEs that the particle system
// links into its list, in batches of at most 95 quads.
//
// A quad is four vertices (top-left, top-right, bottom-right, bottom-left)
// of SPRITE_VERTEX, taking the texture corners 0, 1, 3 and 2 of the
// particle's corner set, and two triangles of indices 4k, 4k + 1, 4k + 3,
// 4k + 1, 4k + 2, 4k + 3 written once when the buffers are made.
//
// The fill operations write straight into a locked vertex buffer (or any
// memory of that layout) and never write more quads than they are given
// room for. The table keeps the list's links and count; it does not own the
// list's particles, the shader or the shape. Main thread only.

#include <cstdint>
#include <memory>

#include "KernelCore/Sources/Math/Point2D.h"

namespace VYN {
struct MATRIX;
}

namespace VYN::KCORE {

class PARTICLE_SHAPE_SPRITE_DATA;
class PARTICLE_SPRITE;
class PARTICLE_SPRITE_ARRAY;
class SHADER_ABC;

// One quad vertex (vertex format 1, 24 bytes).
struct SPRITE_VERTEX {
  float x, y, z;
  uint32_t colour;  // packed COLOR
  float u, v;
};
static_assert(sizeof(SPRITE_VERTEX) == 24);

class SPRITE_TABLE_ABC {
 public:
  // The largest capacity whose vertices the 16-bit indices reach.
  static constexpr int32_t MAX_CAPACITY = 16384;
  // The list batches: quads drawn per batch and vertices locked per batch.
  static constexpr int32_t LIST_BATCH_QUADS = 95;
  static constexpr int32_t LIST_LOCK_VERTICES = 384;

  // Out of line: the owned array's type is complete only there.
  SPRITE_TABLE_ABC();
  explicit SPRITE_TABLE_ABC(SHADER_ABC* shader);
  SPRITE_TABLE_ABC(const SPRITE_TABLE_ABC&) = delete;
  SPRITE_TABLE_ABC& operator=(const SPRITE_TABLE_ABC&) = delete;

  // ---- virtual operations, in slot order ----
  // Destroys the particle array.
  virtual ~SPRITE_TABLE_ABC();
  // Camera-facing quads of the array's live particles (nothing without any).
  virtual void DisplayArray() = 0;
  // Quads of the list's particles, in list order from the head.
  virtual void DisplayList() = 0;
  virtual void DisplayListVariant() = 0;
  // Quads of the array's particles spanned by their own axes (world space).
  virtual void DisplayArrayOriented() = 0;
  // Makes the buffers for the capacity (rotating: whether the particles
  // turn); the base makes none.
  virtual void CreateBuffers(bool rotating) {}
  virtual bool UsesPointSprites() const { return false; }

  // ---- the list ----
  // Pushes the particle at the head of the list.
  void AddSprite(PARTICLE_SPRITE* particle);
  // Unlinks the particle and clears its links; a particle that is not in
  // the list is left alone.
  void RemoveSprite(PARTICLE_SPRITE* particle);
  PARTICLE_SPRITE* GetHead() const { return m_head; }
  int32_t GetSpriteCount() const { return m_spriteCount; }

  // ---- fields ----
  // Camera-facing quads are built where this matrix maps the positions
  // (positions as they are when null). Not owned.
  const MATRIX* GetTransformation() const { return m_transformation; }
  void SetTransformation(const MATRIX* matrix) { m_transformation = matrix; }
  uint8_t GetKind() const { return m_kind; }
  void SetKind(uint8_t kind) { m_kind = kind; }
  SHADER_ABC* GetShader() const { return m_shader; }
  void SetShader(SHADER_ABC* shader) { m_shader = shader; }
  const PARTICLE_SHAPE_SPRITE_DATA* GetShape() const { return m_shape; }
  void SetShape(const PARTICLE_SHAPE_SPRITE_DATA* shape) { m_shape = shape; }
  // The number of quads the buffers hold (set before CreateBuffers).
  int32_t GetCapacity() const { return m_capacity; }
  void SetCapacity(int32_t capacity) { m_capacity = capacity; }
  PARTICLE_SPRITE_ARRAY* GetParticleArray() const { return m_array.get(); }
  // The table owns the array from then on (the previous one is destroyed).
  void SetParticleArray(PARTICLE_SPRITE_ARRAY* array);
  // Gives the array back to the caller, who owns it from then on; the
  // table keeps none.
  PARTICLE_SPRITE_ARRAY* DetachParticleArray() { return m_array.release(); }

  // ---- filling (into memory of SPRITE_VERTEX layout, stride bytes apart) ----
  // The camera-facing quads of the first min(quads, live count) particles of
  // the array, in the form that the array's rotation speed and the shape's
  // animation choose; the quads written.
  int32_t FillArray(uint8_t* vertices, int32_t stride, int32_t quads) const;
  // The quads of the first min(quads, live count) particles spanned by their
  // axes; the quads written.
  int32_t FillArrayOriented(uint8_t* vertices, int32_t stride, int32_t quads) const;
  // The quad of one list particle: stretched along a non-zero velocity, else
  // its width and height turned by its angle around its position.
  static void FillListQuad(uint8_t* vertices, int32_t stride, const PARTICLE_SPRITE& particle);
  // The six indices of every quad up to quads.
  static void FillIndices(uint16_t* indices, int32_t quads);

 protected:
  // The shape the array's particles are drawn with: the table's, else the
  // array's own.
  const PARTICLE_SHAPE_SPRITE_DATA* GetDrawShape() const;

  const MATRIX* m_transformation = nullptr;
  uint8_t m_kind = 0;
  SHADER_ABC* m_shader = nullptr;
  const PARTICLE_SHAPE_SPRITE_DATA* m_shape = nullptr;
  int32_t m_spriteCount = 0;
  int32_t m_capacity = 0;
  PARTICLE_SPRITE* m_head = nullptr;
  std::unique_ptr<PARTICLE_SPRITE_ARRAY> m_array;
};

}  // namespace VYN::KCORE
