/*
 * Runs a 2D menu as a tree: an interface holds pages, a page holds element lists and a list holds
 * elements. Each level keeps its children as counted references, plus the index of the current
 * one. Keys go down through the current child, while mouse, update and display calls walk the
 * children in order. A child has one owner at a time: adding it takes it from its former owner,
 * and removal clears its link back. Element handlers may change the tree or release parts of it
 * while a call is running. Scripts reach the same operations by number through CallMethod.
 */
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"

#include <new>
#include <type_traits>
#include <utility>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Builds the object in storage the caller already provides, whose size comes from the descriptors
// below; arguments carries the handle the new object belongs to.
template <class T>
int32_t ConstructMenuLevel(void* self, void*, void* arguments) {
  new (self) T(T::GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
// Ends the object's life without freeing its storage, the counterpart of the placement new above.
template <class T>
int32_t DestructMenuLevel(void* self, void*, void*) {
  static_cast<T*>(static_cast<KCOM::COMMUNICATOR*>(self))->~T();
  return 0;
}
// One function is instantiated for each method number, so the number is fixed at compile time.
// self is a reference, not the object: a null one, or one to another class, makes the call do
// nothing and still return 0. The entry receives result before arguments, while CallMethod takes
// them the other way round.
template <class T, int32_t N>
int32_t MenuMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (T* object = T::From(*static_cast<COM_INSTANCE*>(self))) object->CallMethod(N, arguments, result);
  return 0;
}
// The class of the counted reference a method answers (the page's method 22,
// a list), which the caller releases; null for a value.
template <class T>
KCOM::CLASS_DESCRIPTOR* MenuResultClass(int32_t number) {
  // The number must stay in step with the case of IHM_PAGE::CallMethod that answers through
  // StoreReferenceResult.
  if constexpr (std::is_same_v<T, IHM_PAGE>)
    if (number == 22) return IHM_ELEMENTS_LIST::GetClassDescriptor();
  return nullptr;
}
// The sequence counts from 0 and script numbers start at 16, so I = 6 registers method 22.
template <class T, int32_t... I>
void AddMenuMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, I...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + I, &MenuMethod<T, 16 + I>, MenuResultClass<T>(16 + I)), ...);
}
// LAST is the highest script number of the class, and numbers 16 to LAST are registered: 25 for
// the page gives a sequence of 10, methods 16 to 25. A case added to CallMethod beyond LAST is not
// registered until LAST is raised too.
template <class T, int32_t LAST>
void InitMenuClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructMenuLevel<T>, &DestructMenuLevel<T>);
  AddMenuMethods<T>(descriptor, std::make_integer_sequence<int32_t, LAST - 15>());
}

// Interface method 33 works on the reference it is called through.
void InitInterfaceClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // This registers 33 with the generic entry along with the rest of 16 to 34; the next call then
  // replaces that one entry.
  InitMenuClass<IHM_INTERFACE, 34>(descriptor);
  descriptor->OverrideMethod(33, &AssignCallingReference);
}

KCOM::COMMUNICATOR_DESCRIPTOR s_interfaceDescriptor(VYN_STRING(""), IHM_INTERFACE::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(IHM_INTERFACE)),
                                                    &InitInterfaceClass, VYN_STRING(""),
                                                    KCOM::COMMUNICATOR::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_pageDescriptor(VYN_STRING(""), IHM_PAGE::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(IHM_PAGE)), &InitMenuClass<IHM_PAGE, 25>,
                                               VYN_STRING(""), KCOM::COMMUNICATOR::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_listDescriptor(VYN_STRING(""), IHM_ELEMENTS_LIST::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(IHM_ELEMENTS_LIST)),
                                               &InitMenuClass<IHM_ELEMENTS_LIST, 31>, VYN_STRING(""),
                                               KCOM::COMMUNICATOR::GetClassDescriptor());


// Two references are the same child when their handles are equal. A null item is never found, and
// the answer -1 is also the value the callers use for no child.
int32_t FindSame(const std::vector<COM_INSTANCE>& items, const COM_INSTANCE& item) {
  if (item.IsNull()) return -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].GetHandle() == item.GetHandle()) return static_cast<int32_t>(i);
  return -1;
}

// A walk over children whose calls may change the array: the children
// present when it starts, each called while it is still listed (one
// removed is not called after its removal, one added waits for the next
// walk); no reference is taken for a call, the array's own hold keeps the
// child.
template <class T, class CALL>
void WalkChildren(const std::vector<COM_INSTANCE>& items, CALL call) {
  // The copied handles are only compared, not followed, so one whose child has gone in the
  // meantime does no harm.
  std::vector<COM_HANDLE*> handles;
  handles.reserve(items.size());
  for (const COM_INSTANCE& item : items) handles.push_back(item.GetHandle());
  for (COM_HANDLE* handle : handles) {
    // The live array is searched again for each handle. With A, B and C listed, if A's call
    // removes B and adds D, B is no longer found and is skipped, C is called, and D is not in the
    // copy.
    for (const COM_INSTANCE& item : items) {
      if (item.GetHandle() != handle) continue;
      if (T* child = T::From(item)) call(child);
      // The search must stop here: the call may have grown or shrunk the array, which would leave
      // the loop's iterators invalid.
      break;
    }
  }
}

// Script methods answering (out int, out bool): the current index and true.
void StoreCurrentIndex(KSERV::ARGUMENT_READER& reader, int32_t current) {
  // Both pointers are taken before either is tested, so a null one does not shift the reading of
  // the other. An index of -1 is passed on as it is.
  auto* index = reader.Pointer<int32_t>();
  auto* found = reader.Pointer<uint8_t>();
  if (index != nullptr) *index = current;
  if (found != nullptr) *found = 1;
}

// Script methods answering (out reference, out bool): the current child and
// true; with none, a new empty object of the child's class and false.
void StoreCurrentOrNew(KSERV::ARGUMENT_READER& reader, COM_INSTANCE current,
                       KCOM::COMMUNICATOR_DESCRIPTOR* childClass) {
  auto* out = reader.Pointer<COM_INSTANCE>();
  auto* found = reader.Pointer<uint8_t>();
  // Noted before the creation below, after which current would no longer tell whether a child was
  // listed.
  const bool listed = !current.IsNull();
  // current is this function's own copy, so the new object goes to the script only and does not
  // join the page or interface.
  if (!listed) current.CreateNewFromDescriptor(childClass, VYN_STRING(""));
  KSERV::StoreReferenceOut(out, current);
  if (found != nullptr) *found = listed ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- element list

KCOM::COMMUNICATOR_DESCRIPTOR* IHM_ELEMENTS_LIST::GetClassDescriptor() { return &s_listDescriptor; }

// Answers null both for a null reference and for an object of another class, so callers can pass
// any reference and test the result once.
IHM_ELEMENTS_LIST* IHM_ELEMENTS_LIST::From(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : dynamic_cast<IHM_ELEMENTS_LIST*>(reference.GetCommunicator(0));
}

IHM_ELEMENTS_LIST::IHM_ELEMENTS_LIST(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

// An element held elsewhere outlives the list, so its link to this list is undone here. The owner
// test leaves alone an element that is anchored to another list.
IHM_ELEMENTS_LIST::~IHM_ELEMENTS_LIST() {
  for (const COM_INSTANCE& element : m_elements)
    if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element); e != nullptr && e->GetAnchorList() == this) e->Unanchor();
  m_elements.clear();
}

int32_t IHM_ELEMENTS_LIST::IndexOf(const COM_INSTANCE& element) const { return FindSame(m_elements, element); }

// Ignores an object that is not an element and one already listed, so an element stands in the
// list at most once.
void IHM_ELEMENTS_LIST::AddElement(const COM_INSTANCE& element) {
  IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element);
  if (e == nullptr || IndexOf(element) >= 0) return;
  // The former list must let go before the new anchor is set: once AnchorToList has run,
  // GetAnchorList would answer this list and the former one could no longer be found.
  if (e->HasFlag(IHM_ELEMENT_ABC::ANCHORED) && e->GetAnchorList() != nullptr) e->GetAnchorList()->RemoveElement(element);
  e->AnchorToList(this);
  m_elements.push_back(element);
}

// An element that is not listed gives index -1, which RemoveElementAt refuses with false.
bool IHM_ELEMENTS_LIST::RemoveElement(const COM_INSTANCE& element) { return RemoveElementAt(IndexOf(element)); }

bool IHM_ELEMENTS_LIST::RemoveElementAt(int32_t index) {
  if (index < 0 || index >= GetElementCount()) return false;
  // A copy rather than a reference into the array: it keeps the element alive through the erase,
  // so a last reference is released only on return, when the array is already consistent.
  const COM_INSTANCE element = m_elements[static_cast<size_t>(index)];
  if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element); e != nullptr && e->GetAnchorList() == this) e->Unanchor();
  m_elements.erase(m_elements.begin() + index);
  return true;
}

void IHM_ELEMENTS_LIST::ClearElements() {
  // Swapped out first: an element that goes with its last reference may
  // reach this list.
  std::vector<COM_INSTANCE> elements;
  elements.swap(m_elements);
  for (const COM_INSTANCE& element : elements)
    if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element); e != nullptr && e->GetAnchorList() == this) e->Unanchor();
}

// Only positions are exchanged. m_current stays the same index and no current event is sent, so
// with m_current 0, swapping 0 and 2 makes the element that was at 2 the current one.
void IHM_ELEMENTS_LIST::SwapElements(int32_t i, int32_t j) {
  if (i < 0 || j < 0 || i >= GetElementCount() || j >= GetElementCount()) return;
  std::swap(m_elements[static_cast<size_t>(i)], m_elements[static_cast<size_t>(j)]);
}

// An index out of range, including the -1 that stands for no current element, answers a null
// reference, so callers need no range test of their own before From.
COM_INSTANCE IHM_ELEMENTS_LIST::GetElementRef(int32_t i) const {
  return i >= 0 && i < GetElementCount() ? m_elements[static_cast<size_t>(i)] : COM_INSTANCE();
}

// Moves the selection and tells both elements: the old one first, then the new one. -1 is a valid
// request for no selection and returns true; with 3 elements, -2 or 3 sets -1 and returns false.
// Asking for the index that is already current still runs both calls on that element.
bool IHM_ELEMENTS_LIST::SetCurrentElement(int32_t index) {
  if (index < -1 || index >= GetElementCount()) {
    m_current = -1;
    return false;
  }
  // The events 26 and 25 may let this list go.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  if (IHM_ELEMENT_ABC* current = IHM_ELEMENT_ABC::From(GetElementRef(m_current))) current->ClearCurrent();
  // Event 26 may have changed the list: the index names what is there now.
  if (index >= GetElementCount()) {
    m_current = -1;
    return false;
  }
  // Set before SetCurrent runs, so a handler of that event that asks for the current index already
  // gets the new one.
  m_current = index;
  if (IHM_ELEMENT_ABC* next = IHM_ELEMENT_ABC::From(GetElementRef(index))) next->SetCurrent();
  return true;
}

// Unlike an index out of range, an element that is not listed leaves the current selection as it
// was.
bool IHM_ELEMENTS_LIST::SetCurrentElementByInstance(const COM_INSTANCE& element) {
  const int32_t index = IndexOf(element);
  return index >= 0 && SetCurrentElement(index);
}

void IHM_ELEMENTS_LIST::SetElementTargetPage(int32_t index, IHM_PAGE* page) {
  if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(GetElementRef(index))) e->SetTargetPage(page);
}

// Up and down move the selection and wrap round. With 3 elements, up from 0 gives 2 and down from
// 2 gives (2 + 1) % 3 = 0; from -1, up gives 2 and down gives 0. The count test also keeps the
// remainder from dividing by zero. The flags are compared as a whole, so up or down combined with
// another bit does not move the selection.
void IHM_ELEMENTS_LIST::HandleInput(IHM_INTERFACE* interface, IHM_PAGE* page, uint32_t flags) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  const int32_t count = GetElementCount();
  if (flags == IHM_ELEMENT_ABC::INPUT_UP && count > 0)
    SetCurrentElement(m_current - 1 < 0 ? count - 1 : m_current - 1);
  else if (flags == IHM_ELEMENT_ABC::INPUT_DOWN && count > 0)
    SetCurrentElement((m_current + 1) % count);
  // Looked up after the move, so the newly selected element receives the same key, and a list
  // changed by the events is read as it now stands.
  if (IHM_ELEMENT_ABC* current = IHM_ELEMENT_ABC::From(GetElementRef(m_current)))
    current->HandleKey(interface, page, this, flags);
}

// Hidden elements are updated too; visibility is tested only for the mouse and for drawing.
void IHM_ELEMENTS_LIST::Update(IHM_INTERFACE* interface, IHM_PAGE* page, float ms) {
  WalkChildren<IHM_ELEMENT_ABC>(m_elements, [&](IHM_ELEMENT_ABC* e) { e->UpdateBlink(interface, page, this, ms); });
}

void IHM_ELEMENTS_LIST::HandleMouse(IHM_INTERFACE* interface, IHM_PAGE* page, uint32_t* flags, int32_t x, int32_t y) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  WalkChildren<IHM_ELEMENT_ABC>(m_elements, [&](IHM_ELEMENT_ABC* e) {
    // The flags go by pointer to each visible element in turn, so what one element changes in them
    // is seen by those after it.
    if (e->IsVisible()) e->HandleMouse(interface, page, this, flags, x, y);
  });
}

void IHM_ELEMENTS_LIST::Display(IHM_INTERFACE* interface, IHM_PAGE* page) {
  if (!IsEnabled()) return;
  WalkChildren<IHM_ELEMENT_ABC>(m_elements, [&](IHM_ELEMENT_ABC* e) {
    if (e->IsVisible()) e->DisplayInList(interface, page, this);
  });
}

// Runs for each element whatever the enabled and visible states, unlike Display.
void IHM_ELEMENTS_LIST::ForEachElementHook(IHM_INTERFACE* interface, IHM_PAGE* page) {
  WalkChildren<IHM_ELEMENT_ABC>(m_elements, [&](IHM_ELEMENT_ABC* e) { e->Hook17(interface, page, this); });
}

// Arguments are read from the block in the order the script passes them, so the reads in a case
// must keep that order. A number without a case does nothing.
void IHM_ELEMENTS_LIST::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 16: KSERV::StoreResult(result, GetElementCount()); return;
    case 17: {
      // An index out of range is only warned about, and the script's out reference keeps its
      // value.
      const int32_t index = reader.Int();
      auto* out = reader.Pointer<COM_INSTANCE>();
      if (index < 0 || index >= GetElementCount())
        LogBareWarning();
      else
        KSERV::StoreReferenceOut(out, GetElementRef(index));
      return;
    }
    case 18: {
      auto* out = reader.Pointer<COM_INSTANCE>();
      auto* found = reader.Pointer<uint8_t>();
      // With no current element the script gets a null reference and 0; no new object is made
      // here, unlike the matching methods of the page and the interface.
      const COM_INSTANCE current = GetCurrentElementRef();
      KSERV::StoreReferenceOut(out, current);
      if (found != nullptr) *found = current.IsNull() ? 0 : 1;
      return;
    }
    case 19: StoreCurrentIndex(reader, m_current); return;
    case 20: SetCurrentElementByInstance(reader.Object()); return;
    case 21: SetCurrentElement(reader.Int()); return;
    case 22: {
      // Only a 2D element joins the list: any other object is warned.
      const COM_INSTANCE element = reader.ObjectOfClass(IHM_ELEMENT_ABC::CLASS_ID);
      if (!element.IsNull()) AddElement(element);
      return;
    }
    case 23: {
      // Read in its own statement because C++ does not fix the order in which call arguments are
      // evaluated, and the index comes before the page in the block.
      const int32_t index = reader.Int();
      SetElementTargetPage(index, IHM_PAGE::From(reader.ObjectOfClass(IHM_PAGE::CLASS_ID)));
      return;
    }
    case 24: KSERV::StoreBoolResult(result, IsEnabled()); return;
    case 25: Enable(); return;
    case 26: Disable(); return;
    case 29: {
      // Read apart for the same reason: two Int calls inside one argument list could be taken in
      // either order.
      const int32_t i = reader.Int();
      SwapElements(i, reader.Int());
      return;
    }
    case 30: RemoveElementAt(reader.Int()); return;
    case 31: RemoveElement(reader.Object()); return;
    default: return;
  }
}

// ---------------------------------------------------------------- page

KCOM::COMMUNICATOR_DESCRIPTOR* IHM_PAGE::GetClassDescriptor() { return &s_pageDescriptor; }

IHM_PAGE* IHM_PAGE::From(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : dynamic_cast<IHM_PAGE*>(reference.GetCommunicator(0));
}

IHM_PAGE::IHM_PAGE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

// Lists held elsewhere outlive the page, so their link to it is cleared here.
IHM_PAGE::~IHM_PAGE() { ClearLists(); }

// Keeps a list on one page at a time, and at most once there. The former page is asked to remove
// it before the owner changes, since GetOwnerPage is the only way to find that page.
void IHM_PAGE::AddList(const COM_INSTANCE& list) {
  IHM_ELEMENTS_LIST* l = IHM_ELEMENTS_LIST::From(list);
  if (l == nullptr || FindSame(m_lists, list) >= 0) return;
  if (l->HasOwnerPage() && l->GetOwnerPage() != nullptr) l->GetOwnerPage()->RemoveList(list);
  l->SetOwnerPage(this);
  m_lists.push_back(list);
}

bool IHM_PAGE::RemoveList(const COM_INSTANCE& list) {
  const int32_t index = FindSame(m_lists, list);
  if (index < 0) return false;
  // The copy keeps the list alive until the array has been updated.
  const COM_INSTANCE removed = m_lists[static_cast<size_t>(index)];
  if (IHM_ELEMENTS_LIST* l = IHM_ELEMENTS_LIST::From(removed); l != nullptr && l->GetOwnerPage() == this)
    l->ClearOwnerPage();
  m_lists.erase(m_lists.begin() + index);
  return true;
}

// The array is emptied before any reference is released, so a list that goes with its last
// reference finds the page already without lists.
void IHM_PAGE::ClearLists() {
  std::vector<COM_INSTANCE> lists;
  lists.swap(m_lists);
  for (const COM_INSTANCE& list : lists)
    if (IHM_ELEMENTS_LIST* l = IHM_ELEMENTS_LIST::From(list); l != nullptr && l->GetOwnerPage() == this)
      l->ClearOwnerPage();
}

COM_INSTANCE IHM_PAGE::GetListRef(int32_t i) const {
  return i >= 0 && i < GetListCount() ? m_lists[static_cast<size_t>(i)] : COM_INSTANCE();
}

// Only the index changes: unlike the choice of an element, no event is sent. -1 means no current
// list and is accepted.
bool IHM_PAGE::SetCurrentList(int32_t index) {
  if (index < -1 || index >= GetListCount()) {
    m_current = -1;
    return false;
  }
  m_current = index;
  return true;
}

bool IHM_PAGE::SetCurrentListByInstance(const COM_INSTANCE& list) {
  const int32_t index = FindSame(m_lists, list);
  // An unlisted list deselects the current one, whereas the element list and the interface keep
  // their selection in the same case.
  if (index < 0) {
    m_current = -1;
    return false;
  }
  m_current = index;
  return true;
}

// Only the current list gets keys; with none current the key is dropped.
void IHM_PAGE::HandleInput(IHM_INTERFACE* interface, uint32_t flags) {
  if (IHM_ELEMENTS_LIST* list = IHM_ELEMENTS_LIST::From(GetCurrentListRef())) list->HandleInput(interface, this, flags);
}

void IHM_PAGE::Update(IHM_INTERFACE* interface, float ms) {
  WalkChildren<IHM_ELEMENTS_LIST>(m_lists, [&](IHM_ELEMENTS_LIST* l) {
    if (l->IsEnabled()) l->Update(interface, this, ms);
  });
}

void IHM_PAGE::HandleMouse(IHM_INTERFACE* interface, uint32_t* flags, int32_t x, int32_t y) {
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  WalkChildren<IHM_ELEMENTS_LIST>(m_lists, [&](IHM_ELEMENTS_LIST* l) {
    if (l->IsEnabled()) l->HandleMouse(interface, this, flags, x, y);
  });
}

// Disabled lists are not filtered here because IHM_ELEMENTS_LIST::Display tests that itself.
void IHM_PAGE::Display(IHM_INTERFACE* interface) {
  if (!IsEnabled()) return;
  WalkChildren<IHM_ELEMENTS_LIST>(m_lists, [&](IHM_ELEMENTS_LIST* l) { l->Display(interface, this); });
}

void IHM_PAGE::ForEachElementHook(IHM_INTERFACE* interface) {
  WalkChildren<IHM_ELEMENTS_LIST>(m_lists, [&](IHM_ELEMENTS_LIST* l) { l->ForEachElementHook(interface, this); });
}

void IHM_PAGE::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 16: SetCurrentList(reader.Int()); return;
    case 17: SetCurrentListByInstance(reader.Object()); return;
    case 18: KSERV::StoreResult(result, GetListCount()); return;
    case 19: StoreCurrentIndex(reader, m_current); return;
    case 20: StoreCurrentOrNew(reader, GetCurrentListRef(), IHM_ELEMENTS_LIST::GetClassDescriptor()); return;
    case 21: {
      // Only a list of elements joins the page: any other object is warned.
      const COM_INSTANCE list = reader.ObjectOfClass(IHM_ELEMENTS_LIST::CLASS_ID);
      if (!list.IsNull()) AddList(list);
      return;
    }
    // An index out of range answers a null reference. This is the counted result that
    // MenuResultClass declares for method 22.
    case 22: KSERV::StoreReferenceResult(result, GetListRef(reader.Int())); return;
    case 23: KSERV::StoreBoolResult(result, IsEnabled()); return;
    case 24: Enable(); return;
    case 25: Disable(); return;
    default: return;
  }
}

// ---------------------------------------------------------------- interface

KCOM::COMMUNICATOR_DESCRIPTOR* IHM_INTERFACE::GetClassDescriptor() { return &s_interfaceDescriptor; }

IHM_INTERFACE* IHM_INTERFACE::From(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : dynamic_cast<IHM_INTERFACE*>(reference.GetCommunicator(0));
}

IHM_INTERFACE::IHM_INTERFACE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {
  // If the creation fails, m_background stays null; the code that uses the background tests for
  // that.
  if (COM_HANDLE* quad = IHM_ELEMENT_QUAD::GetClassDescriptor()->CreateInstance()) m_background = COM_INSTANCE(quad);
}

// Pages held elsewhere survive with their lists and elements in place, unlike after ClearPages;
// only their link to this interface is cleared.
IHM_INTERFACE::~IHM_INTERFACE() {
  DropPages();
  m_background.Clear();
}

IHM_ELEMENT_QUAD* IHM_INTERFACE::GetBackground() const { return IHM_ELEMENT_QUAD::From(m_background); }

// Follows the same rule as lists on a page: one interface at a time, left before the new owner is
// set.
void IHM_INTERFACE::AddPage(const COM_INSTANCE& page) {
  IHM_PAGE* p = IHM_PAGE::From(page);
  if (p == nullptr || FindSame(m_pages, page) >= 0) return;
  if (p->HasOwnerInterface() && p->GetOwnerInterface() != nullptr) p->GetOwnerInterface()->RemovePage(page);
  p->SetOwnerInterface(this);
  m_pages.push_back(page);
}

bool IHM_INTERFACE::RemovePage(const COM_INSTANCE& page) {
  const int32_t index = FindSame(m_pages, page);
  if (index < 0) return false;
  const COM_INSTANCE removed = m_pages[static_cast<size_t>(index)];
  if (IHM_PAGE* p = IHM_PAGE::From(removed); p != nullptr && p->GetOwnerInterface() == this) p->ClearOwnerInterface();
  m_pages.erase(m_pages.begin() + index);
  return true;
}

// Hands the references back so that the caller decides when the pages are released; the destructor
// discards them at once, ClearPages keeps them until its work is done.
std::vector<COM_INSTANCE> IHM_INTERFACE::DropPages() {
  std::vector<COM_INSTANCE> pages;
  pages.swap(m_pages);
  for (const COM_INSTANCE& page : pages)
    if (IHM_PAGE* p = IHM_PAGE::From(page); p != nullptr && p->GetOwnerInterface() == this) p->ClearOwnerInterface();
  return pages;
}

void IHM_INTERFACE::ClearPages() {
  // The pages are dropped first and let go last: each list empties while
  // its page still holds it.
  const std::vector<COM_INSTANCE> pages = DropPages();
  // Pages and lists that something else still refers to are emptied as well: such a page remains
  // but has no lists, and such a list has no elements.
  for (const COM_INSTANCE& page : pages) {
    IHM_PAGE* p = IHM_PAGE::From(page);
    if (p == nullptr) continue;
    for (int32_t i = 0; i < p->GetListCount(); ++i)
      if (IHM_ELEMENTS_LIST* l = IHM_ELEMENTS_LIST::From(p->GetListRef(i))) l->ClearElements();
    p->ClearLists();
  }
}

COM_INSTANCE IHM_INTERFACE::GetPageRef(int32_t i) const {
  return i >= 0 && i < GetPageCount() ? m_pages[static_cast<size_t>(i)] : COM_INSTANCE();
}

IHM_PAGE* IHM_INTERFACE::GetCurrentPage() const { return IHM_PAGE::From(GetCurrentPageRef()); }

bool IHM_INTERFACE::SetCurrentPage(int32_t index) {
  if (index < -1 || index >= GetPageCount()) {
    m_current = -1;
    return false;
  }
  m_current = index;
  return true;
}

bool IHM_INTERFACE::SetCurrentPageByInstance(const COM_INSTANCE& page) {
  const int32_t index = FindSame(m_pages, page);
  // An unlisted page leaves the current page unchanged.
  if (index < 0) return false;
  m_current = index;
  return true;
}

void IHM_INTERFACE::Activate() {
  if (GetHandle() != nullptr) INTERFACE_MANAGER::Instance()->AddActiveInterface(COM_INSTANCE(GetHandle()));
}

// The flag is cleared even without a handle, while the manager can only be told when there is one.
void IHM_INTERFACE::Deactivate() {
  ClearActiveFlag();
  if (GetHandle() != nullptr) INTERFACE_MANAGER::Instance()->RemoveActiveInterface(COM_INSTANCE(GetHandle()));
}

// Asks the manager's list, which is separate from the flag that Update, HandleMouse and Display
// test. The manager pointer may be null here, and the answer is then false.
bool IHM_INTERFACE::IsActive() const {
  INTERFACE_MANAGER* manager = INTERFACE_MANAGER::GetInstancePointer();
  return manager != nullptr && GetHandle() != nullptr && manager->IsInterfaceActive(COM_INSTANCE(GetHandle()));
}

void IHM_INTERFACE::SetBackgroundMaterial(const COM_INSTANCE& material) {
  if (IHM_ELEMENT_QUAD* quad = GetBackground()) quad->SetMaterial(material);
}

// Keys depend on the input switch alone, while the mouse also needs the active flag. The hold
// keeps this interface alive if an element's handler releases it during the call.
void IHM_INTERFACE::HandleInput(uint32_t flags) {
  if (!IsInputEnabled()) return;
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  if (IHM_PAGE* page = GetCurrentPage()) page->HandleInput(this, flags);
}

void IHM_INTERFACE::Update(float ms) {
  if (!IsActiveFlag()) return;
  WalkChildren<IHM_PAGE>(m_pages, [&](IHM_PAGE* p) {
    if (p->IsEnabled()) p->Update(this, ms);
  });
}

void IHM_INTERFACE::HandleMouse(uint32_t* flags, int32_t x, int32_t y) {
  if (!IsActiveFlag() || !IsInputEnabled()) return;
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  WalkChildren<IHM_PAGE>(m_pages, [&](IHM_PAGE* p) {
    if (p->IsEnabled()) p->HandleMouse(this, flags, x, y);
  });
}

void IHM_INTERFACE::SetViewport(const VIEWPORT* viewport) { m_viewport = KCOM::KEPT_OBJECT::Of(viewport); }

const VIEWPORT* IHM_INTERFACE::GetViewport() const { return m_viewport.Get<VIEWPORT>(); }

void IHM_INTERFACE::Display() {
  if (!IsActiveFlag()) return;
  IHM_ELEMENT_QUAD* background = GetBackground();
  // A background without a material is not drawn, so handing it a null material hides it.
  if (background != nullptr && !background->GetMaterialSlot().IsNull()) {
    // The corners and texture coordinates match index by index: the third point (100, 0) takes (1,
    // 0). Both are set again before each drawing, so other values given to the quad do not last.
    const float points[4][2] = {{0, 0}, {0, 100}, {100, 0}, {100, 100}};
    const float uvs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    background->SetPoints(points);
    background->SetTexCoords(uvs);
    background->Display(GetViewport());
  }
  // The pages are drawn after the background, in array order; each page tests its own enabled
  // state.
  WalkChildren<IHM_PAGE>(m_pages, [&](IHM_PAGE* p) { p->Display(this); });
}

void IHM_INTERFACE::ForEachElementHook() {
  WalkChildren<IHM_PAGE>(m_pages, [&](IHM_PAGE* p) { p->ForEachElementHook(this); });
}

void IHM_INTERFACE::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 16: {
      // Only a page joins the interface: any other object is warned.
      const COM_INSTANCE page = reader.ObjectOfClass(IHM_PAGE::CLASS_ID);
      if (!page.IsNull()) AddPage(page);
      return;
    }
    case 17: {
      const int32_t index = reader.Int();
      // The warning does not stop the call. With 3 pages, index 3 is warned and SetCurrentPage
      // then sets -1, and -1 itself is warned too although it validly selects no page.
      if (index < 0 || index >= GetPageCount()) LogWarning("IHM_INTERFACE : page index %d outside 0..%d", index,
                                                           GetPageCount() - 1);
      SetCurrentPage(index);
      return;
    }
    case 18: SetCurrentPageByInstance(reader.Object()); return;
    case 19: KSERV::StoreResult(result, GetPageCount()); return;
    case 20: StoreCurrentIndex(reader, m_current); return;
    // The index alone is answered here; method 21 answers the page itself, or a new one that is
    // not added to the interface.
    case 21: StoreCurrentOrNew(reader, GetCurrentPageRef(), IHM_PAGE::GetClassDescriptor()); return;
    case 22: Display(); return;
    case 23: Activate(); return;
    case 24: Deactivate(); return;
    case 25: ClearPages(); return;
    case 26: KSERV::StoreBoolResult(result, IsActive()); return;
    case 27: KSERV::StoreBoolResult(result, IsActiveFlag()); return;
    case 28: SetActiveFlag(); return;
    case 29: ClearActiveFlag(); return;
    case 30: SetEnabledFlag(reader.Bool()); return;
    case 31: KSERV::StoreBoolResult(result, IsInputEnabled()); return;
    case 32: {
      const COM_INSTANCE viewport = reader.Object();
      SetViewport(KCOM::ReferencedOfClass<VIEWPORT>(viewport));
      return;
    }
    case 34: {
      // A material: any other object (the interface itself) is refused,
      // warned, and the background keeps its material.
      bool refused = false;
      const COM_INSTANCE material = reader.ObjectOfClass(MATERIAL_ABC::CLASS_ID, &refused);
      // The flag decides rather than a null test, so a null reference that was not refused still
      // reaches the background.
      if (!refused) SetBackgroundMaterial(material);
      return;
    }
    default: return;
  }
}

}  // namespace VYN::M3D
