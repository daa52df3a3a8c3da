/*
 * Runs the state of a 2D element and links it to scripts in both directions. For a script call, a
 * registered callback resolves the calling reference to an element and hands its method number to
 * the virtual CallMethod; for an event, RaiseEvent goes out through the class descriptor and, if
 * nothing overrides the method, comes back to the same switch. The mode bits in m_flags decide
 * what HandleKey and HandleMouse do, and the mode setters clear them before setting their own.
 * Pages and texts are reached through kept links that can come back null, while the anchor list
 * and 3D owner are plain pointers that must be reset before their objects go.
 */
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"

#include <array>
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Interface3D/Interface3D.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitIhmElementClass(KCOM::CLASS_DESCRIPTOR* descriptor) { IHM_ELEMENT_ABC::AddMethods(descriptor, 16, 39); }

KCOM::COMMUNICATOR_DESCRIPTOR s_ihmElementDescriptor(VYN_STRING(""), IHM_ELEMENT_ABC::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(IHM_ELEMENT_ABC)), &InitIhmElementClass,
                                                     VYN_STRING(""), KCOM::COMMUNICATOR::GetClassDescriptor());

// Highest method number that has a callback. The tables start at 0, so the index is the method
// number itself and a row has 57 entries. AddMethods stops here without a warning, so a class that
// needs a higher number must raise this first.
constexpr int32_t kLastIhmMethod = 56;

// OWNER plays no part in the body; it only gives an owner class its own instantiation. N is fixed
// at compile time because the callback signature carries no method number. The callback takes
// result before arguments, CallMethod the other way round.
template <size_t OWNER, int32_t N>
int32_t IhmElementMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  // A reference that is null or designates something other than an element runs nothing and leaves
  // the result slot unwritten.
  if (IHM_ELEMENT_ABC* element = IHM_ELEMENT_ABC::From(*static_cast<COM_INSTANCE*>(self)))
    element->CallMethod(N, arguments, result);
  return 0;
}

// The classes that register methods of their own. Each gets callbacks of
// its own, so that a call through a reference of one of them on an object
// of a sibling class (neither deriving from the other) is refused by the
// machine's held-class check, instead of running the sibling's method of
// that number, whose arguments and result have another shape.
constexpr int32_t kIhmOwners[] = {IHM_ELEMENT_ABC::CLASS_ID,    IHM_ELEMENT_RECT::CLASS_ID,
                                  IHM_ELEMENT_BITMAP::CLASS_ID, IHM_ELEMENT_TEXT::CLASS_ID,
                                  IHM_ELEMENT_POLY_ABC::CLASS_ID, IHM_ELEMENT_QUAD::CLASS_ID,
                                  IHM_ELEMENT_TRIANGLE::CLASS_ID};

template <size_t OWNER, int32_t... I>
constexpr std::array<METHOD_CALLBACK, sizeof...(I)> IhmMethodTable(std::integer_sequence<int32_t, I...>) {
  return {&IhmElementMethod<OWNER, I>...};
}
template <size_t... O>
constexpr auto IhmMethodTables(std::index_sequence<O...>) {
  // The sequence excludes its upper bound, hence the + 1 that brings number 56 in. Rows follow the
  // order of kIhmOwners, which IhmMethodsOf relies on.
  return std::array{IhmMethodTable<O>(std::make_integer_sequence<int32_t, kLastIhmMethod + 1>())...};
}

const auto kIhmMethods = IhmMethodTables(std::make_index_sequence<std::size(kIhmOwners)>());

// The callbacks of the class registering; the base class's for a class not
// listed.
const auto& IhmMethodsOf(const KCOM::CLASS_DESCRIPTOR* descriptor) {
  for (size_t owner = 0; owner < std::size(kIhmOwners); ++owner)
    if (kIhmOwners[owner] == descriptor->GetClassId()) return kIhmMethods[owner];
  return kIhmMethods[0];
}

// The 32-bit word of an object's handle, as an event's argument block carries it; 0 stands for no
// object or one without a handle.
uint32_t WordOf(const KCOM::COMMUNICATOR* object) {
  return object != nullptr && object->GetHandle() != nullptr ? P32<COM_HANDLE>(object->GetHandle()).Raw() : 0u;
}

}  // namespace

int32_t AssignCallingReference(void* self, void*, void* arguments) {
  if (self == nullptr || arguments == nullptr) return 0;
  const uint32_t word = KSERV::ARGUMENT_READER(arguments).Word();
  COM_HANDLE* handle = KSERV::ARGUMENT_READER::HandleOfWord(word);
  // A word of 0 gets past this test, so a null argument is assigned, not ignored. Only a non-zero
  // word that yields no handle leaves the reference as it was.
  if (word != 0 && handle == nullptr) return 0;
  // The object called through may go with the reference's last hold: it is
  // not touched after this.
  *static_cast<COM_INSTANCE*>(self) = COM_INSTANCE(handle);
  return 0;
}

void IHM_ELEMENT_ABC::AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t first, int32_t last,
                                 KCOM::CLASS_DESCRIPTOR* (*resultClass)(int32_t)) {
  const auto& callbacks = IhmMethodsOf(descriptor);
  for (int32_t n = first; n <= last && n <= kLastIhmMethod; ++n)
    KSERV::AddScriptMethod(descriptor, n, callbacks[static_cast<size_t>(n)],
                           resultClass != nullptr ? resultClass(n) : nullptr);
  // This must follow the loop, since the click's descriptor exists only once it is registered. The
  // offsets 0, 4 and 8 are those of the interface, page and list words in the block HandleMouse
  // builds; change both together.
  if (first <= METHOD_CLICK && METHOD_CLICK <= last)
    if (METHOD_DESCRIPTOR* click = descriptor->GetOwnMethodDescriptor(METHOD_CLICK))
      for (int32_t offset : {0, 4, 8}) click->AddReferenceArgument(offset);
}

KCOM::COMMUNICATOR_DESCRIPTOR* IHM_ELEMENT_ABC::GetClassDescriptor() { return &s_ihmElementDescriptor; }

IHM_ELEMENT_ABC* IHM_ELEMENT_ABC::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<IHM_ELEMENT_ABC>(reference.GetCommunicator(0));
}

IHM_ELEMENT_ABC::IHM_ELEMENT_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

IHM_ELEMENT_ABC::~IHM_ELEMENT_ABC() {
  // Removal needs a reference built from the handle, so an element without one is not removed. The
  // owner must still be alive here or have been reset through SetOwner3D.
  if (m_owner3D != nullptr && GetHandle() != nullptr) m_owner3D->RemoveElement(COM_INSTANCE(GetHandle()));
}

void IHM_ELEMENT_ABC::SetTargetPage(IHM_PAGE* page) {
  ClearMode();
  m_flags |= PAGE_LINK;
  m_targetPage = KCOM::KEPT_OBJECT::Of(page);
}

IHM_PAGE* IHM_ELEMENT_ABC::GetTargetPage() const { return m_targetPage.Get<IHM_PAGE>(); }

IHM_ELEMENT_TEXT* IHM_ELEMENT_ABC::GetLinkedText() const { return m_linkedText.Get<IHM_ELEMENT_TEXT>(); }

// Depth-first walk with its own stack, starting at the candidate. If A already shows B and A is
// offered to B, the walk takes A, pushes B, meets this element and answers true. Offering an
// element to itself is true at the first step.
bool IHM_ELEMENT_ABC::LeadsBackThroughAlternatives(const COM_INSTANCE& element) const {
  std::vector<const IHM_ELEMENT_ABC*> pending;
  std::unordered_set<const IHM_ELEMENT_ABC*> seen;
  if (const IHM_ELEMENT_ABC* first = From(element)) pending.push_back(first);
  while (!pending.empty()) {
    const IHM_ELEMENT_ABC* next = pending.back();
    pending.pop_back();
    if (next == this) return true;
    // An element reachable by several paths is expanded once, which also ends the walk if a ring
    // already exists.
    if (!seen.insert(next).second) continue;
    for (const COM_INSTANCE& alternative : next->m_alternatives)
      if (const IHM_ELEMENT_ABC* found = From(alternative)) pending.push_back(found);
  }
  return false;
}

// Makes no check for rings: script method 17 does that before calling, and other callers must do
// it themselves. A change of mode leaves the vector filled, so coming back to this mode adds to
// the earlier entries.
void IHM_ELEMENT_ABC::AddAlternative(const COM_INSTANCE& element) {
  ClearMode();
  m_flags |= ALTERNATIVES;
  m_alternatives.push_back(element);
}

// Shares m_linkedText with SetScrollDownText: the later of the two calls decides both the text and
// the direction.
void IHM_ELEMENT_ABC::SetScrollUpText(IHM_ELEMENT_TEXT* text) {
  ClearMode();
  m_flags |= SCROLL_UP;
  m_linkedText = KCOM::KEPT_OBJECT::Of(text);
}

void IHM_ELEMENT_ABC::SetScrollDownText(IHM_ELEMENT_TEXT* text) {
  ClearMode();
  m_flags |= SCROLL_DOWN;
  m_linkedText = KCOM::KEPT_OBJECT::Of(text);
}

// The list is held by plain pointer, so Unanchor must be called before the list goes;
// GetAnchorInterface follows the pointer while the flag is set.
void IHM_ELEMENT_ABC::AnchorToList(IHM_ELEMENTS_LIST* list) {
  m_anchorList = list;
  m_flags |= ANCHORED;
}

void IHM_ELEMENT_ABC::Unanchor() {
  m_flags &= ~uint32_t{ANCHORED};
  m_anchorList = nullptr;
}

void IHM_ELEMENT_ABC::SetOwner3D(INTERFACE_3D* owner) {
  m_owner3D = owner;
  m_dirty = 1;
}

void IHM_ELEMENT_ABC::RaiseEvent(int32_t n, void* arguments, int32_t bytes) {
  if (GetHandle() == nullptr || GetDescriptor() == nullptr) return;
  BORROWED_INSTANCE self(GetHandle());
  GetDescriptor()->CallWithBlock(n, &self, nullptr, arguments, bytes);
}

// The flag changes before the event is raised, so a handler sees the new state and a nested call
// returns at once. The event marks a change only: setting what is already set raises nothing. The
// three methods below work the same way.
void IHM_ELEMENT_ABC::SetCurrent() {
  if (IsCurrent()) return;
  m_flags |= CURRENT;
  RaiseEvent(25, nullptr, 0);
}

void IHM_ELEMENT_ABC::ClearCurrent() {
  if (!IsCurrent()) return;
  m_flags &= ~uint32_t{CURRENT};
  RaiseEvent(26, nullptr, 0);
}

void IHM_ELEMENT_ABC::SetPointed() {
  if (IsPointed()) return;
  m_flags |= POINTED;
  RaiseEvent(28, nullptr, 0);
}

void IHM_ELEMENT_ABC::ClearPointed() {
  if (!IsPointed()) return;
  m_flags &= ~uint32_t{POINTED};
  RaiseEvent(29, nullptr, 0);
}

bool IHM_ELEMENT_ABC::IsVisibleNow() const {
  // A blinking element shows during the first half of its period. With a period of 1000 ms, a
  // phase of 499 is shown and 500 is hidden.
  return IsVisible() && (!HasFlag(BLINKING) || m_blinkPeriod * 0.5f > m_blinkPhase);
}

IHM_INTERFACE* IHM_ELEMENT_ABC::GetAnchorInterface() const {
  if (!HasFlag(ANCHORED) || m_anchorList == nullptr || !m_anchorList->HasOwnerPage()) return nullptr;
  IHM_PAGE* page = m_anchorList->GetOwnerPage();
  if (page == nullptr || !page->HasOwnerInterface()) return nullptr;
  return page->GetOwnerInterface();
}

const VIEWPORT* IHM_ELEMENT_ABC::GetAnchorViewport() const {
  IHM_INTERFACE* interface = GetAnchorInterface();
  return interface != nullptr ? interface->GetViewport() : nullptr;
}

// Accepts no mode or exactly one; two mode bits together, such as 0x18, are refused. The test for
// an empty list matters because a stored image restores the ALTERNATIVES flag but not the
// alternatives, and the input handlers divide by their count.
bool IHM_ELEMENT_ABC::IsActionValid() const {
  const uint32_t mode = m_flags & MODES;
  if (mode == 0 || mode == PAGE_LINK || mode == SCROLL_UP || mode == SCROLL_DOWN) return true;
  return mode == ALTERNATIVES && !m_alternatives.empty();
}

void IHM_ELEMENT_ABC::SwitchToTargetPage(IHM_INTERFACE* interface) {
  if (interface == nullptr) return;
  // Disabling comes before enabling, so a link to the page already shown leaves it enabled.
  if (IHM_PAGE* current = interface->GetCurrentPage()) current->Disable();
  IHM_PAGE* target = GetTargetPage();
  if (target == nullptr) return;
  target->Enable();
  interface->SetCurrentPageByInstance(COM_INSTANCE(target->GetHandle()));
}

// Inputs are compared for equality, so a combination such as confirm with left does nothing. Left
// steps forward and right steps back, both wrapping: with three alternatives, left goes from 2 to
// 0 and right from 0 to 2. Confirm in a scroll mode acts as with no mode and clears the
// interface's active flag.
void IHM_ELEMENT_ABC::HandleKey(IHM_INTERFACE* interface, IHM_PAGE*, IHM_ELEMENTS_LIST*, uint32_t flags) {
  if (!IsActionValid()) return;
  const int32_t count = GetAlternativeCount();
  if (HasFlag(PAGE_LINK)) {
    if (flags == INPUT_CONFIRM) SwitchToTargetPage(interface);
  } else if (HasFlag(ALTERNATIVES)) {
    if (flags == INPUT_LEFT) m_currentAlternative = (m_currentAlternative + 1) % count;
    if (flags == INPUT_RIGHT) m_currentAlternative = m_currentAlternative - 1 < 0 ? count - 1 : m_currentAlternative - 1;
  } else if (flags == INPUT_CONFIRM && interface != nullptr) {
    interface->ClearActiveFlag();
  }
}

void IHM_ELEMENT_ABC::HandleMouse(IHM_INTERFACE* interface, IHM_PAGE* page, IHM_ELEMENTS_LIST* list,
                                  uint32_t* flags, int32_t x, int32_t y) {
  // An inert element is passed over entirely: it gets no event 34, and its pointed flag stays as
  // it was.
  if (!IsActionValid() || HasFlag(MOUSE_INERT)) return;
  // The events may close the menu and let its levels go: those used after
  // a raise are held until the pass is over (the raise holds this element).
  const COM_INSTANCE holds[] = {KCOM::HoldAcrossEvents(interface), KCOM::HoldAcrossEvents(page),
                                KCOM::HoldAcrossEvents(list)};
  int32_t position[2] = {x, y};
  // Raised before the hit test, so handlers also hear of positions outside the element, and the
  // test then uses whatever place the handler gave it.
  RaiseEvent(34, position, sizeof position);
  const VIEWPORT* viewport = interface != nullptr ? interface->GetViewport() : nullptr;
  if (!ContainsPoint(viewport, x, y)) {
    ClearPointed();
    return;
  }
  if (flags != nullptr && *flags == INPUT_CLICK) {
    if (HasFlag(PAGE_LINK)) {
      *flags = 0;
      // The click was cleared from the caller's flags first, so whatever reads the same word later
      // in the pass does not take it as a click on the new page.
      SwitchToTargetPage(interface);
    } else if (HasFlag(ALTERNATIVES)) {
      // IsActionValid has already ruled out an empty list, which would make this a division by
      // zero.
      m_currentAlternative = (m_currentAlternative + 1) % GetAlternativeCount();
    } else if (HasFlag(SCROLL_UP)) {
      if (IHM_ELEMENT_TEXT* text = GetLinkedText()) text->ScrollUp(viewport);
    } else if (HasFlag(SCROLL_DOWN)) {
      if (IHM_ELEMENT_TEXT* text = GetLinkedText()) text->ScrollDown(viewport);
    } else {
      uint32_t block[3] = {WordOf(interface), WordOf(page), WordOf(list)};
      RaiseEvent(METHOD_CLICK, block, sizeof block);
    }
  }
  // Reached with or without a click: having the pointer over an element is enough to make it the
  // list's current one.
  if (list != nullptr && GetHandle() != nullptr) list->SetCurrentElementByInstance(COM_INSTANCE(GetHandle()));
  SetPointed();
}

void IHM_ELEMENT_ABC::UpdateBlink(IHM_INTERFACE*, IHM_PAGE*, IHM_ELEMENTS_LIST*, float ms) {
  if (!HasFlag(BLINKING) || !IsVisible()) return;
  // The phase runs past the period before it restarts, and the excess is dropped. With a period of
  // 1000 and steps of 400 ms it goes 400, 800, 1200, then 0.
  if (m_blinkPhase > m_blinkPeriod)
    m_blinkPhase = 0.0f;
  else
    m_blinkPhase += ms;
}

void IHM_ELEMENT_ABC::DisplayInList(IHM_INTERFACE* interface, IHM_PAGE*, IHM_ELEMENTS_LIST*) {
  const VIEWPORT* viewport = interface != nullptr ? interface->GetViewport() : nullptr;
  if (IsVisibleNow()) {
    if (HasFlag(DEFERRED)) {
      if (GetHandle() != nullptr) INTERFACE_MANAGER::Instance()->QueueElement(COM_INSTANCE(GetHandle()));
    } else {
      Display(viewport);
    }
  }
  // The chosen alternative is drawn even when this element is hidden, in the dark half of its
  // blink or deferred. Its Display is called directly, so its own visibility, blinking and
  // deferral are not consulted here. The range test is needed because SetCurrentAlternative and
  // stored images can set an index beyond the list.
  if (HasFlag(ALTERNATIVES) && m_currentAlternative >= 0 && m_currentAlternative < GetAlternativeCount()) {
    if (IHM_ELEMENT_ABC* alternative = From(m_alternatives[static_cast<size_t>(m_currentAlternative)]))
      alternative->Display(viewport);
  }
}

// Only the yes/no queries 19 and 27 write to result; method 18 answers through pointers found in
// its arguments.
void IHM_ELEMENT_ABC::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    // A page, a text: any other object is warned and read as none.
    case 16: SetTargetPage(IHM_PAGE::From(reader.ObjectOfClass(IHM_PAGE::CLASS_ID))); return;
    case 17: {
      // An interface element that does not lead back here through its own
      // alternatives: any other object, the element itself or a ring of
      // alternatives is refused, warned (a ring would hold its elements
      // for the run, and showing it would never end).
      bool refused = false;
      const COM_INSTANCE alternative = reader.ObjectOfClass(CLASS_ID, &refused);
      if (refused) return;
      if (LeadsBackThroughAlternatives(alternative)) {
        LogWarning("IHM_ELEMENT %d : element %d_%d is this element or shows it as an alternative; it is not added",
                   GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1, alternative.GetHandle()->GetClassId(),
                   alternative.GetHandle()->GetObjectId());
        return;
      }
      AddAlternative(alternative);
      return;
    }
    case 18: {
      auto* page = reader.Pointer<COM_INSTANCE>();
      auto* linked = reader.Pointer<uint8_t>();
      IHM_PAGE* target = GetTargetPage();
      KSERV::StoreReferenceOut(page, target != nullptr ? COM_INSTANCE(target->GetHandle()) : COM_INSTANCE());
      // A target page outlives a change of mode, so the page can be answered while this byte is 0:
      // the byte says whether the link is the active mode.
      if (linked != nullptr) *linked = target != nullptr && HasFlag(PAGE_LINK) ? 1 : 0;
      return;
    }
    case 19: KSERV::StoreBoolResult(result, IsVisible()); return;
    case 20: Show(); return;
    case 21: Hide(); return;
    case 27: KSERV::StoreBoolResult(result, IsCurrent()); return;
    case 30: SetScrollUpText(IHM_ELEMENT_TEXT::From(reader.ObjectOfClass(IHM_ELEMENT_TEXT::CLASS_ID))); return;
    case 31: SetScrollDownText(IHM_ELEMENT_TEXT::From(reader.ObjectOfClass(IHM_ELEMENT_TEXT::CLASS_ID))); return;
    case 32: SetMouseInert(reader.Bool() ? 1 : 0); return;
    // Default answer to the click HandleMouse raises for an element without a mode: the interface,
    // first of the three words, is deactivated. A script class that overrides the method replaces
    // this.
    case METHOD_CLICK: {
      IHM_INTERFACE* interface = IHM_INTERFACE::From(reader.Object());
      if (interface == nullptr)
        LogBareWarning();
      else
        interface->Deactivate();
      return;
    }
    case 35: Display(nullptr); return;
    case 36: SetDeferred(reader.Bool()); return;
    case 37: SetBlinking(reader.Bool()); return;
    case 38: SetBlinkPeriod(reader.Float()); return;
    default: return;  // 22 to 26, 28, 29, 34, 39: empty
  }
}

}  // namespace VYN::M3D
