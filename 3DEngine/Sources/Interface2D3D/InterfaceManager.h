#pragma once
// M3D::INTERFACE_MANAGER (class 2063): the singleton that runs the 2D menus.
// It turns the keyboard and mouse events of the input service into one
// frame's input flags (0x01 up, 0x02 down, 0x04 left, 0x08 right, 0x10
// confirm, 0x40 click; consumers compare the whole word) and a mouse
// position, keeps the screen size every 2D element converts percent with,
// the active interfaces (each once, in order of activation) and a queue of
// elements drawn after them.
//
// Keys are the input layer's key numbers: Return (28), Space (57) and the
// numeric pad's Enter (156) confirm; the arrows Up (200), Left (203),
// Right (205) and Down (208) move. A click is a press of the first mouse
// button (the event's value decides, so a release missed while the window
// was inactive does not turn later releases into clicks). Flags are
// cleared at the end of each Update.
//
// Created on first use; its observers are detached when it is deleted.
// Main thread only.

#include <cstdint>
#include <list>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/KeptObject.h"

namespace VYN {
class COM_HANDLE;
class DATABASE;
namespace KCOM {
class SINGLETON_DESCRIPTOR;
}
namespace M3D {

class IHM_INTERFACE;

class INTERFACE_MANAGER {
 public:
  static constexpr int32_t CLASS_ID = 2063;
  enum KEY : int32_t { KEY_RETURN = 28, KEY_SPACE = 57, KEY_PAD_ENTER = 156, KEY_UP = 200, KEY_LEFT = 203,
                       KEY_RIGHT = 205, KEY_DOWN = 208 };
  static constexpr int32_t OBJECT_BUTTON = 9;
  static constexpr int32_t OBJECT_KEY = 10;

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();
  static INTERFACE_MANAGER* Instance();
  static INTERFACE_MANAGER* GetInstancePointer();
  static void DeleteInstance();

  INTERFACE_MANAGER();
  ~INTERFACE_MANAGER();
  INTERFACE_MANAGER(const INTERFACE_MANAGER&) = delete;
  INTERFACE_MANAGER& operator=(const INTERFACE_MANAGER&) = delete;

  // ---- input ----
  static void OnMouseEvent(void* context, int32_t type, int32_t number, int32_t value);
  // The bit it set (0 for none).
  static uint32_t OnKeyEvent(void* context, int32_t type, int32_t number, int32_t value);
  void AddInputFlags(uint32_t bits) { m_flags |= bits; }
  uint32_t GetInputFlags() const { return m_flags; }
  int32_t GetMouseX() const { return m_mouseX; }
  int32_t GetMouseY() const { return m_mouseY; }
  void SetMouseX(int32_t x) { m_mouseX = x; }
  void SetMouseY(int32_t y) { m_mouseY = y; }
  uint8_t GetClickLatch() const { return m_clickLatch; }
  const COM_INSTANCE& GetMouseObserver() const { return m_mouseObserver; }
  const COM_INSTANCE& GetKeyboardObserver() const { return m_keyboardObserver; }

  // ---- screen ----
  // Takes the full-screen mode's size, or the window's; when it changed,
  // every element the display manager lists places itself again.
  void RefreshScreenSize();
  void GetScreenSize(int32_t* width, int32_t* height) const {
    *width = m_screenWidth;
    *height = m_screenHeight;
  }
  int32_t GetScreenWidth() const { return m_screenWidth; }
  int32_t GetScreenHeight() const { return m_screenHeight; }
  void SetScreenSize(int32_t width, int32_t height) {
    m_screenWidth = width;
    m_screenHeight = height;
  }

  // ---- interfaces ----
  void AddActiveInterface(const COM_INSTANCE& interface);
  void RemoveActiveInterface(const COM_INSTANCE& interface);
  bool IsInterfaceActive(const COM_INSTANCE& interface) const;
  void ClearActiveInterfaces();
  int32_t GetActiveCount() const { return static_cast<int32_t>(m_active.size()); }
  void QueueElement(const COM_INSTANCE& element);
  int32_t GetQueuedCount() const { return static_cast<int32_t>(m_queue.size()); }

  // ---- per frame ----
  void Update(float frameTime);
  void UpdateActiveInterfaces();
  void DisplayFrame();
  void DisplayActiveInterfaces();

 private:
  template <class CALL>
  void WalkActive(CALL call);
  // The active list's entry of the interface, or null once it left the list.
  const COM_INSTANCE* FindActive(const KCOM::KEPT_OBJECT& kept) const;
  void AttachObservers();
  void DetachObservers();

  uint8_t m_clickLatch = 0;
  std::vector<COM_INSTANCE> m_queue;
  std::list<COM_INSTANCE> m_active;
  COM_INSTANCE m_mouseObserver;
  COM_INSTANCE m_keyboardObserver;
  int32_t m_mouseX = 0;
  int32_t m_mouseY = 0;
  uint32_t m_flags = 0;
  int32_t m_screenWidth = 0;
  int32_t m_screenHeight = 0;
  DATABASE* m_database = nullptr;
};

}  // namespace M3D
}  // namespace VYN
