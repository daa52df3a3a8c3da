#pragma once
// M3D::MATERIAL_ABC (class 2100): the base of the material kinds. A material
// embeds one shader of its kind and copies its settings into it
// (UpdateShader). During a frame the entities append (node, primitive) pairs
// to its primitive list; the zone being rendered then calls SubmitPrimitives
// once, which draws them at once, defers them to the zone's transparent lists
// (depth-sorted or not) or to its glow list, and empties the list (its
// storage is kept from frame to frame). It also reads the common block that
// the chunks of the kinds other than the standard material begin with
// (layouts A to G). Script methods 16 and 17: double-sided. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Display/HdrObject.h"
#include "3DEngine/Sources/Display/TransparentObject.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
class COM_INSTANCE;
struct COLOR;
struct COLOR_FLOAT;
struct MATRIX;
namespace KSERV {
class ARGUMENT_READER;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
class SHADER_ABC;
class TEXTURE_DX;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}

namespace M3D {

class NODE;

// The lists of the zone being rendered that the materials fill (a glow
// entry's flag is shader bit 0x20 of the material's shader).
class MATERIAL_DISPLAY_LISTS {
 public:
  virtual void AddGlowObject(const HDR_OBJECT& object) = 0;
  // Appended at the end of the depth-sorted list.
  virtual void AddSortedTransparent(const TRANSPARENT_OBJECT& object) = 0;
  virtual void AddUnsortedTransparent(const TRANSPARENT_OBJECT& object) = 0;

 protected:
  ~MATERIAL_DISPLAY_LISTS() = default;
};

// The display parameters a zone hands to the materials it submits.
struct DISPLAY_PARAMETERS {
  MATERIAL_DISPLAY_LISTS* lists = nullptr;
  // The node whose entity draws (set before each primitive).
  NODE* currentNode = nullptr;
  bool doubleSided = false;
};

class MATERIAL_ABC : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 2100;
  // Material flag bits.
  static constexpr uint16_t FLAG_STATIC_LIT = 0x1;
  static constexpr uint16_t FLAG_DYNAMIC_LIT = 0x2;
  static constexpr uint16_t FLAG_GLOW = 0x4;
  static constexpr uint16_t FLAG_DEPTH_SORTED = 0x8;
  static constexpr uint16_t FLAG_BLENDED = 0x10;
  static constexpr uint16_t FLAG_OWN_ALPHA_REFERENCE = 0x40;
  // The current viewport's flag that sends glow materials to the glow list.
  static constexpr uint32_t VIEWPORT_GLOW = 0x1000;
  // Engine comparison index GREATEREQUAL.
  static constexpr int32_t ALPHA_GREATER_EQUAL = 5;

  struct PRIMITIVE {
    NODE* node;
    int32_t index;
  };

  // The common block's layouts.
  enum COMMON_LAYOUT : int32_t { LAYOUT_A, LAYOUT_B, LAYOUT_C, LAYOUT_D, LAYOUT_E, LAYOUT_F, LAYOUT_G };

  MATERIAL_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MATERIAL_ABC() override;
  MATERIAL_ABC(const MATERIAL_ABC&) = delete;
  MATERIAL_ABC& operator=(const MATERIAL_ABC&) = delete;

  // ---- virtual operations ----
  // The kinds resolve their references first, then call this: the
  // container's references, shader bit 0x100 from the glow flag, and, for
  // the handle's own instance, UpdateShader(platform == 1).
  void InstanciateReferences(int32_t platform) override;
  // The kinds null their references first, then call this: a copy chained
  // behind this instance rebinds, the container releases, the primitive
  // storage is freed.
  void ReleaseReferences() override;
  virtual void Refresh() { UpdateShader(true); }
  virtual const KCORE::SHADER_ABC* GetShaderConst() const = 0;
  virtual KCORE::SHADER_ABC* GetShader() = 0;
  virtual void UpdateShader(bool prepareTextures) = 0;
  virtual bool IsAlphaTested() = 0;
  virtual void SetTextureMatrix(const MATRIX& matrix) = 0;
  virtual void EnableTextureMatrix(bool on) = 0;

  // ---- primitives ----
  void AddPrimitive(NODE* node, int32_t index) { m_primitives.push_back({node, index}); }
  int32_t GetPrimitiveCount() const { return static_cast<int32_t>(m_primitives.size()); }
  size_t GetPrimitiveCapacity() const { return m_primitives.capacity(); }
  void SubmitPrimitives(DISPLAY_PARAMETERS& parameters);

  // ---- flags ----
  uint16_t GetMaterialFlags() const { return m_flags; }
  void SetMaterialFlag(uint16_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
  bool IsGlow() const { return (m_flags & FLAG_GLOW) != 0; }
  // Glow also sets or clears shader bit 0x100.
  void SetGlow(bool on);
  bool IsDepthSorted() const { return (m_flags & FLAG_DEPTH_SORTED) != 0; }
  void SetDepthSorted(bool on) { SetMaterialFlag(FLAG_DEPTH_SORTED, on); }
  bool HasOwnAlphaReference() const { return (m_flags & FLAG_OWN_ALPHA_REFERENCE) != 0; }
  void SetOwnAlphaReference(bool on) { SetMaterialFlag(FLAG_OWN_ALPHA_REFERENCE, on); }
  uint8_t GetAlphaReference() const { return m_alphaReference; }
  void SetAlphaReference(uint8_t reference) { m_alphaReference = reference; }
  // Shader bits through GetShader.
  void SetShaderBit(uint32_t bit, bool on);
  bool GetShaderBit(uint32_t bit) const;
  void SetShaderParameter(float value);
  bool IsDoubleSided() const { return GetShaderBit(0x1); }
  void SetDoubleSided(bool on) { SetShaderBit(0x1, on); }

  // Reads the common block in the layout; false (nothing changed, logged)
  // when the stream holds fewer bytes than the layout needs.
  bool ReadCommonBlock(KCORE::IO_STREAM& stream, COMMON_LAYOUT layout);
  static uint32_t GetCommonBlockSize(COMMON_LAYOUT layout);

  // ---- shared by the kinds ----
  // A texture reference read from a chunk: a reference to an object of
  // another class than a texture becomes null (logged once).
  static void ReadTextureReference(KCORE::IO_STREAM& stream, COM_INSTANCE& reference);
  // Makes the reference null when it refers to something other than a
  // texture (logged once); true when it is left set.
  static bool KeepTextureReference(COM_INSTANCE& reference);
  // The texture a script gives a reference slot, read from its arguments:
  // a texture or none is taken (true); any other object is refused, warned
  // naming the script, and false tells the slot to keep what it holds.
  static bool ReadTextureArgument(KSERV::ARGUMENT_READER& reader, COM_INSTANCE& texture);
  // The device texture of a texture reference, loaded when needed; null for
  // a null reference or an object that is not a texture. With prepare, its
  // surface is prepared with all mip levels, or, with reducible, one level
  // smaller when the texture carries the reduced-size mark, HD textures are
  // off and the display manager's texture quality is not 0.
  static KCORE::TEXTURE_DX* TextureOf(const COM_INSTANCE& reference, bool prepare, bool reducible = false);
  // The display manager's options that gate the extra maps: the second-map
  // option (its detail-map setting, on without a display manager), the
  // third-map option (its environmental bump-map setting) and the detail
  // option (its lighting quality, read as on or off; off without one).
  static bool IsSecondMapOn();
  static bool IsThirdMapOn();
  static bool IsDetailOn();
  // Diffuse-style colour setters take the bytes of a COLOR times 1/255; the
  // getters pack with COLOR::SetFromColorFloat.
  static COLOR_FLOAT ColorFromBytes(COLOR colour);
  static uint32_t PackColor(const COLOR_FLOAT& colour);
  // The colour packed, its alpha byte replaced by alpha (0 to 255, clamped
  // before it is truncated: 256 would otherwise wrap to 0), unpacked again.
  static COLOR_FLOAT WithAlphaByte(const COLOR_FLOAT& colour, float alpha);
  // Whether the texture of the reference has one-bit alpha.
  static bool HasOneBitAlpha(const COM_INSTANCE& reference);
  // The bytes left in the stream (0 when it does not know its size).
  static uint32_t BytesLeft(KCORE::IO_STREAM& stream);

  // Script methods 16 (bool: double-sided) and 17 (bool result).
  void CallMethod(int32_t number, const void* arguments, void* result);

  // The base part of a stored image: the container, then the primitive
  // list (stored empty), the flag word at 64 and the alpha reference at 66.
  static constexpr uint32_t IMAGE_PRIMITIVES_OFFSET = 52;
  static constexpr uint32_t IMAGE_FLAGS_OFFSET = 64;
  static constexpr uint32_t IMAGE_ALPHA_REFERENCE_OFFSET = 66;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetDescriptor();

 private:
  std::vector<PRIMITIVE> m_primitives;
  uint16_t m_flags = 0;
  uint8_t m_alphaReference = 128;
};

}  // namespace M3D
}  // namespace VYN
