#pragma once
// What the 3D engine's display lists and viewports reach of the 2D
// elements (M3D::IHM_ELEMENTS), filled by the 2D interface: priorities,
// the below-interfaces answer, persistence, the dirty mark, drawing, the
// 3D owner, and the viewports' text elements. Installed with the engine's
// module at program start.

#include "3DEngine/Sources/M3D/EngineLinks.h"

namespace VYN::M3D {

class IHM_ELEMENTS_2D final : public IHM_ELEMENTS {
 public:
  float GetPriority(const COM_INSTANCE& element) override;
  bool CanGoUnderInterfaces(const COM_INSTANCE& element) override;
  bool IsPersistent(const COM_INSTANCE& element) override;
  void SetDirty(const COM_INSTANCE& element, bool dirty) override;
  void Display(const COM_INSTANCE& element, int32_t pass) override;
  void CreateTextElement(COM_INSTANCE* out) override;
  void PrepareViewportText(const COM_INSTANCE& text) override;
  INTERFACE_3D* GetOwner3D(const COM_INSTANCE& element) override;
  void SetOwner3D(const COM_INSTANCE& element, INTERFACE_3D* owner) override;
  void CreateScreenQuad(COM_INSTANCE* texture, COM_INSTANCE* material, COM_INSTANCE* quad) override;
  void SetScreenQuadTexture(const COM_INSTANCE& texture, KCORE::TEXTURE_DX* image) override;
  void SetScreenQuadMaterial(const COM_INSTANCE& material, const COM_INSTANCE& texture, int32_t blend) override;
  void ShowScreenQuad(const COM_INSTANCE& quad, const uint32_t colours[4], const float points[4][2]) override;
  void PlaceScreenQuadOnWholeScreen(const COM_INSTANCE& quad) override;

  // The program's filler.
  static IHM_ELEMENTS_2D& Instance();
};

}  // namespace VYN::M3D
