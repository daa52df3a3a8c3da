#pragma once
// SHADER_ABC: the base of the surface shaders. A geometry's material owns
// one; the render context makes it current (SetShader calls ApplyMaterial)
// and hands every draw record of the geometry to its Render, which draws
// through the context's renderer of the shader's kind. The base draws
// nothing. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN {
class RENDER_CONTEXT;
struct DRAW_RECORD;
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
  // Flag word bits.
  static constexpr uint32_t FLAG_TWO_SIDED = 0x1;
  static constexpr uint32_t FLAG_SHADOWING = 0x2;
  static constexpr uint32_t FLAG_TRANSPARENT = 0x4;
  static constexpr uint32_t FLAG_KEEP_FOG = 0x8;
  static constexpr uint32_t FLAG_TEXTURE_MATRIX = 0x10;
  static constexpr uint32_t FLAG_BUMP_ENVIRONMENT = 0x40;
  static constexpr uint32_t FLAG_BUMP_ROTATES = 0x80;
  static constexpr uint32_t FLAG_WRITE_ALPHA = 0x100;

  SHADER_ABC() = default;
  ~SHADER_ABC() override;
  SHADER_ABC(const SHADER_ABC&) = delete;
  SHADER_ABC& operator=(const SHADER_ABC&) = delete;

  // Draws the record through the context; the base draws nothing (false).
  virtual bool Render(DRAW_RECORD* record, RENDER_CONTEXT* context) { return false; }
  virtual int32_t GetKind() const = 0;
  // True for the lit kinds (old, pre-lit, dynamic-lit).
  virtual bool IsLitKind() const { return false; }
  // Applies the shader's states; called when it becomes current.
  virtual void ApplyMaterial(RENDER_CONTEXT* context) {}
  // The replacement cache name of the primary texture, null when none.
  virtual const char* GetTextureCacheName() const { return nullptr; }

  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool IsTwoSided() const { return (m_flags & FLAG_TWO_SIDED) != 0; }
  float GetBaseFogFactor() const { return m_baseFogFactor; }
  void SetBaseFogFactor(float factor) { m_baseFogFactor = factor; }
  const MATRIX& GetTextureMatrix() const { return m_textureMatrix; }
  void SetTextureMatrix(const MATRIX& matrix) { m_textureMatrix = matrix; }
  // The font of a shader used for text (not owned).
  TEXTURE_DX* GetFontTexture() const { return m_fontTexture; }
  void SetFontTexture(TEXTURE_DX* texture) { m_fontTexture = texture; }

 private:
  uint32_t m_flags = 0;
  float m_baseFogFactor = 0.0f;
  MATRIX m_textureMatrix = MATRIX::IDENTITY;
  TEXTURE_DX* m_fontTexture = nullptr;
};

}  // namespace VYN::KCORE
