#pragma once
// DISPLAY (class id 4003, singleton, global variable "DISPLAY"): which script
// viewport list the screen shows, and at most one running animated change
// from one list to another (VIEWPORT_LIST_ANIM, owned). Setting a list hands
// its engine viewport list to the display manager (an unset list clears the
// display manager's). It also keeps the viewport texture that new script
// viewports copy, and the character template and height offset that
// characters read. The script manager creates it at start-up, updates it
// once per frame and deletes it in ClearAll, stopping and deleting the
// running animation first.
//
// Script methods 7 to 14; the attribute "_ViewportList" reads through 8 and
// writes through 7. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCOM {
class SINGLETON_DESCRIPTOR;
}
namespace SINT {

class VIEWPORT_LIST_ANIM;

class DISPLAY {
 public:
  static constexpr int32_t CLASS_ID = 4003;
  static constexpr int32_t SCRIPT_VIEWPORT_LIST_CLASS_ID = 4015;
  // The script viewport list's method answering its engine viewport list.
  static constexpr int32_t GET_ENGINE_VIEWPORT_LIST_METHOD = 20;

  enum METHOD : int32_t {
    METHOD_SET_VIEWPORT_LIST = 7,
    METHOD_GET_VIEWPORT_LIST,
    METHOD_PLAY_VIEWPORT_LIST_ANIM,
    METHOD_STOP_VIEWPORT_LIST_ANIM,
    METHOD_SET_VIEWPORT_TEXTURE,
    METHOD_SET_CHARACTER_TEMPLATE,
    METHOD_SET_CHARACTER_OFFSET,
    METHOD_GET_CHARACTER_OFFSET,
  };

  // A new empty script viewport list when that class is registered.
  DISPLAY();
  // Stops and deletes the running animation.
  ~DISPLAY();
  DISPLAY(const DISPLAY&) = delete;
  DISPLAY& operator=(const DISPLAY&) = delete;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  static DISPLAY* Instance();
  static DISPLAY* GetInstancePointer();
  static void DeleteInstance();

  void SetViewportList(const COM_INSTANCE& list);
  const COM_INSTANCE& GetViewportList() const { return m_viewportList; }
  // Stops and deletes a running animation first; false (nothing running)
  // when the new one cannot start.
  bool PlayViewportListAnim(const COM_INSTANCE& from, const COM_INSTANCE& to, int32_t mainTransition,
                            int32_t secondaryTransition, int32_t durationMs);
  void StopViewportListAnim();
  // Per frame: an animation that reports its end is deleted.
  void Update();
  VIEWPORT_LIST_ANIM* GetRunningAnim() const { return m_anim; }

  const COM_INSTANCE& GetViewportTexture() const { return m_viewportTexture; }
  void SetViewportTexture(const COM_INSTANCE& texture) { m_viewportTexture = texture; }
  const COM_INSTANCE& GetCharacterTemplate() const { return m_characterTemplate; }
  void SetCharacterTemplate(const COM_INSTANCE& entity) { m_characterTemplate = entity; }
  float GetCharacterOffset() const { return m_characterOffset; }
  void SetCharacterOffset(float offset) { m_characterOffset = offset; }

 private:
  void DeleteAnim();

  COM_INSTANCE m_viewportList;
  VIEWPORT_LIST_ANIM* m_anim = nullptr;
  COM_INSTANCE m_viewportTexture;
  float m_characterOffset = 0.0f;
  COM_INSTANCE m_characterTemplate;
};

}  // namespace SINT
}  // namespace VYN
