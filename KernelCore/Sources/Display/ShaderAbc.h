#pragma once
// SHADER_ABC: the base of the surface shaders. A material owns exactly one,
// embedded in it, of the kind that matches the material, and copies its
// settings into it; a shader has no id and no stream form of its own. The
// render context makes a shader current (SetShader calls ApplyMaterial once,
// skipping it while the shader stays current) and hands every draw record of
// the geometry to its Render, which forwards to the context's draw entry of
// the shader's kind. The kinds live in OldShader.h and ShaderKinds.h.
//
// A new shader of any kind has an identity texture matrix, the flag word
// 0x28, a fog intensity of 1.0 and an empty name. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/VirtualObject.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class RENDER_CONTEXT;
struct DRAW_RECORD;
struct MATERIAL_COLORS;
}  // namespace VYN

namespace VYN::KCORE {

class TEXTURE_DX;

class SHADER_ABC : public VIRTUAL_OBJECT {
 public:
  enum KIND : int32_t {
    KIND_OLD = 0,
    KIND_PRELIT = 1,
    KIND_DYNAMIC_LIT = 2,
    KIND_MICROSCOPIC = 3,
    KIND_CARTOON = 4,
    KIND_COLOR_PER_VERTEX = 5,
  };
  // Flag word bits (the kinds keep flag words of their own besides).
  static constexpr uint32_t FLAG_TWO_SIDED = 0x1;
  // The geometry casts shadow volumes.
  static constexpr uint32_t FLAG_SHADOWING = 0x2;
  // The owning material is blended: its references are drawn with the
  // transparent surfaces.
  static constexpr uint32_t FLAG_TRANSPARENT = 0x4;
  // Fog stays on while drawing, its start moved by the fog intensity; when
  // clear the prelit draw switches fog off for the draw.
  static constexpr uint32_t FLAG_KEEP_FOG = 0x8;
  // Texture stage 0 transforms its coordinates by the texture matrix.
  static constexpr uint32_t FLAG_TEXTURE_MATRIX = 0x10;
  // Set at construction; no draw entry reads it.
  static constexpr uint32_t FLAG_CONSTRUCTED = 0x20;
  // Prelit bump mapping: the bump texture is an environment bump map,
  // turning over time with FLAG_BUMP_ROTATES.
  static constexpr uint32_t FLAG_BUMP_ENVIRONMENT = 0x40;
  static constexpr uint32_t FLAG_BUMP_ROTATES = 0x80;
  static constexpr uint32_t FLAG_WRITE_ALPHA = 0x100;
  static constexpr uint32_t DEFAULT_FLAGS = FLAG_KEEP_FOG | FLAG_CONSTRUCTED;

  SHADER_ABC() = default;
  ~SHADER_ABC() override;
  SHADER_ABC(const SHADER_ABC&) = delete;
  SHADER_ABC& operator=(const SHADER_ABC&) = delete;

  // ---- virtual operations, in slot order ----
  // Draws the record through the context's draw entry of the kind; false
  // when nothing was drawn (no context, or the entry drew nothing).
  virtual bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) = 0;
  virtual int32_t GetKind() const = 0;
  // True for the old, prelit and dynamic-lit kinds.
  virtual bool IsLit() const { return false; }
  // Called when the shader becomes current: the kinds with material colours
  // hand them to RENDER_CONTEXT::SetMaterial; the base restores the
  // context's default material.
  virtual void ApplyMaterial(RENDER_CONTEXT* context);
  // The replacement cache name of the primary texture's pixels (the member
  // of the texture's attached record that follows its header); null for the
  // kinds without one, without a primary texture or without a record.
  virtual const char* GetTextureRecord() const { return nullptr; }
  // Whether the surface blends with what lies behind it; the cartoon and
  // microscopic kinds (and the base) answer false.
  virtual bool IsBlended() const { return false; }
  // The kind of the engine's shader class the object is of, as its class
  // sets it (-1 for a shader of no such class): the class test of the draw
  // paths, where GetKind may answer a kind the object's class is not.
  int32_t GetClassKind() const { return m_classKind; }

  // ---- fields ----
  const MATRIX& GetTextureMatrix() const { return m_textureMatrix; }
  void SetTextureMatrix(const MATRIX& matrix) { m_textureMatrix = matrix; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool IsTwoSided() const { return (m_flags & FLAG_TWO_SIDED) != 0; }
  // With FLAG_KEEP_FOG the prelit draw starts fog at s + (e - s) x (1 -
  // intensity): 1 leaves the fog as it is, 0 pushes its start to its end.
  float GetFogIntensity() const { return m_fogIntensity; }
  void SetFogIntensity(float intensity) { m_fogIntensity = intensity; }
  const VYN_STRING& GetName() const { return m_name; }
  VYN_STRING& GetName() { return m_name; }
  // The font of a shader used for text (not owned); not part of the stored
  // image.
  TEXTURE_DX* GetFontTexture() const { return m_fontTexture; }
  void SetFontTexture(TEXTURE_DX* texture) { m_fontTexture = texture; }

  // The bytes of the base part of a stored shader image: the virtual-table
  // word, the texture matrix at 16, the flag word at 80, the fog intensity
  // at 84 and the name at 88 (a 32-bit build's layout, 16-byte aligned).
  static constexpr uint32_t IMAGE_MATRIX_OFFSET = 16;
  static constexpr uint32_t IMAGE_FLAGS_OFFSET = 80;
  static constexpr uint32_t IMAGE_FOG_OFFSET = 84;
  static constexpr uint32_t IMAGE_NAME_OFFSET = 88;
  static constexpr uint32_t IMAGE_BASE_END = 100;
  // The registry key of a kind's layout (render data family): this + kind.
  static constexpr int32_t IMAGE_KEY_BASE = 0x5300;

 protected:
  // RENDER_CONTEXT::SetMaterial with the colours; withoutEmissive sends them
  // with a black emissive colour and restores the shader's afterwards.
  static void ApplyColors(RENDER_CONTEXT* context, MATERIAL_COLORS& colors, bool withoutEmissive);
  // The replacement cache name kept in the texture's attached record; null
  // without texture or record.
  static const char* TextureRecordOf(const TEXTURE_DX* texture);
  // The engine's shader classes give their kind.
  explicit SHADER_ABC(int32_t classKind) : m_classKind(classKind) {}

 private:
  friend struct SHADER_IMAGE_ACCESS;

  MATRIX m_textureMatrix = MATRIX::IDENTITY;
  uint32_t m_flags = DEFAULT_FLAGS;
  float m_fogIntensity = 1.0f;
  VYN_STRING m_name;
  TEXTURE_DX* m_fontTexture = nullptr;
  int32_t m_classKind = -1;
};

}  // namespace VYN::KCORE
