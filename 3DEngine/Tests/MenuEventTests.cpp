// Menus whose own buttons' script events close them, clear them, let them go
// and raise again, driven as the program drives them: a script (byte code)
// makes the interface, page and list and its buttons (script classes over
// the bitmap element), holds them and lets them go; the player's mouse
// and keys reach the interface manager's frame through the input service.
// Under the sanitizers nothing the engine reads after an event is freed:
// what a pass uses after a raise is held until the pass is over, and the
// objects the script let go go at the machine's next pass.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Tests/Interface2DTestSupport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/Database/Database.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/EventRaise.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace MENU_EVENT_TESTS {

using M3D::IHM_ELEMENT_ABC;
using M3D::IHM_ELEMENT_RECT;
using M3D::IHM_ELEMENTS_LIST;
using M3D::IHM_INTERFACE;
using M3D::IHM_PAGE;

// The script's static words (class 0).
enum WORD : int32_t {
  INTERFACE,
  PAGE,
  LIST,
  BUTTON_A,
  BUTTON_B,
  OTHER_LIST,
  OTHER_INTERFACE,
  OTHER_PAGE,
  NEW_INTERFACE,
  VIEW,
  RAN_A,
  RAN_B,
  CALLED,
  WORD_COUNT
};
// The words that hold references.
constexpr int32_t LAST_REFERENCE = VIEW;

std::string At(int32_t word) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n"; }
std::string Create(int32_t word, int32_t classId) {
  return At(word) + "    59.11\n    60.1 i32 " + std::to_string(classId) + " i32 0\n";
}
// Method n of the object at the word, no result, with the pushed arguments
// of n bytes.
std::string Call(int32_t word, int32_t classId, int32_t method, const std::string& arguments = "", int32_t n = 0) {
  return At(word) + "    59.11\n" + arguments + "    60.0 i32 " + std::to_string(classId) + " i32 " +
         std::to_string(method) + " i32 " + std::to_string(n) + "\n";
}
// The reference held at the word, as an argument.
std::string Word(int32_t word) { return At(word) + "    59.10\n"; }
std::string Int(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }
std::string Release(int32_t word) { return At(word) + "    59.11\n    54.4\n"; }
std::string Mark(int32_t word) { return Int(1) + At(word) + "    59.46\n"; }
std::string Sleep(int32_t ms) { return "    59.11\n    59.12\n    59.38 i32 " + std::to_string(ms) + "\n    57.0\n"; }
std::string LetGoOfTheMenu() {
  return Release(INTERFACE) + Release(PAGE) + Release(LIST) + Release(BUTTON_A) + Release(BUTTON_B);
}

// What a button's event does.
enum HANDLER {
  NOTHING,
  CLOSE,           // deactivates the interface (24), lets go of the menu
  CLEAR,           // clears the interface's pages (25), lets go of the menu
  CURRENT_OTHER,   // makes the other button current (list 21)
  DROP_SELF,       // the list drops the button (31), the script lets it go
  REPLACE_OTHER,   // deactivates the other interface and lets it go, then
                   // makes a new one over the other page and activates it
  CLOSE_AND_WAIT,  // closes and lets go of the menu, sleeps, then
                   // deactivates the interface its click names (33's first
                   // word) and marks CALLED
};

std::string HandlerCode(HANDLER handler, int32_t self, int32_t other) {
  switch (handler) {
    case CLOSE: return Call(INTERFACE, IHM_INTERFACE::CLASS_ID, 24) + LetGoOfTheMenu();
    case CLEAR: return Call(INTERFACE, IHM_INTERFACE::CLASS_ID, 25) + LetGoOfTheMenu();
    case CURRENT_OTHER: return Call(LIST, IHM_ELEMENTS_LIST::CLASS_ID, 21, Int(other - BUTTON_A), 4);
    case DROP_SELF: return Call(LIST, IHM_ELEMENTS_LIST::CLASS_ID, 31, Word(self), 4) + Release(self);
    case REPLACE_OTHER:
      return Call(OTHER_INTERFACE, IHM_INTERFACE::CLASS_ID, 24) + Release(OTHER_INTERFACE) + Int(0) +
             At(OTHER_INTERFACE) + "    59.46\n" + Create(NEW_INTERFACE, IHM_INTERFACE::CLASS_ID) +
             Call(NEW_INTERFACE, IHM_INTERFACE::CLASS_ID, 16, Word(OTHER_PAGE), 4) +
             Call(NEW_INTERFACE, IHM_INTERFACE::CLASS_ID, 23);
    case CLOSE_AND_WAIT:
      return Call(INTERFACE, IHM_INTERFACE::CLASS_ID, 24) + LetGoOfTheMenu() + Sleep(100) +
             "    59.33\n    59.9 i32 0\n    59.11\n    60.0 i32 " + std::to_string(IHM_INTERFACE::CLASS_ID) +
             " i32 24 i32 0\n" + Mark(CALLED);
    default: return "";
  }
}

// Class 0 makes the menu's objects into its words and the buttons (classes
// 1 and 2 over the bitmap element), with the machine's events-single-run
// mode on when asked; after 100 ms it runs `later`. Button class c answers
// event `event` (argument bytes `args`) with the handler, marking its word
// first.
std::string MenuProgram(int32_t event, int32_t args, HANDLER a, HANDLER b, bool singleRun = false,
                        const std::string& later = "") {
  std::string boot = "boot 0\nclass 0 Menu\n  statics " + std::to_string(4 * WORD_COUNT) + "\n  method 0 entry\n";
  boot += Create(INTERFACE, IHM_INTERFACE::CLASS_ID) + Create(PAGE, IHM_PAGE::CLASS_ID) +
          Create(LIST, IHM_ELEMENTS_LIST::CLASS_ID) + Create(OTHER_LIST, IHM_ELEMENTS_LIST::CLASS_ID) +
          Create(OTHER_INTERFACE, IHM_INTERFACE::CLASS_ID) + Create(OTHER_PAGE, IHM_PAGE::CLASS_ID) + At(BUTTON_A) +
          "    60.3 i32 1 i32 0\n" + At(BUTTON_B) + "    60.3 i32 2 i32 0\n";
  if (singleRun) boot += "    59.11\n    59.11\n" + Int(1) + "    60.0 i32 9000 i32 13 i32 4\n";
  boot += Sleep(100) + later + Sleep(1000000) + "    4.7\n";
  const std::string e = std::to_string(event);
  auto button = [&](int32_t index, const char* name, HANDLER handler, int32_t self, int32_t other, int32_t ran) {
    return "class " + std::to_string(index) + " " + name + "\n  statics 4\n  engine " +
           std::to_string(M3D::IHM_ELEMENT_BITMAP::CLASS_ID) + "\n  event " + e + " " + e + "\n  method " + e +
           " args " + std::to_string(args) + "\n" + Mark(ran) + HandlerCode(handler, self, other) + "    4.7\n";
  };
  return boot + button(1, "ButtonA", a, BUTTON_A, BUTTON_B, RAN_A) + button(2, "ButtonB", b, BUTTON_B, BUTTON_A, RAN_B);
}

class MenuEventsTest : public VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    if (const std::string why = m_player.Start(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    VM::SCHEDULER::KillAllThreads();
    VM::SCHEDULER::SetEventsSingleRun(false);
    if (VM::CLASS_VM* menu = VM::CLASS_VM::GetClass(0); menu != nullptr && menu->GetStatics() != nullptr)
      for (int32_t w = INTERFACE; w <= LAST_REFERENCE; ++w) {
        uint8_t* slot = menu->GetStatics()->m_staticData + 4 * w;
        const uint32_t word = static_cast<uint32_t>(Static(0, w));
        if (COM_HANDLE::IsHandleAddress(reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(word))))
          VM::BindReference(slot, word, 0);
      }
    m_others.clear();
    m_player.Stop();
    VM::EVENT_RAISE::ReleaseHeld();
    VM::VM_OBJECT::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }

  static COM_HANDLE* HandleAt(int32_t word) {
    auto* handle = reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(static_cast<uint32_t>(Static(0, word))));
    return COM_HANDLE::IsHandleAddress(handle) ? handle : nullptr;
  }
  template <class T>
  static T* Object(int32_t word) {
    COM_HANDLE* handle = HandleAt(word);
    return handle != nullptr ? dynamic_cast<T*>(handle->GetCommunicator(0)) : nullptr;
  }

  // Boots the program, runs the boot thread up to its sleep, and wires the
  // script's objects into an active menu: button A over [0, 20] percent
  // (the mouse at (100, 100) is on it), B over [50, 70].
  void BootMenu(const std::string& program) {
    Boot(program);
    ASSERT_NE(VM::VM_OBJECT::CreateInstance(), nullptr);
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
    ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
    IHM_INTERFACE* interface = Object<IHM_INTERFACE>(INTERFACE);
    IHM_PAGE* page = Object<IHM_PAGE>(PAGE);
    IHM_ELEMENTS_LIST* list = Object<IHM_ELEMENTS_LIST>(LIST);
    IHM_ELEMENT_RECT* a = Object<IHM_ELEMENT_RECT>(BUTTON_A);
    IHM_ELEMENT_RECT* b = Object<IHM_ELEMENT_RECT>(BUTTON_B);
    ASSERT_TRUE(interface != nullptr && page != nullptr && list != nullptr && a != nullptr && b != nullptr);
    a->SetEdges(0, 20, 0, 20);
    b->SetEdges(50, 70, 50, 70);
    interface->AddPage(COM_INSTANCE(HandleAt(PAGE)));
    page->AddList(COM_INSTANCE(HandleAt(LIST)));
    page->Enable();
    page->SetCurrentList(0);
    interface->SetCurrentPage(0);
    list->AddElement(COM_INSTANCE(HandleAt(BUTTON_A)));
    list->AddElement(COM_INSTANCE(HandleAt(BUTTON_B)));
    interface->Activate();
    for (int32_t w = INTERFACE; w <= BUTTON_B; ++w) m_ids.push_back(HandleAt(w)->GetComId());
  }
  // Whether the object of the menu's word w (as it was booted) still lives.
  bool Lives(int32_t w) const {
    if (static_cast<size_t>(w) >= m_ids.size()) return false;
    const COM_ID& id = m_ids[static_cast<size_t>(w)];
    KCOM::COMMUNICATOR_DESCRIPTOR* table = KCOM::FindCommunicatorDescriptor(id.GetClassId());
    return table != nullptr && table->FindHandle(id.GetObjectId()) != nullptr;
  }

  MENU_PLAYER m_player;
  std::vector<COM_ID> m_ids;
  std::vector<COM_INSTANCE> m_others;
};

// A button's event closes its menu and lets go of everything the script
// held of it (interface, page, list, both buttons), by the mouse (events 34
// and 33) and by the keys (Down makes button A current: event 25). The pass
// goes on with what it holds; the objects go at the machine's next pass.
struct CLOSING_CASE {
  const char* name;
  int32_t event, args;
  HANDLER handler;
  uint32_t input;
};
const CLOSING_CASE kClosingCases[] = {
    {"ClickEvent33Closes", 33, 12, CLOSE, IHM_ELEMENT_ABC::INPUT_CLICK},
    {"MouseOverEvent34Closes", 34, 8, CLOSE, 0},
    {"MouseOverEvent34ClearsThePages", 34, 8, CLEAR, 0},
    {"DownEvent25OfTheNewCurrentButtonCloses", 25, 0, CLOSE, IHM_ELEMENT_ABC::INPUT_DOWN},
    {"DownEvent25ClearsThePages", 25, 0, CLEAR, IHM_ELEMENT_ABC::INPUT_DOWN},
};

class MenuClosedByItsButton : public MenuEventsTest, public ::testing::WithParamInterface<CLOSING_CASE> {};

TEST_P(MenuClosedByItsButton, ThePassGoesOnWithWhatItHoldsAndTheMenuGoesAfter) {
  const CLOSING_CASE& c = GetParam();
  BootMenu(MenuProgram(c.event, c.args, c.handler, NOTHING));
  m_player.Frame(c.input, 100, 100);
  EXPECT_EQ(Static(0, RAN_A), 1) << "the event ran";
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  // A cleared interface stays active, held by the manager, empty.
  const bool cleared = c.handler == CLEAR;
  EXPECT_EQ(m_player.manager->GetActiveCount(), cleared ? 1 : 0);
  // The next frames and the machine's pass: the menu is gone.
  m_player.Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
  Passes(1);
  EXPECT_EQ(Lives(INTERFACE), cleared);
  for (int32_t w = PAGE; w <= BUTTON_B; ++w) EXPECT_FALSE(Lives(w)) << "word " << w;
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuClosedByItsButton, ::testing::ValuesIn(kClosingCases),
                         [](const ::testing::TestParamInfo<CLOSING_CASE>& info) { return info.param.name; });

// A click (event 33) hands the interface, page and list as reference words:
// the event's thread holds them, so a click body that closes the menu, lets
// go of it and sleeps still calls its own interface when it wakes, after
// the machine's passes let the menu go and another interface was made and
// activated meanwhile (it could take the freed record): the call is no
// script error and reaches neither the new interface nor a freed one. The
// interface goes when the thread ends.
TEST_F(MenuEventsTest, AClickBodyThatSleepsStillHoldsTheInterfaceItWasHanded) {
  VM_LOG_CAPTURE log;
  BootMenu(MenuProgram(33, 12, CLOSE_AND_WAIT, NOTHING));
  m_player.Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
  EXPECT_EQ(Static(0, RAN_A), 1) << "the click ran";
  EXPECT_EQ(m_player.manager->GetActiveCount(), 0);
  Passes(1);
  EXPECT_TRUE(Lives(INTERFACE)) << "held by the click's thread";
  for (int32_t w : {PAGE, LIST}) EXPECT_TRUE(Lives(w)) << "word " << w;
  COM_INSTANCE fresh(IHM_INTERFACE::GetClassDescriptor()->CreateInstance());
  m_others = {fresh};
  IHM_INTERFACE::From(fresh)->Activate();
  ASSERT_TRUE(IHM_INTERFACE::From(fresh)->IsActive());

  m_time->Advance(200.0f);
  Passes(1);
  EXPECT_EQ(Static(0, CALLED), 1) << "the body called its interface";
  EXPECT_TRUE(VM::SCHEDULER::GetRunFlag()) << "no script error";
  EXPECT_TRUE(IHM_INTERFACE::From(fresh)->IsActive()) << "the call reached another interface";
  Passes(1);
  for (int32_t w : {INTERFACE, PAGE, LIST}) EXPECT_FALSE(Lives(w)) << "word " << w << " goes with the thread";
  IHM_INTERFACE::From(fresh)->Deactivate();
  EXPECT_EQ(log.Failures(), 0);
}

// Two buttons whose event 25 makes the other current: the events nest to
// the bound, where the raise is a script error naming the script, instead of
// the native stack running out.
TEST_F(MenuEventsTest, EventsThatRaiseEachOtherStopAtTheBoundWithAScriptError) {
  VM_LOG_CAPTURE log;
  BootMenu(MenuProgram(25, 0, CURRENT_OTHER, CURRENT_OTHER));
  m_player.Frame(IHM_ELEMENT_ABC::INPUT_DOWN);
  EXPECT_EQ(Static(0, RAN_A), 1);
  EXPECT_EQ(Static(0, RAN_B), 1);
  // Every script stops (the outer events' threads end their runs).
  EXPECT_FALSE(VM::SCHEDULER::GetRunFlag());
  EXPECT_TRUE(log.Contains("refused: events nest")) << "the refusal";
  EXPECT_TRUE(log.Contains("EVENT_Button")) << "the script named";
  EXPECT_EQ(VM::EVENT_RAISE::GetDepth(), 0);
  // The buttons the raises held go at the machine's next frame, with the
  // scripts stopped.
  EXPECT_GT(VM::EVENT_RAISE::GetHeldCount(), 0);
  UpdateModules();
  EXPECT_EQ(VM::EVENT_RAISE::GetHeldCount(), 0);
  // The menu still works for the engine.
  m_player.Frame(IHM_ELEMENT_ABC::INPUT_DOWN);
  EXPECT_EQ(Object<IHM_ELEMENTS_LIST>(LIST)->GetElementCount(), 2);
}

// The paint of a thread's stack before a run: the bytes still painted after
// it were never written.
constexpr uint8_t STACK_PAINT = 0xA5;

// The painted bytes at the low end of a stack. Read without the address
// checks: the run's frames left their marks on the bytes above.
[[gnu::no_sanitize_address]] size_t PaintLeft(const uint8_t* stack, size_t size) {
  size_t n = 0;
  while (n < size && stack[n] == STACK_PAINT) ++n;
  return n;
}

// Makes the list's first element current (engine code, as the keys do) on a
// thread of its own whose stack is `size` bytes (a whole number of pages
// made of it), painted first. Answers the bytes of the stack the run used,
// from its top down to the deepest byte written; 0 when the thread could
// not start.
size_t SetFirstCurrentOnAStackOf(IHM_ELEMENTS_LIST* list, size_t size) {
  size = (size + 4095) / 4096 * 4096;
  void* stack = std::aligned_alloc(4096, size);
  if (stack == nullptr) return 0;
  std::memset(stack, STACK_PAINT, size);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, size);
  pthread_t thread;
  const bool started = pthread_create(
                           &thread, &attributes,
                           [](void* argument) -> void* {
                             static_cast<IHM_ELEMENTS_LIST*>(argument)->SetCurrentElement(0);
                             return nullptr;
                           },
                           list) == 0;
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  const size_t used = started ? size - PaintLeft(static_cast<const uint8_t*>(stack), size) : 0;
  std::free(stack);
  return used;
}

// On a thread with a small native stack the nesting stops where the stack's
// room runs short, before the bound: the same two buttons made current by
// engine code on a thread whose stack holds half of what nesting to the
// bound takes beyond the raise's reserve and the call itself. What a level
// of nesting takes differs between builds (the sanitizers' frames are
// larger, an optimised build's smaller): the test measures it first, on
// large stacks.
TEST_F(MenuEventsTest, ASmallNativeStackStopsTheNestingSooner) {
  VM_LOG_CAPTURE log;
  BootMenu(MenuProgram(25, 0, CURRENT_OTHER, CURRENT_OTHER));
  IHM_ELEMENTS_LIST* list = Object<IHM_ELEMENTS_LIST>(LIST);
  // What the call takes with the scripts stopped (no event runs), and with
  // them, nesting to the bound.
  constexpr size_t LARGE = 8 * 1024 * 1024;
  VM::SCHEDULER::SetRunFlag(false);
  const size_t alone = SetFirstCurrentOnAStackOf(list, LARGE);
  VM::SCHEDULER::SetRunFlag(true);
  const size_t toTheBound = SetFirstCurrentOnAStackOf(list, LARGE);
  ASSERT_GT(alone, 0u);
  ASSERT_GT(toTheBound, alone);
  ASSERT_TRUE(log.Contains("events nest 32 deep")) << "the large stack's run reaches the bound";
  ASSERT_FALSE(VM::SCHEDULER::GetRunFlag());
  // The scripts again, and the small stack.
  log.Clear();
  VM::SCHEDULER::SetRunFlag(true);
  const size_t small = VM::EVENT_RAISE::STACK_RESERVE + alone + (toTheBound - alone) / 2;
  ASSERT_GT(SetFirstCurrentOnAStackOf(list, small), 0u);
  EXPECT_FALSE(VM::SCHEDULER::GetRunFlag());
  EXPECT_TRUE(log.Contains("refused: events nest")) << "the refusal";
  EXPECT_FALSE(log.Contains("events nest 32 deep")) << "the stack's room, before the bound";
  EXPECT_FALSE(log.Contains("events nest 0 deep")) << "the events nested first";
  EXPECT_EQ(VM::EVENT_RAISE::GetDepth(), 0);
}

// With the machine's events-single-run mode on (VM method 13), an event's
// thread ends inside the raise: a button whose event 34 has its list drop it
// and lets it go still lives while the engine's mouse pass goes on with it,
// and goes at the machine's next pass.
TEST_F(MenuEventsTest, AButtonLetGoByItsOwnEventLivesUntilTheRaiserIsDone) {
  BootMenu(MenuProgram(34, 8, DROP_SELF, NOTHING, true));
  ASSERT_TRUE(VM::SCHEDULER::GetEventsSingleRun());
  m_player.Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
  EXPECT_EQ(Static(0, RAN_A), 1);
  EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(Object<IHM_ELEMENTS_LIST>(LIST)->GetElementCount(), 1);
  EXPECT_TRUE(Lives(BUTTON_A)) << "held by the raise until the machine's next pass";
  Passes(1);
  EXPECT_FALSE(Lives(BUTTON_A));
  EXPECT_EQ(VM::EVENT_RAISE::GetHeldCount(), 0);
}

// ClearPages (interface method 25) drops every element of its lists: an
// element the script keeps names no list afterwards, so adding it to another
// list, and the mouse passes over it there, read nothing freed.
TEST_F(MenuEventsTest, AnElementKeptAfterClearPagesNamesNoList) {
  const std::string later = Call(INTERFACE, IHM_INTERFACE::CLASS_ID, 25) + Release(INTERFACE) + Release(PAGE) +
                            Release(LIST) + Call(OTHER_LIST, IHM_ELEMENTS_LIST::CLASS_ID, 22, Word(BUTTON_A), 4);
  BootMenu(MenuProgram(33, 12, NOTHING, NOTHING, false, later));
  IHM_ELEMENT_ABC* a = Object<IHM_ELEMENT_ABC>(BUTTON_A);
  m_time->Advance(200.0f);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_FALSE(Lives(LIST));
  IHM_ELEMENTS_LIST* other = Object<IHM_ELEMENTS_LIST>(OTHER_LIST);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetElementCount(), 1);
  EXPECT_EQ(a->GetAnchorList(), other);
  // The other list in a menu of its own, clicked: event 33 runs.
  COM_INSTANCE interface(IHM_INTERFACE::GetClassDescriptor()->CreateInstance());
  COM_INSTANCE page(IHM_PAGE::GetClassDescriptor()->CreateInstance());
  m_others = {interface, page};
  IHM_PAGE* p = IHM_PAGE::From(page);
  p->AddList(COM_INSTANCE(HandleAt(OTHER_LIST)));
  p->Enable();
  IHM_INTERFACE::From(interface)->AddPage(page);
  IHM_INTERFACE::From(interface)->Activate();
  m_player.Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
  EXPECT_EQ(Static(0, RAN_A), 1);
  EXPECT_EQ(a->GetAnchorInterface(), IHM_INTERFACE::From(interface));
  IHM_INTERFACE::From(interface)->Deactivate();
}

// A viewport the script sets on its interface (method 32) and lets go: the
// interface names it no longer, so the mouse pass and the display go on
// over the whole screen instead of reading the freed viewport.
TEST_F(MenuEventsTest, AViewportLetGoLeavesTheInterfaceOverTheScreen) {
  const std::string later = Create(VIEW, M3D::VIEWPORT::CLASS_ID) +
                            Call(INTERFACE, IHM_INTERFACE::CLASS_ID, 32, Word(VIEW), 4) + Release(VIEW);
  BootMenu(MenuProgram(33, 12, NOTHING, NOTHING, false, later));
  IHM_INTERFACE* interface = Object<IHM_INTERFACE>(INTERFACE);
  m_time->Advance(200.0f);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  EXPECT_EQ(interface->GetViewport(), nullptr);
  m_player.Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
  EXPECT_EQ(Static(0, RAN_A), 1) << "the click over the whole screen";
}

// A button's event deactivates another active interface, lets it go and
// activates a new one: the manager's walk calls the interfaces active when
// it started, so the new one (its button's event 34 would mark it) waits
// for the next frame. (A handle a script was handed is not reused while the
// machine runs, so the new interface never takes the freed one's record.)
TEST_F(MenuEventsTest, AnInterfaceMadeInPlaceOfOneLetGoWaitsForTheNextFrame) {
  BootMenu(MenuProgram(34, 8, REPLACE_OTHER, NOTHING));
  IHM_ELEMENTS_LIST* list = Object<IHM_ELEMENTS_LIST>(LIST);
  ASSERT_TRUE(list->RemoveElement(COM_INSTANCE(HandleAt(BUTTON_B))));
  Object<IHM_ELEMENTS_LIST>(OTHER_LIST)->AddElement(COM_INSTANCE(HandleAt(BUTTON_B)));
  IHM_PAGE* otherPage = Object<IHM_PAGE>(OTHER_PAGE);
  otherPage->AddList(COM_INSTANCE(HandleAt(OTHER_LIST)));
  otherPage->Enable();
  Object<IHM_INTERFACE>(OTHER_INTERFACE)->Activate();
  ASSERT_EQ(m_player.manager->GetActiveCount(), 2);
  m_player.Frame(0, 100, 100);
  EXPECT_EQ(Static(0, RAN_A), 1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  ASSERT_EQ(m_player.manager->GetActiveCount(), 2) << "the new interface is active";
  EXPECT_NE(HandleAt(NEW_INTERFACE), nullptr);
  EXPECT_EQ(Static(0, RAN_B), 0) << "the new interface waits for the next frame";
  Object<IHM_INTERFACE>(INTERFACE)->Deactivate();
  m_player.Frame(0, 100, 100);
  EXPECT_EQ(Static(0, RAN_B), 1) << "and is walked there";
}

}  // namespace MENU_EVENT_TESTS
}  // namespace VYN::TEST
