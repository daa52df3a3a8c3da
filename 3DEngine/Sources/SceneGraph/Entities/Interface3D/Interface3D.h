#pragma once
// M3D::INTERFACE_3D (class 2089, entity kind 16): gives a set of 2D
// interface elements a place in the scene, a flat width x height rectangle
// centred on its node in the node's X-Y plane. It keeps its elements by
// descending priority (equal priorities in arrival order) and owns their
// membership: an element belongs to at most one 3D interface, whose owner
// field (kept by the element, reached through IHM_ELEMENTS) names it. The
// element leaves the 3D interface it belonged to when another takes it; its
// owner field is cleared when its 3D interface removes it or is destroyed.
// The elements are drawn by the 2D interface; this entity answers whether
// its rectangle is in view.
//
// Built at run time (no chunk); a databank image restores size, flag and
// elements (as packed ids, bound by InstanciateReferences) through its
// registered layout. Script methods 16 to 22; properties "_nSizeX" and
// "_nSizeY". Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Obb.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace M3D {

class INTERFACE_3D : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_INTERFACE_3D;
  static constexpr uint32_t IMAGE_SIZE = 208;
  static constexpr int32_t PROPERTY_COUNT = 2;
  enum PROPERTY { SIZE_X, SIZE_Y };
  static const char* const PROPERTY_NAMES[PROPERTY_COUNT];

  INTERFACE_3D(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Clears the owner of every element it holds, then releases them.
  ~INTERFACE_3D() override;
  INTERFACE_3D(const INTERFACE_3D&) = delete;
  INTERFACE_3D& operator=(const INTERFACE_3D&) = delete;

  // Elements read from an image become references owned by this entity.
  void InstanciateReferences(int32_t value) override;
  void Display(void*) override {}
  // False when disabled or without elements; otherwise the rectangle,
  // carried by the node's global matrix, meets the context's view volume.
  bool IsVisible(void* context) override;

  void SetWidth(float width);
  void SetHeight(float height);
  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  void SetEnabled(bool enabled) { m_disabled = enabled ? 0 : 1; }
  bool IsEnabled() const { return m_disabled == 0; }
  const KCORE::OBB& GetLocalBox() const { return m_box; }

  // Takes the element from the 3D interface it belonged to, becomes its
  // owner and lists it by priority.
  void AddElement(const COM_INSTANCE& element);
  // Null once the element is unlisted (its owner cleared when it was this
  // entity); the element itself when it was not listed.
  COM_INSTANCE RemoveElement(const COM_INSTANCE& element);
  int32_t GetElementCount() const { return static_cast<int32_t>(m_elements.size()); }
  const COM_INSTANCE& GetElement(int32_t i) const { return m_elements[static_cast<size_t>(i)]; }
  // Size, flag and the element list (the elements' owners are not changed).
  void Assign(const INTERFACE_3D& other);

  void CallMethod(int32_t number, const void* arguments, void* result);
  float GetProperty(int32_t property) const;
  void SetProperty(int32_t property, float value);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct INTERFACE_3D_IMAGE;
  void UpdateBox();
  void ReleaseElements();

  uint8_t m_disabled = 0;
  float m_width = 100.0f;
  float m_height = 100.0f;
  KCORE::OBB m_box;
  std::vector<COM_INSTANCE> m_elements;
  // False while the elements hold the packed ids of an image.
  bool m_elementsBound = true;
};

}  // namespace M3D
}  // namespace VYN
