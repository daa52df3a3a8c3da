/*
 * Collects input events into one flag word and a mouse position, and hands them to the active 2D
 * interfaces once per Update. The constructor attaches two device observers, whose callbacks add
 * bits to m_flags between frames. Update refreshes the screen size, walks the active interfaces
 * and then clears the flags. DisplayFrame draws the same interfaces and, after them, the queued
 * elements. Interfaces may open or close others while they are called, so each walk works from a
 * snapshot and checks every entry against the live list.
 */
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"

#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Set by the constructor and reset by the destructor. GetInstancePointer reads it and so never
// creates the manager, while Instance goes through the descriptor, which does.
INTERFACE_MANAGER* s_interfaceManager = nullptr;

int32_t ConstructInterfaceManager(void* self, void*, void*) {
  new (self) INTERFACE_MANAGER();
  return 0;
}

// Runs the destructor alone, because the object was built by placement new in memory that the
// descriptor supplied.
int32_t DestructInterfaceManager(void* self, void*, void*) {
  static_cast<INTERFACE_MANAGER*>(self)->~INTERFACE_MANAGER();
  return 0;
}

int32_t InterfaceManagerNothing(void*, void*, void*) { return 0; }

void InitInterfaceManagerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructInterfaceManager, &DestructInterfaceManager);
  KSERV::AddScriptMethod(descriptor, 7, &InterfaceManagerNothing);
  KSERV::AddScriptMethod(descriptor, 8, &InterfaceManagerNothing);
}

// Null for a null reference and for an object of another type, so callers test the result once.
KSERV::DEVICE_OBSERVER* ObserverOf(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : dynamic_cast<KSERV::DEVICE_OBSERVER*>(reference.GetCommunicator(0));
}

// OnKeyEvent returns the bit it set, so it does not fit the void callback type; this wrapper drops
// the result. AddCallback and RemoveCallback must both be given this function, not OnKeyEvent.
void OnKeyEventCallback(void* context, int32_t type, int32_t number, int32_t value) {
  INTERFACE_MANAGER::OnKeyEvent(context, type, number, value);
}

}  // namespace

// The descriptor is created on the first call and held by a plain pointer, so no destructor runs
// for it at program exit and late callers can still reach it.
KCOM::SINGLETON_DESCRIPTOR* INTERFACE_MANAGER::GetDescriptor() {
  static auto* descriptor =
      new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING(""), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(INTERFACE_MANAGER)),
                                     &InitInterfaceManagerClass, VYN_STRING(""), nullptr);
  return descriptor;
}

INTERFACE_MANAGER* INTERFACE_MANAGER::Instance() {
  return static_cast<INTERFACE_MANAGER*>(GetDescriptor()->GetInstance());
}
INTERFACE_MANAGER* INTERFACE_MANAGER::GetInstancePointer() { return s_interfaceManager; }
void INTERFACE_MANAGER::DeleteInstance() { GetDescriptor()->DeleteInstance(); }

INTERFACE_MANAGER::INTERFACE_MANAGER() {
  s_interfaceManager = this;
  // The database has to exist before AttachObservers, which creates both observers in it.
  m_database = DATABASE::CreateDatabase(VYN_STRING("InterfaceManagerDatabase"));
  AttachObservers();
}

INTERFACE_MANAGER::~INTERFACE_MANAGER() {
  // Order matters: the observers are detached first so that no event arrives during the teardown,
  // and every reference is released before the database that the observers were created in is
  // deleted.
  DetachObservers();
  m_active.clear();
  m_queue.clear();
  m_mouseObserver.Clear();
  m_keyboardObserver.Clear();
  if (m_database != nullptr) m_database->Delete();
  m_database = nullptr;
  if (s_interfaceManager == this) s_interfaceManager = nullptr;
}

// Called from the constructor alone, so the input service must exist before the manager's first
// use; otherwise there are no observers and input comes only through AddInputFlags and the mouse
// setters.
void INTERFACE_MANAGER::AttachObservers() {
  KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer();
  if (input == nullptr) return;
  KCORE::INPUT_DEVICE_INFO wanted;
  wanted.SetRelAxisXCount(1);
  wanted.SetRelAxisYCount(1);
  wanted.SetButtonCount(2);
  int32_t device = input->FindDevice(wanted, 0);
  if (device != -1) {
    if (COM_HANDLE* handle = KSERV::DEVICE_OBSERVER::GetDescriptor()->CreateInstance(m_database)) {
      m_mouseObserver = COM_INSTANCE(handle);
      // The callback is in place before the observer is given to the device, so the device's first
      // event already reaches the manager.
      if (KSERV::DEVICE_OBSERVER* observer = ObserverOf(m_mouseObserver)) observer->AddCallback(&OnMouseEvent, this);
      input->SetDeviceParam(device, m_mouseObserver);
    }
  }
  // Drops the axes and buttons asked for above; without it the keyboard search would ask for a
  // device that has those as well.
  wanted.Reset();
  wanted.SetKeyCount(102);
  device = input->FindDevice(wanted, 0);
  if (device != -1) {
    if (COM_HANDLE* handle = KSERV::DEVICE_OBSERVER::GetDescriptor()->CreateInstance(m_database)) {
      m_keyboardObserver = COM_INSTANCE(handle);
      if (KSERV::DEVICE_OBSERVER* observer = ObserverOf(m_keyboardObserver))
        observer->AddCallback(&OnKeyEventCallback, this);
      input->SetDeviceParam(device, m_keyboardObserver);
    }
  }
}

// The callbacks leave the observers, and the observers their devices, so
// that no event reaches the deleted manager.
void INTERFACE_MANAGER::DetachObservers() {
  // The input service may already be gone here. The callbacks are still removed, since they hold a
  // pointer to this manager.
  KSERV::INPUT* input = KSERV::INPUT::GetInstancePointer();
  if (KSERV::DEVICE_OBSERVER* observer = ObserverOf(m_mouseObserver)) observer->RemoveCallback(&OnMouseEvent, this);
  if (KSERV::DEVICE_OBSERVER* observer = ObserverOf(m_keyboardObserver))
    observer->RemoveCallback(&OnKeyEventCallback, this);
  if (input != nullptr) {
    if (!m_mouseObserver.IsNull()) input->RemoveDeviceObserver(m_mouseObserver);
    if (!m_keyboardObserver.IsNull()) input->RemoveDeviceObserver(m_keyboardObserver);
  }
}

// The position is read again on every event of the device, whatever its type, and made relative to
// the window's client area: a cursor at x 500 with the client area starting at 120 gives 380. Left
// of or above that area it is negative. Without a render context the system's position is kept as
// it is.
void INTERFACE_MANAGER::OnMouseEvent(void* context, int32_t type, int32_t number, int32_t value) {
  auto* manager = static_cast<INTERFACE_MANAGER*>(context);
  if (manager == nullptr) return;
  int32_t x = 0, y = 0;
  OS::GetMousePosition(&x, &y);
  if (RENDER_CONTEXT* render = DISPLAY_MANAGER::GetContext()) {
    x -= render->GetClientLeft();
    y -= render->GetClientTop();
  }
  manager->m_mouseX = x;
  manager->m_mouseY = y;
  if (type != OBJECT_BUTTON || number != 0) return;
  if (value > 0) {
    // The flag lasts until the end of the next Update and the latch until the release. A press and
    // release between two updates therefore still counts as a click, with the latch back at 0.
    manager->m_flags |= IHM_ELEMENT_ABC::INPUT_CLICK;
    manager->m_clickLatch = 1;
  } else {
    manager->m_clickLatch = 0;
  }
}

uint32_t INTERFACE_MANAGER::OnKeyEvent(void* context, int32_t type, int32_t number, int32_t value) {
  auto* manager = static_cast<INTERFACE_MANAGER*>(context);
  // Only presses count; a release has a value of 0 or less and changes nothing.
  if (manager == nullptr || type != OBJECT_KEY || value <= 0) return 0;
  uint32_t bit = 0;
  switch (number) {
    case KEY_RETURN:
    case KEY_SPACE:
    case KEY_PAD_ENTER: bit = IHM_ELEMENT_ABC::INPUT_CONFIRM; break;
    case KEY_UP: bit = IHM_ELEMENT_ABC::INPUT_UP; break;
    case KEY_LEFT: bit = IHM_ELEMENT_ABC::INPUT_LEFT; break;
    case KEY_RIGHT: bit = IHM_ELEMENT_ABC::INPUT_RIGHT; break;
    case KEY_DOWN: bit = IHM_ELEMENT_ABC::INPUT_DOWN; break;
    default: return 0;
  }
  // Bits add up until Update clears them: Up and Return between two updates give 0x01 | 0x10 =
  // 0x11.
  manager->m_flags |= bit;
  return bit;
}

void INTERFACE_MANAGER::RefreshScreenSize() {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  if (context == nullptr) return;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  const bool fullScreen = display != nullptr && display->IsFullScreen();
  const int32_t width = fullScreen ? context->GetDisplayWidth() : context->GetClientWidth();
  const int32_t height = fullScreen ? context->GetDisplayHeight() : context->GetClientHeight();
  // This runs every frame, so an unchanged size must stop here, or every element would be placed
  // again each time.
  if (width == m_screenWidth && height == m_screenHeight) return;
  // Stored before the layouts are invalidated, so that an element placing itself again converts
  // its percents with the new size.
  m_screenWidth = width;
  m_screenHeight = height;
  // In a window too: an element keeps the vertices it placed at the old
  // size (or at none, when it was drawn before the first frame knew the
  // window, as a loading screen opened by a static constructor is) until
  // it is marked dirty.
  if (display != nullptr) display->InvalidateLayouts();
}

void INTERFACE_MANAGER::AddActiveInterface(const COM_INSTANCE& interface) {
  // An interface that is already active keeps its place in the order.
  if (interface.IsNull() || IsInterfaceActive(interface)) return;
  m_active.push_back(interface);
}

void INTERFACE_MANAGER::RemoveActiveInterface(const COM_INSTANCE& interface) {
  for (auto it = m_active.begin(); it != m_active.end(); ++it) {
    if (it->GetHandle() == interface.GetHandle()) {
      // The argument may be a reference to the very entry erased here, so neither it nor the
      // iterator is used afterwards. One removal is enough, as an interface is listed once.
      m_active.erase(it);
      return;
    }
  }
}

bool INTERFACE_MANAGER::IsInterfaceActive(const COM_INSTANCE& interface) const {
  for (const COM_INSTANCE& entry : m_active)
    if (entry.GetHandle() == interface.GetHandle()) return true;
  return false;
}

void INTERFACE_MANAGER::ClearActiveInterfaces() { m_active.clear(); }

// Nothing is filtered: an element queued twice is drawn twice. The queue serves one DisplayFrame,
// so an element that should stay visible must be queued again each frame.
void INTERFACE_MANAGER::QueueElement(const COM_INSTANCE& element) { m_queue.push_back(element); }

// The argument is unused, as the walk takes its time from the main clock. The flags are cleared
// after the walk, so bits that an interface adds during it reach at most the interfaces still to
// be called.
void INTERFACE_MANAGER::Update(float) {
  RefreshScreenSize();
  UpdateActiveInterfaces();
  m_flags = 0;
}

// The interfaces active when a walk starts, each while it is still active
// (one removed during the walk is not called after its removal; one added
// waits for the next walk, also when it took over the handle of one that
// went during the walk: each is known by its id too). The active list's own
// reference keeps each one.
template <class CALL>
void INTERFACE_MANAGER::WalkActive(CALL call) {
  // With A and B active, if A's call removes B and adds C, B is no longer found and is skipped,
  // and C is not in the snapshot.
  std::vector<KCOM::KEPT_OBJECT> started;
  started.reserve(m_active.size());
  for (const COM_INSTANCE& entry : m_active) started.emplace_back(entry.GetHandle());
  for (const KCOM::KEPT_OBJECT& kept : started) {
    const COM_INSTANCE* entry = FindActive(kept);
    if (entry == nullptr) continue;
    if (IHM_INTERFACE* target = IHM_INTERFACE::From(*entry)) call(target, kept);
  }
}

// The pointer leads into a list node: other entries may come and go, but it is invalid once its
// own entry is removed.
const COM_INSTANCE* INTERFACE_MANAGER::FindActive(const KCOM::KEPT_OBJECT& kept) const {
  for (const COM_INSTANCE& entry : m_active)
    if (kept.Names(entry.GetHandle())) return &entry;
  return nullptr;
}

void INTERFACE_MANAGER::UpdateActiveInterfaces() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  // Without a time service the interfaces are still updated, with 0 ms elapsed.
  const float ms = time != nullptr ? time->GetMainClock().GetDeltaMs() : 0.0f;
  WalkActive([&](IHM_INTERFACE* target, const KCOM::KEPT_OBJECT& kept) {
    target->HandleInput(m_flags);
    // Any of the three steps may close the interface, and the list's reference may have been what
    // kept it alive, so target is not touched again until it is found in the list.
    if (FindActive(kept) == nullptr) return;
    target->Update(ms);
    if (FindActive(kept) == nullptr) return;
    // Takes the flags by address, so an interface can change them, for instance use up a click,
    // and the interfaces after it see what is left.
    target->HandleMouse(&m_flags, m_mouseX, m_mouseY);
  });
}

void INTERFACE_MANAGER::DisplayActiveInterfaces() {
  WalkActive([](IHM_INTERFACE* target, const KCOM::KEPT_OBJECT&) { target->Display(); });
}

void INTERFACE_MANAGER::DisplayFrame() {
  DisplayActiveInterfaces();
  // Taken after the interfaces are drawn, so elements they queue while drawing appear in this same
  // frame. The queue is moved out first, so an element queued by another's Display waits for the
  // next frame and cannot disturb the loop.
  const std::vector<COM_INSTANCE> queue = std::move(m_queue);
  m_queue.clear();
  for (const COM_INSTANCE& element : queue)
    if (IHM_ELEMENT_ABC* e = IHM_ELEMENT_ABC::From(element)) e->Display(nullptr);
}

}  // namespace VYN::M3D
