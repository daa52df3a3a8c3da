#pragma once
// Shared by the 2D interface tests: a tiny font (every glyph 8 texels wide
// and 10 high, space width 12, so a space advances 4 texels, line height
// 12, ascent 9), a parser owner that lays out a given text in a given
// rectangle, a capture of the log's warnings, and the player at the menus
// (keys and mouse through the input service to the interface manager).

#include <string>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "Platform/Sources/Desktop.h"
#include "TestKit/Sources/ScriptedInput.h"

namespace VYN::TEST {

inline void FillTinyFont(M3D::DISPLAY_FONT& font) {
  for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) font.SetGlyph(i, 0, 7, 0, 9, 0);
  font.SetSpaceWidth(12);
  font.SetLineHeight(12);
  font.SetSpacing(0.0f);
}

// A font of its own, not in any database.
class TINY_FONT {
 public:
  TINY_FONT() : font(M3D::DISPLAY_FONT::GetClassDescriptor(), nullptr) { FillTinyFont(font); }
  M3D::DISPLAY_FONT font;
};

class TEXT_OWNER_STUB : public M3D::TEXT_PARSER::OWNER {
 public:
  bool GetLayoutInput(const M3D::VIEWPORT*, M3D::TEXT_LAYOUT_INPUT* input) override {
    if (font == nullptr) return false;
    *input = base;
    input->text = text.c_str();
    input->length = static_cast<int32_t>(text.size());
    input->font = font;
    return true;
  }
  std::string text;
  const M3D::DISPLAY_FONT* font = nullptr;
  M3D::TEXT_LAYOUT_INPUT base;
};

class WARNING_CAPTURE : public KRN::I_OUTPUT {
 public:
  WARNING_CAPTURE() : m_wasActive(OS::IsLogOutputActive()) {
    RegisterOutput(this);
    OS::SetLogOutputActive(true);
  }
  ~WARNING_CAPTURE() {
    OS::SetLogOutputActive(m_wasActive);
    UnregisterOutput(this);
  }
  WARNING_CAPTURE(const WARNING_CAPTURE&) = delete;
  WARNING_CAPTURE& operator=(const WARNING_CAPTURE&) = delete;
  void Output(const char* text, int32_t level) override {
    if (level == 1) warnings.push_back(text != nullptr ? text : "");
    if (text != nullptr && std::string(text).find("Call-stack") != std::string::npos) ++failures;
  }
  std::vector<std::string> warnings;
  // Failure reports (logged, not shown).
  int32_t failures = 0;

 private:
  bool m_wasActive;
};

// A window that is shown and has the focus: the input service's observers
// hear the keyboard and the mouse only then.
class MENU_WINDOW : public RENDER_CONTEXT {
 public:
  bool IsActive() const override { return true; }
  bool HasFocus() const override { return true; }
};

// The player at the menus: keys and buttons come from TestKit's scripted
// keyboard and mouse through the input service to the interface manager's
// observers, which turn them into the frame's input flags, as in the
// program. Start makes the window (1024 x 768), the input service and the
// manager; Stop takes them down.
class MENU_PLAYER {
 public:
  // Empty when started; otherwise why the input cannot run here.
  std::string Start() {
    for (KCOM::CLASS_DESCRIPTOR* descriptor :
         {static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::INPUT::GetDescriptor()),
          static_cast<KCOM::CLASS_DESCRIPTOR*>(KSERV::DEVICE_OBSERVER::GetDescriptor())})
      descriptor->Init();
    // The manager takes the screen size from the window at each update.
    auto* window = new MENU_WINDOW;
    window->SetClientRect(0, 0, 1024, 768);
    RENDER_MANAGER::Create(window);
    m_started = true;
    m_wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    KSERV::INPUT::SetDeviceListFactory(nullptr);
    KSERV::INPUT::DeleteInstance();
    input = KSERV::INPUT::Instance();
    if (!input->Init()) return "the input service cannot start its devices here";
    // The manager finds the mouse and the keyboard when it is made.
    M3D::INTERFACE_MANAGER::DeleteInstance();
    manager = M3D::INTERFACE_MANAGER::Instance();
    manager->SetScreenSize(1024, 768);
    if (manager->GetMouseObserver().IsNull() || manager->GetKeyboardObserver().IsNull())
      return "no scripted mouse or keyboard";
    return "";
  }
  void Stop() {
    if (!m_started) return;
    m_started = false;
    M3D::INTERFACE_MANAGER::DeleteInstance();
    KSERV::INPUT::DeleteInstance();
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetApplicationActiveFlag(m_wasActive);
    manager = nullptr;
    input = nullptr;
  }
  // The player's input of one frame: the mouse at (x, y), the keys of the
  // flags pressed and released (Up 200, Down 208, Left 203, Right 205,
  // Return 28), the first button pressed and released for a click; then the
  // input service's update and the manager's.
  void Frame(uint32_t flags, int32_t x = -1, int32_t y = -1) {
    using M3D::IHM_ELEMENT_ABC;
    PLATFORM::SetCursorPosition(x, y);
    // Any mouse event makes the manager take the position.
    script.MouseMotion(1, 0);
    const std::pair<uint32_t, int32_t> keys[] = {{IHM_ELEMENT_ABC::INPUT_UP, 200},
                                                 {IHM_ELEMENT_ABC::INPUT_DOWN, 208},
                                                 {IHM_ELEMENT_ABC::INPUT_LEFT, 203},
                                                 {IHM_ELEMENT_ABC::INPUT_RIGHT, 205},
                                                 {IHM_ELEMENT_ABC::INPUT_CONFIRM, 28}};
    for (const auto& [bit, key] : keys)
      if ((flags & bit) != 0) script.Tap(key);
    if ((flags & IHM_ELEMENT_ABC::INPUT_CLICK) != 0) {
      script.MouseButton(0, true);
      script.MouseButton(0, false);
    }
    input->Update();
    manager->Update(0.0f);
  }
  // The flags the input service's update leaves in the manager.
  uint32_t FlagsAfterInput() {
    input->Update();
    return manager->GetInputFlags();
  }

  SCRIPTED_INPUT_DEVICE script;
  KSERV::INPUT* input = nullptr;
  M3D::INTERFACE_MANAGER* manager = nullptr;

 private:
  bool m_started = false;
  bool m_wasActive = false;
};

}  // namespace VYN::TEST
