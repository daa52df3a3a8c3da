#pragma once
// M3D::VIEWPORT_LIST (class 2077): the screen's viewports in drawing order.
// Later viewports are drawn over earlier ones and picked first. The same
// viewport may appear more than once. Before the viewports are drawn, the
// screen that no visible viewport covers is cleared (colour 0, depth 1), as
// an empty list clears the whole screen. Script methods 16 to 19: append,
// remove, insert before, count.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
class RAY_CAST_PARAMETERS;
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
}  // namespace VYN

namespace VYN::M3D {

class VIEWPORT;

class VIEWPORT_LIST : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2077;
  static constexpr uint32_t IMAGE_SIZE = 36;
  using LIST = std::vector<COM_INSTANCE>;
  // What displays one viewport once it is current (the viewport's own
  // display installs itself here; nothing is drawn while none is).
  using VIEWPORT_DISPLAY = void (*)(VIEWPORT& viewport);

  VIEWPORT_LIST(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~VIEWPORT_LIST() override;
  VIEWPORT_LIST(const VIEWPORT_LIST&) = delete;
  VIEWPORT_LIST& operator=(const VIEWPORT_LIST&) = delete;
  VIEWPORT_LIST& Assign(const VIEWPORT_LIST& other);
  // The viewports read from an image become references.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  void Append(const COM_INSTANCE& viewport);
  // False, and nothing inserted, when before is absent.
  bool InsertBefore(const COM_INSTANCE& viewport, const COM_INSTANCE& before);
  bool Remove(const COM_INSTANCE& viewport);
  void Clear();
  int32_t GetCount() const { return m_count; }
  const LIST& GetViewports() const { return m_viewports; }
  LIST::const_reverse_iterator rbegin() const { return m_viewports.rbegin(); }
  LIST::const_reverse_iterator rend() const { return m_viewports.rend(); }

  // Each visible viewport in order becomes the display manager's current
  // viewport, is displayed, and the nodes' per-viewport flags are cleared
  // after it. An empty list clears colour, depth and stencil.
  void Display();
  // Only the front-most viewport with the point inside and a camera in a
  // zone is queried. False when none was.
  bool Pick(int32_t x, int32_t y, RAY_CAST_PARAMETERS& query);

  // Replaces how each viewport is drawn (tests); null gives back the
  // viewport's own PrepareDisplay and Display.
  static void SetViewportDisplay(VIEWPORT_DISPLAY display);
  void CallMethod(int32_t number, const void* arguments, void* result);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  LIST m_viewports;
  int32_t m_count = 0;
};

}  // namespace VYN::M3D
