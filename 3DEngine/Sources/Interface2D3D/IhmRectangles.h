#pragma once
// M3D::IHM_ELEMENT_RECT (class 2097, abstract): a 2D element laid out as an
// axis-aligned rectangle of four edges in percent of its frame, hit-tested
// strictly inside its edges in full-width pixels. M3D::IHM_ELEMENT_BITMAP
// (2056) shows a texture rectangle through a quad it owns, fed at every
// display with its rectangle, texture rectangle and priority (so the
// picture follows the quad's screen-point rule). Script methods 40 and 41
// (rectangle), 42 to 45 (bitmap). Main thread only.

#include <cstdint>

#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace M3D {

class IHM_ELEMENT_QUAD;

class IHM_ELEMENT_RECT : public IHM_ELEMENT_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2097;
  static constexpr uint32_t IMAGE_SIZE = 88;
  IHM_ELEMENT_RECT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  bool ContainsPoint(const VIEWPORT* viewport, int32_t x, int32_t y) override;
  void CallMethod(int32_t number, const void* arguments, void* result) override;

  void SetLeft(float v) { m_left = v; }
  void SetRight(float v) { m_right = v; }
  void SetTop(float v) { m_top = v; }
  void SetBottom(float v) { m_bottom = v; }
  float GetLeft() const { return m_left; }
  float GetRight() const { return m_right; }
  float GetTop() const { return m_top; }
  float GetBottom() const { return m_bottom; }
  void SetEdges(float left, float right, float top, float bottom) {
    m_left = left, m_right = right, m_top = top, m_bottom = bottom;
  }
  void GetEdges(float& left, float& right, float& top, float& bottom) const {
    left = m_left, right = m_right, top = m_top, bottom = m_bottom;
  }
  float GetLeftPixels(const VIEWPORT* viewport) const;
  float GetRightPixels(const VIEWPORT* viewport) const;
  float GetTopPixels(const VIEWPORT* viewport) const;
  float GetBottomPixels(const VIEWPORT* viewport) const;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  // The frame of the pixel conversions: the viewport passed, else the
  // anchor interface's, else none (the screen).
  const VIEWPORT* FrameOf(const VIEWPORT* viewport) const;
  float HorizontalPixels(float percent, const VIEWPORT* viewport) const;
  float VerticalPixels(float percent, const VIEWPORT* viewport) const;

  float m_left = 0.0f, m_right = 0.0f, m_top = 0.0f, m_bottom = 0.0f;

 private:
  friend struct IHM_ELEMENT_IMAGE;
};

class IHM_ELEMENT_BITMAP : public IHM_ELEMENT_RECT {
 public:
  static constexpr int32_t CLASS_ID = 2056;
  static constexpr uint32_t IMAGE_SIZE = 124;
  IHM_ELEMENT_BITMAP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~IHM_ELEMENT_BITMAP() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void Display(const VIEWPORT* viewport) override;
  void SetPriority(float priority) override;
  void CallMethod(int32_t number, const void* arguments, void* result) override;

  void SetMaterial(const COM_INSTANCE& material);
  COM_INSTANCE GetMaterialSlot() const;
  // Fractions of the texture.
  void SetTextureRect(float uLeft, float uRight, float vTop, float vBottom);
  const float (*GetTextureRect() const)[2] { return m_uvs; }
  void SetColor(COLOR colour);
  COLOR GetColor() const;
  void SetOwnsGeometry(bool on);
  void SetOwnsMaterial(bool on);
  IHM_ELEMENT_QUAD* GetQuad() const;
  const COM_INSTANCE& GetQuadReference() const { return m_quad; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct IHM_ELEMENT_IMAGE;
  COM_INSTANCE m_quad;
  float m_uvs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  // Set while the quad word holds the packed id read from an image.
  bool m_quadPacked = false;
};

}  // namespace M3D
}  // namespace VYN
