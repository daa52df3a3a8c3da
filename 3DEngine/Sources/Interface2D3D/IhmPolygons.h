#pragma once
// The polygon elements: M3D::IHM_ELEMENT_POLY_ABC (class 2095, abstract)
// draws a small polygon of screen-space vertices with one material;
// M3D::IHM_ELEMENT_QUAD (2044) has four points, M3D::IHM_ELEMENT_TRIANGLE
// (2045) three. Points are percent of a frame (the screen, a viewport, or
// the viewport of the interface the element is anchored in); the
// screen-point rule turns them into pixels and, on screens that are not
// 4:3, places most elements in a centred 4:3 area, with content exceptions
// kept as a table (SCREEN_POINT_EXCEPTIONS). The base also spins, rotates
// and fades its element. Quads and triangles never take mouse hits.
//
// Display saves and puts back the alpha-test state, the cull mode and the
// fill mode (the fill mode only when the leave-solid byte is 0) and turns
// depth writing back on. Script methods 40 to 49 (base), 50 to 56 (quad)
// and 50 to 55 (triangle). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
namespace KCORE {
class GEOMETRY_ABC;
class IMAGE_LAYOUT;
}  // namespace KCORE
namespace M3D {

struct SCREEN_POINT {
  float x;
  float y;
  float z;
};

// One content exception of the screen-point rule. The rule looks at them
// only when the element's material has a named primary texture.
struct SCREEN_POINT_EXCEPTION {
  enum KIND : int32_t {
    // The point is (0, 0, 0) whatever else holds.
    HIDE,
    // With the area pair and mn, mx inside the ranges, and the name
    // containing none of the excluded names: narrow, offset x factor.
    AREA_RANGE,
    // With the area pair: narrow when mn lies inside the range, otherwise
    // narrow when the name contains the texture name (else unchanged).
    AREA_RANGE_OR_NAME,
    // The name contains the texture name: narrow.
    NAME_NARROW,
    // The name contains the texture name: into the 4:3 area whatever the
    // decision.
    NAME_FORCE,
  };
  KIND kind;
  const char* texture;  // the name part tested (HIDE, AREA_RANGE_OR_NAME, NAME_*)
  int32_t area1, area2, area1b, area2b;  // area pairs (the second pair -1 for none)
  float minLow, minHigh, maxLow, maxHigh;  // open ranges of mn and mx
  float offsetFactor;
  std::vector<std::string> excluded;
};

// The exceptions in force (this game's table by default); tests replace
// them.
std::vector<SCREEN_POINT_EXCEPTION>& ScreenPointExceptions();
std::vector<SCREEN_POINT_EXCEPTION> DefaultScreenPointExceptions();

// What the screen-point rule reads of an element and the screen.
struct SCREEN_POINT_INPUT {
  float screenWidth = 0.0f, screenHeight = 0.0f;
  // The frame's left, top, width and height in percent of the screen, or
  // null for none.
  const float* frame = nullptr;
  float px = 0.0f, py = 0.0f, depth = 0.0f;
  bool stretchToScreen = false;
  bool widePull = false;
  // Smallest and largest x of the element's first three points.
  float mn = 0.0f, mx = 0.0f;
  // The primary texture's cache name, or null.
  const char* texture = nullptr;
  int32_t area1 = 0, area2 = 0;
};
SCREEN_POINT ApplyScreenPointRule(const SCREEN_POINT_INPUT& in);

class IHM_ELEMENT_POLY_ABC : public IHM_ELEMENT_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2095;
  enum POLY_FLAG : uint32_t { BELOW_INTERFACES = 0x1, GEOMETRY_DIRTY = 0x2, OWNS_GEOMETRY = 0x4,
                              OWNS_MATERIAL = 0x8, QUAD_FLAG10 = 0x10 };

  // The stored image (quads; the triangle class is never loaded from one).
  static constexpr uint32_t IMAGE_SIZE = 152;

  IHM_ELEMENT_POLY_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~IHM_ELEMENT_POLY_ABC() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void Display(const VIEWPORT* viewport) override;
  bool ContainsPoint(const VIEWPORT*, int32_t, int32_t) override { return false; }
  void SetPriority(float priority) override {
    m_priority = priority;
    m_dirty = 1;
  }
  bool IsBelowInterfaces() override { return (m_polyFlags & BELOW_INTERFACES) != 0; }
  void CallMethod(int32_t number, const void* arguments, void* result) override;

  virtual void BuildVertices(const VIEWPORT* viewport) = 0;
  virtual void BuildCentredVertices(const float (*points)[2], float width, float height) = 0;
  virtual void SetVertexColors(const COLOR* colours);
  virtual void SetTexCoords(const float (*uvs)[2]);
  virtual int32_t GetPointCount() const = 0;
  virtual void EnsureGeometry() {}

  void SetPoints(const float (*points)[2]);
  const float* GetPointAddress(int32_t i) const { return m_points[i]; }
  void SetMaterial(const COM_INSTANCE& material) { m_material = material; }
  const COM_INSTANCE& GetMaterialSlot() const { return m_material; }
  COLOR GetVertexColor(int32_t i);
  void GetTexCoord(int32_t i, float* u, float* v);
  void SetBelowInterfaces(bool on) { SetPolyFlag(BELOW_INTERFACES, on); }
  // Points in percent of the whole screen on any aspect ratio, as with
  // stretch to screen but without the wide pull (the software cursor).
  void SetOnWholeScreen(bool on) {
    if (on != m_onWholeScreen) m_dirty = 1;
    m_onWholeScreen = on;
  }
  bool IsOnWholeScreen() const { return m_onWholeScreen; }
  void SetOwnsGeometry(bool on) { SetPolyFlag(OWNS_GEOMETRY, on); }
  void SetOwnsMaterial(bool on) { SetPolyFlag(OWNS_MATERIAL, on); }
  uint32_t GetPolyFlags() const { return m_polyFlags; }
  void SetPolyFlag(uint32_t bit, bool on) { m_polyFlags = on ? (m_polyFlags | bit) : (m_polyFlags & ~bit); }
  void SetSpin(float speed, const float centre[2]);
  float GetSpinSpeed() const { return m_spinSpeed; }
  const float* GetSpinCentreAddress() const { return m_spinCentre; }
  void Rotate(float angle, const float centre[2]);
  void StartFade(float duration, bool fadeIn);
  bool IsFading() const { return m_fadeLeft > 0.0f && m_fadeMode != 0; }
  int32_t GetFadeMode() const { return m_fadeMode; }
  void SetAnimating(uint8_t on) { m_animating = on; }
  uint8_t IsAnimating() const { return m_animating; }
  void SetFadeBaseAlpha(uint8_t alpha) { m_fadeBaseAlpha = alpha; }
  bool IsMaterialBlended() const;
  // The primary texture's cache name of the material, or null.
  const char* GetTextureName() const;
  SCREEN_POINT ComputeScreenPoint(const VIEWPORT* viewport, const float point[2], float depth) const;
  static SCREEN_POINT ToCentredPoint(const float point[2], float width, float height, float depth);
  // One animation step with the main clock's frame delta.
  void UpdateAnimation();
  // One animation step of f thirtieths of a second.
  void UpdateAnimationBy(float f);
  KCORE::GEOMETRY_ABC* GetGeometry() const { return m_geometry; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  // The vertices that repeat point i (one for an indexed quad, up to two
  // for the six-vertex form); their count.
  int32_t VerticesOfPoint(int32_t i, int32_t out[2]) const;

  KCORE::GEOMETRY_ABC* m_geometry = nullptr;
  KCORE::GEOMETRY_ABC* m_secondGeometry = nullptr;
  uint32_t m_polyFlags = BELOW_INTERFACES | OWNS_GEOMETRY | OWNS_MATERIAL;
  float m_points[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
  COM_INSTANCE m_material;
  float m_spinCentre[2] = {0, 0};
  float m_spinSpeed = 0.0f;
  int32_t m_fadeMode = 0;
  float m_fadeDuration = -1.0f;
  float m_fadeLeft = -1.0f;
  uint8_t m_animating = 0;
  uint8_t m_fadeBaseAlpha = 0;
  const VIEWPORT* m_lastViewport = nullptr;
  // Set while the material word holds the packed id read from an image.
  bool m_materialPacked = false;
  bool m_onWholeScreen = false;

 private:
  friend struct IHM_ELEMENT_IMAGE;
};

class IHM_ELEMENT_QUAD : public IHM_ELEMENT_POLY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2044;
  IHM_ELEMENT_QUAD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void BuildVertices(const VIEWPORT* viewport) override;
  void BuildCentredVertices(const float (*)[2], float, float) override {}
  int32_t GetPointCount() const override { return 4; }
  void EnsureGeometry() override;
  virtual void BuildClippedVertices(const VIEWPORT* viewport);
  void CallMethod(int32_t number, const void* arguments, void* result) override;

  static IHM_ELEMENT_QUAD* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

class IHM_ELEMENT_TRIANGLE : public IHM_ELEMENT_POLY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2045;
  IHM_ELEMENT_TRIANGLE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~IHM_ELEMENT_TRIANGLE() override;
  void BuildVertices(const VIEWPORT* viewport) override;
  void BuildCentredVertices(const float (*points)[2], float width, float height) override;
  void SetVertexColors(const COLOR* colours) override;
  void SetTexCoords(const float (*uvs)[2]) override;
  int32_t GetPointCount() const override { return 3; }
  void CallMethod(int32_t number, const void* arguments, void* result) override;
  KCORE::GEOMETRY_ABC* GetCentredGeometry() const { return m_secondGeometry; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

}  // namespace M3D
}  // namespace VYN
