#pragma once
// M3D::IHM_ELEMENT_ABC (class 2096): the abstract base of the 2D elements
// drawn over the 3D view. It holds visibility and blinking, the element's
// place in an element list (its anchor), one of four exclusive modes for
// confirm and click (go to a target page, cycle through alternatives,
// scroll a text up or down; no mode raises event 33), focus (current) and
// pointing with their events 25/26 and 28/29, deferred drawing, the
// stretch-to-screen and wide-pull flags of the screen-point rule, the
// priority (vertex depth and display order) and a dirty mark.
//
// Events are raised by calling the element's own method of that number
// through its class descriptor, so that a script class derived from an
// element class answers them. Alternatives are held as counted references.
// Script methods 16 to 39. Main thread only.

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

class IHM_ELEMENTS_LIST;
class IHM_ELEMENT_TEXT;
class IHM_INTERFACE;
class IHM_PAGE;
class INTERFACE_3D;
class VIEWPORT;

class IHM_ELEMENT_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2096;
  enum FLAG : uint32_t {
    VISIBLE = 0x1,
    CURRENT = 0x2,
    POINTED = 0x4,
    PAGE_LINK = 0x8,
    ALTERNATIVES = 0x10,
    SCROLL_UP = 0x20,
    SCROLL_DOWN = 0x40,
    MODES = 0x78,
    MOUSE_INERT = 0x80,
    DEFERRED = 0x100,
    BLINKING = 0x200,
    ANCHORED = 0x800,
    STRETCH_TO_SCREEN = 0x1000,
    WIDE_PULL = 0x2000,
    PERSISTENT = 0x4000,
  };
  // The interface manager's input flags.
  enum INPUT : uint32_t { INPUT_UP = 0x1, INPUT_DOWN = 0x2, INPUT_LEFT = 0x4, INPUT_RIGHT = 0x8,
                          INPUT_CONFIRM = 0x10, INPUT_CLICK = 0x40 };

  // The click, raised with the interface, page and list as three reference
  // words (declared, so that the event's thread holds them).
  static constexpr int32_t METHOD_CLICK = 33;

  // The stored image of the element's fields (IhmElementImage.cpp).
  static constexpr uint32_t IMAGE_SIZE = 72;

  IHM_ELEMENT_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves its 3D owner's element list.
  ~IHM_ELEMENT_ABC() override;
  IHM_ELEMENT_ABC(const IHM_ELEMENT_ABC&) = delete;
  IHM_ELEMENT_ABC& operator=(const IHM_ELEMENT_ABC&) = delete;

  // ---- virtual operations ----
  virtual void Hook16(IHM_INTERFACE*, IHM_PAGE*, IHM_ELEMENTS_LIST*) {}
  virtual void Hook17(IHM_INTERFACE*, IHM_PAGE*, IHM_ELEMENTS_LIST*) {}
  virtual void Display(const VIEWPORT* viewport) = 0;
  virtual bool ContainsPoint(const VIEWPORT* viewport, int32_t x, int32_t y) = 0;
  virtual float GetPriority() { return m_priority; }
  virtual void SetPriority(float priority) { m_priority = priority; }
  virtual bool IsBelowInterfaces() { return true; }
  // Script methods by number (each class handles its own and passes the
  // others to its base).
  virtual void CallMethod(int32_t number, const void* arguments, void* result);

  // ---- state ----
  void Show() { m_flags |= VISIBLE; }
  void Hide() { m_flags &= ~uint32_t{VISIBLE}; }
  void SetDirty(uint8_t dirty) { m_dirty = dirty; }
  uint8_t IsDirty() const { return m_dirty; }
  void SetLeaveSolid(uint8_t leave) { m_leaveSolid = leave; }
  uint8_t GetLeaveSolid() const { return m_leaveSolid; }
  void SetBlinkPeriod(float ms) { m_blinkPeriod = ms; }
  float GetBlinkPeriod() const { return m_blinkPeriod; }
  float GetBlinkPhase() const { return m_blinkPhase; }
  void SetBlinking(bool on) { SetFlag(BLINKING, on); }
  void SetDeferred(bool on) { SetFlag(DEFERRED, on); }
  void SetMouseInert(int32_t value) { SetFlag(MOUSE_INERT, value == 1); }
  void SetStretchToScreen(bool value, bool apply) {
    if (apply) SetFlag(STRETCH_TO_SCREEN, value);
  }
  void SetPersistent(bool on) { SetFlag(PERSISTENT, on); }
  bool IsPersistent() const { return (m_flags & PERSISTENT) != 0; }
  void ClearMode() { m_flags &= ~uint32_t{MODES}; }
  void SetTargetPage(IHM_PAGE* page);
  void AddAlternative(const COM_INSTANCE& element);
  // Whether element is this one or shows it through its alternatives (at
  // any depth).
  bool LeadsBackThroughAlternatives(const COM_INSTANCE& element) const;
  void SetScrollUpText(IHM_ELEMENT_TEXT* text);
  void SetScrollDownText(IHM_ELEMENT_TEXT* text);
  void AnchorToList(IHM_ELEMENTS_LIST* list);
  void Unanchor();
  void SetOwner3D(INTERFACE_3D* owner);
  INTERFACE_3D* GetOwner3D() const { return m_owner3D; }
  IHM_ELEMENTS_LIST* GetAnchorList() const { return m_anchorList; }
  // The page and the text the element links to, while they live: a script
  // may let either go while the link stands.
  IHM_PAGE* GetTargetPage() const;
  IHM_ELEMENT_TEXT* GetLinkedText() const;
  int32_t GetCurrentAlternative() const { return m_currentAlternative; }
  void SetCurrentAlternative(int32_t index) { m_currentAlternative = index; }
  int32_t GetAlternativeCount() const { return static_cast<int32_t>(m_alternatives.size()); }
  const COM_INSTANCE& GetAlternative(int32_t i) const { return m_alternatives[static_cast<size_t>(i)]; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
  bool HasFlag(uint32_t bit) const { return (m_flags & bit) != 0; }
  bool IsVisible() const { return HasFlag(VISIBLE); }
  bool IsCurrent() const { return HasFlag(CURRENT); }
  bool IsPointed() const { return HasFlag(POINTED); }

  void SetCurrent();
  void ClearCurrent();
  void SetPointed();
  void ClearPointed();
  bool IsVisibleNow() const;
  IHM_INTERFACE* GetAnchorInterface() const;
  bool HasAnchorInterface() const { return GetAnchorInterface() != nullptr; }
  // The viewport of the anchor interface, or null.
  const VIEWPORT* GetAnchorViewport() const;
  bool IsActionValid() const;

  // ---- from the element lists ----
  void HandleKey(IHM_INTERFACE* interface, IHM_PAGE* page, IHM_ELEMENTS_LIST* list, uint32_t flags);
  void HandleMouse(IHM_INTERFACE* interface, IHM_PAGE* page, IHM_ELEMENTS_LIST* list, uint32_t* flags, int32_t x,
                   int32_t y);
  void UpdateBlink(IHM_INTERFACE* interface, IHM_PAGE* page, IHM_ELEMENTS_LIST* list, float ms);
  void DisplayInList(IHM_INTERFACE* interface, IHM_PAGE* page, IHM_ELEMENTS_LIST* list);

  // Calls the element's method n through its class descriptor with the
  // block of `bytes` bytes (nothing for an element without handle).
  void RaiseEvent(int32_t n, void* arguments, int32_t bytes);

  // The element of a reference, or null.
  static IHM_ELEMENT_ABC* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Registers the script methods first..last of a class on its descriptor;
  // resultClass (when given) names the class of the text or counted
  // reference a method answers, which the caller releases (null: a value).
  static void AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t first, int32_t last,
                         KCOM::CLASS_DESCRIPTOR* (*resultClass)(int32_t) = nullptr);

 protected:
  float m_blinkPeriod = 1000.0f;
  float m_blinkPhase = 0.0f;
  float m_priority = 0.0f;
  KCOM::KEPT_OBJECT m_targetPage;
  int32_t m_currentAlternative = 0;
  std::vector<COM_INSTANCE> m_alternatives;
  KCOM::KEPT_OBJECT m_linkedText;
  uint32_t m_flags = VISIBLE;
  IHM_ELEMENTS_LIST* m_anchorList = nullptr;
  INTERFACE_3D* m_owner3D = nullptr;
  uint8_t m_dirty = 1;
  uint8_t m_leaveSolid = 1;

 private:
  friend struct IHM_ELEMENT_IMAGE;
  void SwitchToTargetPage(IHM_INTERFACE* interface);
};

// The script method of the bitmap (44), the text (52) and the interface (33)
// that declares no argument: the reference it was called through is made to
// designate the object of the reference found in its first argument slot. A
// word there that designates no object handle changes nothing.
int32_t AssignCallingReference(void* self, void* result, void* arguments);

}  // namespace M3D
}  // namespace VYN
