#pragma once
// The menu levels of the 2D interface: M3D::IHM_INTERFACE (class 2053)
// holds pages, M3D::IHM_PAGE (2054) holds element lists,
// M3D::IHM_ELEMENTS_LIST (2055) holds 2D elements. Each level holds counted
// references to its children, each child a plain pointer back to its
// parent; a child is in at most one parent (adding it elsewhere moves it).
//
// Per frame an active interface takes the input flags (only its current
// page and that page's current list navigate: Up and Down move the current
// element, which then handles the key), advances the blinking of every
// element of its enabled pages and lists, takes the mouse (every visible
// element of every enabled list) and draws its background quad (when it
// has a material), then its enabled pages, lists and visible elements in
// insertion order. Indexes from scripts are checked: a bad one answers an
// empty reference, false, or a warning. Main thread only.
//
// A level that drops a child (removed, cleared, or the level going) clears
// the child's pointer back to it. The element events raised by the input
// passes may close, clear or let go of any level: each pass whose body
// raises holds the level it walks, and the element the levels it uses
// after a raise, until it is over (the raise holds the element).

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/KeptObject.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace M3D {

class IHM_ELEMENT_ABC;
class IHM_ELEMENT_QUAD;
class IHM_PAGE;
class IHM_INTERFACE;
class VIEWPORT;

class IHM_ELEMENTS_LIST : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2055;
  IHM_ELEMENTS_LIST(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~IHM_ELEMENTS_LIST() override;

  void AddElement(const COM_INSTANCE& element);
  bool RemoveElement(const COM_INSTANCE& element);
  bool RemoveElementAt(int32_t index);
  void ClearElements();
  // Out-of-range indexes are ignored.
  void SwapElements(int32_t i, int32_t j);
  int32_t GetElementCount() const { return static_cast<int32_t>(m_elements.size()); }
  // An empty reference outside 0..count-1.
  COM_INSTANCE GetElementRef(int32_t i) const;
  COM_INSTANCE GetCurrentElementRef() const { return GetElementRef(m_current); }
  int32_t GetCurrentIndex() const { return m_current; }
  bool SetCurrentElement(int32_t index);
  bool SetCurrentElementByInstance(const COM_INSTANCE& element);
  void SetElementTargetPage(int32_t index, IHM_PAGE* page);
  void Enable() { m_flags |= 1u; }
  void Disable() { m_flags &= ~1u; }
  bool IsEnabled() const { return (m_flags & 1u) != 0; }
  void SetOwnerPage(IHM_PAGE* page) {
    m_ownerPage = page;
    m_hasOwnerPage = 1;
  }
  IHM_PAGE* GetOwnerPage() const { return m_ownerPage; }
  bool HasOwnerPage() const { return m_hasOwnerPage != 0; }
  // The page dropped the list (or went).
  void ClearOwnerPage() {
    m_ownerPage = nullptr;
    m_hasOwnerPage = 0;
  }

  void HandleInput(IHM_INTERFACE* interface, IHM_PAGE* page, uint32_t flags);
  void Update(IHM_INTERFACE* interface, IHM_PAGE* page, float ms);
  void HandleMouse(IHM_INTERFACE* interface, IHM_PAGE* page, uint32_t* flags, int32_t x, int32_t y);
  void Display(IHM_INTERFACE* interface, IHM_PAGE* page);
  void ForEachElementHook(IHM_INTERFACE* interface, IHM_PAGE* page);

  void CallMethod(int32_t number, const void* arguments, void* result);
  static IHM_ELEMENTS_LIST* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  int32_t IndexOf(const COM_INSTANCE& element) const;

  int32_t m_current = -1;
  std::vector<COM_INSTANCE> m_elements;
  uint32_t m_flags = 1;
  IHM_PAGE* m_ownerPage = nullptr;
  uint8_t m_hasOwnerPage = 0;
};

class IHM_PAGE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2054;
  IHM_PAGE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~IHM_PAGE() override;

  void AddList(const COM_INSTANCE& list);
  bool RemoveList(const COM_INSTANCE& list);
  void ClearLists();
  int32_t GetListCount() const { return static_cast<int32_t>(m_lists.size()); }
  COM_INSTANCE GetListRef(int32_t i) const;
  COM_INSTANCE GetCurrentListRef() const { return GetListRef(m_current); }
  int32_t GetCurrentIndex() const { return m_current; }
  bool SetCurrentList(int32_t index);
  bool SetCurrentListByInstance(const COM_INSTANCE& list);
  void Enable() { m_flags |= 1u; }
  void Disable() { m_flags &= ~1u; }
  bool IsEnabled() const { return (m_flags & 1u) != 0; }
  void SetOwnerInterface(IHM_INTERFACE* interface) {
    m_owner = interface;
    m_flags |= 2u;
  }
  IHM_INTERFACE* GetOwnerInterface() const { return m_owner; }
  bool HasOwnerInterface() const { return (m_flags & 2u) != 0; }
  // The interface dropped the page (or went).
  void ClearOwnerInterface() {
    m_owner = nullptr;
    m_flags &= ~2u;
  }

  void HandleInput(IHM_INTERFACE* interface, uint32_t flags);
  void Update(IHM_INTERFACE* interface, float ms);
  void HandleMouse(IHM_INTERFACE* interface, uint32_t* flags, int32_t x, int32_t y);
  void Display(IHM_INTERFACE* interface);
  void ForEachElementHook(IHM_INTERFACE* interface);

  void CallMethod(int32_t number, const void* arguments, void* result);
  static IHM_PAGE* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  int32_t m_current = -1;
  std::vector<COM_INSTANCE> m_lists;
  uint32_t m_flags = 0;
  IHM_INTERFACE* m_owner = nullptr;
};

class IHM_INTERFACE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2053;
  static constexpr uint32_t ACTIVE = 0x1;
  static constexpr uint32_t INPUT_ENABLED = 0x2;

  IHM_INTERFACE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~IHM_INTERFACE() override;

  void AddPage(const COM_INSTANCE& page);
  bool RemovePage(const COM_INSTANCE& page);
  void ClearPages();
  int32_t GetPageCount() const { return static_cast<int32_t>(m_pages.size()); }
  COM_INSTANCE GetPageRef(int32_t i) const;
  COM_INSTANCE GetCurrentPageRef() const { return GetPageRef(m_current); }
  IHM_PAGE* GetCurrentPage() const;
  int32_t GetCurrentIndex() const { return m_current; }
  bool SetCurrentPage(int32_t index);
  bool SetCurrentPageByInstance(const COM_INSTANCE& page);
  void Activate();
  void Deactivate();
  bool IsActive() const;
  bool IsActiveFlag() const { return (m_flags & ACTIVE) != 0; }
  void SetActiveFlag() { m_flags |= ACTIVE; }
  void ClearActiveFlag() { m_flags &= ~ACTIVE; }
  bool IsInputEnabled() const { return (m_flags & INPUT_ENABLED) != 0; }
  void SetEnabledFlag(bool on) { m_flags = on ? (m_flags | INPUT_ENABLED) : (m_flags & ~INPUT_ENABLED); }
  // The viewport the interface lies in, named without holding it: once it
  // goes the interface lies over the whole screen.
  void SetViewport(const VIEWPORT* viewport);
  const VIEWPORT* GetViewport() const;
  void SetBackgroundMaterial(const COM_INSTANCE& material);
  IHM_ELEMENT_QUAD* GetBackground() const;

  void HandleInput(uint32_t flags);
  void Update(float ms);
  void HandleMouse(uint32_t* flags, int32_t x, int32_t y);
  void Display();
  void ForEachElementHook();

  void CallMethod(int32_t number, const void* arguments, void* result);
  static IHM_INTERFACE* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  // Empties the page array, each page losing its pointer back here; the
  // caller lets them go.
  std::vector<COM_INSTANCE> DropPages();

  std::vector<COM_INSTANCE> m_pages;
  int32_t m_current = -1;
  uint32_t m_flags = ACTIVE | INPUT_ENABLED;
  KCOM::KEPT_OBJECT m_viewport;
  COM_INSTANCE m_background;
};

}  // namespace M3D
}  // namespace VYN
