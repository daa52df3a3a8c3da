// Engine methods of the 3D engine called from byte code (60.0) in the shapes
// a script or damaged byte code may give them: no argument bytes at all (the
// method is handed a null block, which reads as zeros), and a result slot
// that holds only what the method declares. A method's declared result is
// the truth: a text or a vector refused where script memory ends before it,
// and a text or a counted reference it answers let go with the thread.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/SceneGraph/Blocs/BlocCatalog.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Tools/VynStringPools.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::NODE;

class ScriptCallShape : public VM_MACHINE_TEST {
 protected:
  static constexpr int32_t kStaticBytes = 64;
  static constexpr uint8_t kPattern = 0xA5;

  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    NODE::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    EndRun();
    m_objects.clear();
    if (DISPLAY_MANAGER::GetInstancePointer() != nullptr) {
      DISPLAY_MANAGER::GetInstance()->SetViewportList(COM_INSTANCE());
      DISPLAY_MANAGER::Destroy();
    }
    VM_MACHINE_TEST::TearDown();
    DATABASE::DeleteDynamicDatabase();
  }
  static void EndRun() {
    VM::SCHEDULER::KillAllThreads();
    VM::SCHEDULER::CleanUpEndedThreads();
    VM::SCHEDULER::SetRunFlag(false);
    FreeMachineStores();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    descriptor->Init();
    m_objects.emplace_back(descriptor->CreateInstance());
    return m_objects.back();
  }
  template <class T>
  T* Of(const COM_INSTANCE& reference) {
    return dynamic_cast<T*>(reference.GetCommunicator(0));
  }

  static std::string AtByte(int32_t offset) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(offset) + "\n";
  }
  static uint8_t* Statics() { return VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData; }

  // Method `method` of the class called once, on `self` (static word 0;
  // null: a singleton), with no argument bytes, its result slot at byte
  // `resultOffset` of the script's 64 static bytes, which hold kPattern
  // elsewhere. Answers whether the thread ran to its end (or, with
  // `pause`, to a pause right after the call) without a script error; the
  // log of the call is in `log`.
  // `words` are pushed as the argument block.
  bool Run(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t method, const COM_INSTANCE& self, int32_t resultOffset,
           TEST::LOG_CAPTURE& log, bool pause = false, const std::vector<uint32_t>& words = {}) {
    const std::string reference = self.IsNull() ? "    59.11\n" : AtByte(0);
    std::string arguments;
    for (uint32_t word : words) arguments += "    59.38 i32 " + std::to_string(static_cast<int32_t>(word)) + "\n";
    Boot("boot 0\nclass 0 Caller\n  statics " + std::to_string(kStaticBytes) + "\n  method 0 entry\n" + reference +
         AtByte(resultOffset) + arguments + "    60.0 i32 " + std::to_string(descriptor->GetClassId()) + " i32 " +
         std::to_string(method) + " i32 " + std::to_string(4 * words.size()) + "\n" + (pause ? PAUSE : "") +
         "    4.7\n");
    uint8_t* statics = Statics();
    std::memset(statics, kPattern, kStaticBytes);
    const uint32_t word = self.IsNull() ? 0 : VM::OPERAND::WordOf(self.GetHandle());
    std::memcpy(statics, &word, 4);
    std::memset(statics + resultOffset, 0, static_cast<size_t>(kStaticBytes - resultOffset));
    log.Clear();
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
    return !VM::SCHEDULER::IsBreaked() && VM::SCHEDULER::GetThreadCount() == (pause ? 1 : 0);
  }
  static constexpr const char* PAUSE = "    59.11\n    59.12\n    59.38 i32 0\n    57.0\n";

  std::vector<COM_INSTANCE> m_objects;
};

// 60.0 with no argument bytes hands the method a null block: each method
// reads it as zeros (a null reference, a false flag, zero numbers) and the
// thread goes on.
TEST_F(ScriptCallShape, AMethodCalledWithNoArgumentBytesReadsZeros) {
  struct ROW {
    const char* name;
    std::function<KCOM::CLASS_DESCRIPTOR*()> descriptor;
    int32_t method;
    bool singleton;
  };
  const ROW rows[] = {
      {"TWIN_PORTAL 16 (twin)", [] { return M3D::TWIN_PORTAL::GetClassDescriptor(); }, 16, false},
      {"TWIN_PORTAL 18 (disabled)", [] { return M3D::TWIN_PORTAL::GetClassDescriptor(); }, 18, false},
      {"NODE 25 (position)", [] { return NODE::GetClassDescriptor(); }, 25, false},
      {"NODE 44 (advance the entity)", [] { return NODE::GetClassDescriptor(); }, 44, false},
      {"ZONE 16 (ambient)", [] { return M3D::ZONE::GetClassDescriptor(); }, 16, false},
      {"BLOC_CAT 18", [] { return M3D::BLOC_CAT::GetClassDescriptor(); }, 18, false},
      {"COLLISION_MANAGER 20 (segment)", [] { return M3D::COLLISION_MANAGER::GetDescriptor(); }, 20, true},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    KCOM::CLASS_DESCRIPTOR* descriptor = row.descriptor();
    descriptor->Init();
    COM_INSTANCE self;
    if (row.singleton)
      static_cast<KCOM::SINGLETON_DESCRIPTOR*>(descriptor)->GetInstance();
    else
      self = New(static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(descriptor));
    TEST::LOG_CAPTURE log;
    EXPECT_TRUE(Run(descriptor, row.method, self, 4, log));
    EXPECT_EQ(log.Failures(), 0);
    EndRun();
  }
  M3D::COLLISION_MANAGER::DestroyInstance();
}

// The twin portal given nothing: method 16 clears the twin, method 18
// enables the portal again.
TEST_F(ScriptCallShape, TheTwinPortalGivenNoArgumentBytesClearsItsTwinAndIsEnabled) {
  M3D::TWIN_PORTAL::GetClassDescriptor()->Init();
  const COM_INSTANCE portal = New(M3D::TWIN_PORTAL::GetClassDescriptor());
  const COM_INSTANCE twin = New(NODE::GetClassDescriptor());
  M3D::TWIN_PORTAL* object = Of<M3D::TWIN_PORTAL>(portal);
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(object->SetTwinNode(twin));
  object->SetDisabled(true);
  TEST::LOG_CAPTURE log;
  ASSERT_TRUE(Run(M3D::TWIN_PORTAL::GetClassDescriptor(), 16, portal, 4, log));
  EXPECT_EQ(object->GetTwinNode(), nullptr);
  EndRun();
  ASSERT_TRUE(Run(M3D::TWIN_PORTAL::GetClassDescriptor(), 18, portal, 4, log));
  EXPECT_EQ(object->GetFlags() & M3D::PORTAL_ABC::FLAG_DISABLED, 0u);
}

// A call through a reference of one class on an object of another runs only
// when the object's class derives from the named one, or runs the named
// class's own method of that number. Classes neither of which derives from
// the other share a method's callback only where both inherit it from a
// common base, or where the callback is one per-number dispatcher whose
// bodies take and answer the same shapes in every class that registers it:
// the light classes' (settled below).
TEST_F(ScriptCallShape, SiblingClassesShareAMethodOnlyWhereItsShapeIsTheSame) {
  // Every class's table, without touching the class-id table other tests
  // fill with stand-ins.
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) descriptor->Init();
  const std::set<int32_t> sameShapeFamily = {M3D::SPOT_LIGHT::CLASS_ID, M3D::POINT_LIGHT::CLASS_ID,
                                             M3D::DIRECTIONAL_LIGHT::CLASS_ID};
  const std::vector<KCOM::CLASS_DESCRIPTOR*>& classes = GetClassDescriptorList();
  // Only objects are called through references: values and singletons
  // are called as themselves.
  const auto isObject = [](const KCOM::CLASS_DESCRIPTOR* c) {
    return c->IsCommunicatorClass() && !c->IsSingletonClass();
  };
  for (KCOM::CLASS_DESCRIPTOR* a : classes) {
    for (KCOM::CLASS_DESCRIPTOR* b : classes) {
      if (a == b || !isObject(a) || !isObject(b)) continue;
      if (a->IsKindOf(b->GetClassId()) || b->IsKindOf(a->GetClassId())) continue;
      const KCOM::CLASS_DESCRIPTOR* common = a->GetParent();
      while (common != nullptr && !b->IsKindOf(common->GetClassId())) common = common->GetParent();
      const int32_t count = std::min(a->GetMethodCount(), b->GetMethodCount());
      for (int32_t n = 0; n < count; ++n) {
        if (!VM::IsScriptCallable(*a, n) || !VM::IsScriptCallable(*b, n)) continue;
        const METHOD_CALLBACK callback = a->GetMethodCallback(n);
        if (callback != b->GetMethodCallback(n) || callback == &KCOM::CLASS_DESCRIPTOR::Nop) continue;
        const bool inherited =
            common != nullptr && n < common->GetMethodCount() && common->GetMethodCallback(n) == callback;
        if (inherited) continue;
        EXPECT_TRUE(sameShapeFamily.count(a->GetClassId()) && sameShapeFamily.count(b->GetClassId()))
            << "classes " << a->GetClassId() << " and " << b->GetClassId() << " share method " << n;
      }
    }
  }
}

// The light classes' shared dispatcher: a method of one light called on
// another runs that light's body of the same shape; a method the object's
// class lacks, and a text element's method on a bitmap, are script errors
// that change nothing.
TEST_F(ScriptCallShape, ALightMethodOnAnotherLightRunsABodyOfTheSameShape) {
  // The lights' own classes make the objects of their ids (other tests may
  // have left stand-ins there); the objects go before the entries do.
  struct LIGHT_CLASSES {
    std::vector<COM_INSTANCE>& objects;
    KCOM::COMMUNICATOR_DESCRIPTOR* const classes[3] = {M3D::SPOT_LIGHT::GetClassDescriptor(),
                                                       M3D::POINT_LIGHT::GetClassDescriptor(),
                                                       M3D::DIRECTIONAL_LIGHT::GetClassDescriptor()};
    explicit LIGHT_CLASSES(std::vector<COM_INSTANCE>& held) : objects(held) {
      for (KCOM::COMMUNICATOR_DESCRIPTOR* light : classes) {
        light->Init();
        KCOM::SetClassIdTableEntry(light);
      }
    }
    ~LIGHT_CLASSES() {
      objects.clear();
      for (KCOM::COMMUNICATOR_DESCRIPTOR* light : classes) KCOM::ClearClassIdTableEntry(light);
    }
  } lightClasses(m_objects);
  COM_INSTANCE spot = New(M3D::SPOT_LIGHT::GetClassDescriptor());
  COM_INSTANCE point = New(M3D::POINT_LIGHT::GetClassDescriptor());
  ASSERT_NE(Of<M3D::SPOT_LIGHT>(spot), nullptr);
  ASSERT_NE(Of<M3D::POINT_LIGHT>(point), nullptr);
  Of<M3D::LIGHT_ABC>(spot)->SetIntensity(0.25f);
  TEST::LOG_CAPTURE log;
  {
    SCOPED_TRACE("POINT_LIGHT 31 (attenuation) on a spot light");
    EXPECT_TRUE(Run(M3D::POINT_LIGHT::GetClassDescriptor(), 31, spot, 4, log, false, {2}));
    EXPECT_EQ(Of<M3D::SPOT_LIGHT>(spot)->GetAttenuation(), 2u);
    EndRun();
  }
  {
    SCOPED_TRACE("DIRECTIONAL_LIGHT 26 (intensity) on a spot light");
    EXPECT_TRUE(Run(M3D::DIRECTIONAL_LIGHT::GetClassDescriptor(), 26, spot, 4, log));
    float intensity = 0.0f;
    std::memcpy(&intensity, Statics() + 4, 4);
    EXPECT_EQ(intensity, 0.25f);
    EndRun();
  }
  {
    SCOPED_TRACE("SPOT_LIGHT 33 (inner angle) on a point light");
    EXPECT_FALSE(Run(M3D::SPOT_LIGHT::GetClassDescriptor(), 33, point, 4, log, false, {0x3F800000u}));
    EXPECT_TRUE(VM::SCHEDULER::IsBreaked());
    EndRun();
  }
  {
    SCOPED_TRACE("IHM_ELEMENT_BITMAP 43 (texture rectangle) on a text element");
    const COM_INSTANCE text = New(M3D::IHM_ELEMENT_TEXT::GetClassDescriptor());
    New(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor());
    Of<M3D::IHM_ELEMENT_TEXT>(text)->SetText(VYN_STRING("kept"));
    EXPECT_FALSE(Run(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor(), 43, text, 4, log, false, {1, 2, 3, 4}));
    EXPECT_TRUE(VM::SCHEDULER::IsBreaked());
    EXPECT_STREQ(Of<M3D::IHM_ELEMENT_TEXT>(text)->GetText().GetBuffer(), "kept");
    EndRun();
  }
}

// What each method answers, and the object it is called on.
struct RESULT_ROW {
  const char* name;
  int32_t method;
  char kind;  // 's' a text, 'v' a vector, 'r' a counted reference
};

class ScriptCallResult : public ScriptCallShape {
 protected:
  // The object a row's method is called on (null for a singleton), set up
  // so that its answer is a real text or reference; `answered` is the
  // object a reference result names.
  COM_INSTANCE Make(const RESULT_ROW& row, KCOM::CLASS_DESCRIPTOR*& descriptor, COM_INSTANCE& answered) {
    const std::string name = row.name;
    if (name.rfind("IHM_ELEMENT_TEXT", 0) == 0) {
      const COM_INSTANCE text = New(M3D::IHM_ELEMENT_TEXT::GetClassDescriptor());
      descriptor = M3D::IHM_ELEMENT_TEXT::GetClassDescriptor();
      answered = New(M3D::MATERIAL::GetClassDescriptor());
      Of<M3D::IHM_ELEMENT_TEXT>(text)->SetText(VYN_STRING("a text long enough to have a buffer of its own"));
      Of<M3D::IHM_ELEMENT_TEXT>(text)->SetFont(answered);
      return text;
    }
    if (name.rfind("ANIM_PC", 0) == 0) {
      descriptor = M3D::ANIM_PC::GetClassDescriptor();
      return New(M3D::ANIM_PC::GetClassDescriptor());
    }
    if (name.rfind("IHM_PAGE", 0) == 0) {
      descriptor = M3D::IHM_PAGE::GetClassDescriptor();
      const COM_INSTANCE page = New(M3D::IHM_PAGE::GetClassDescriptor());
      answered = New(M3D::IHM_ELEMENTS_LIST::GetClassDescriptor());
      Of<M3D::IHM_PAGE>(page)->AddList(answered);
      return page;
    }
    if (name.rfind("FILTER_LAYER", 0) == 0) {
      descriptor = M3D::FILTER_LAYER::GetClassDescriptor();
      const COM_INSTANCE layer = New(M3D::FILTER_LAYER::GetClassDescriptor());
      answered = New(M3D::MATERIAL::GetClassDescriptor());
      Of<M3D::FILTER_LAYER>(layer)->SetMaterial(answered);
      return layer;
    }
    descriptor = DISPLAY_MANAGER::GetDescriptor();
    descriptor->Init();
    answered = New(M3D::VIEWPORT_LIST::GetClassDescriptor());
    DISPLAY_MANAGER::GetInstance()->SetViewportList(answered);
    return COM_INSTANCE();
  }
};

// A text (12 bytes) or a vector (12 bytes, declared 16) answered into the
// last word of script memory: the call is a script error, nothing is
// written past the end.
TEST_F(ScriptCallResult, AResultWiderThanAWordIsRefusedInTheLastWordOfScriptMemory) {
  const RESULT_ROW rows[] = {
      {"IHM_ELEMENT_TEXT 42 (the text)", 42, 's'},
      {"ANIM_PC 17 (root translation)", 17, 'v'},
  };
  for (const RESULT_ROW& row : rows) {
    SCOPED_TRACE(row.name);
    KCOM::CLASS_DESCRIPTOR* descriptor = nullptr;
    COM_INSTANCE answered;
    const COM_INSTANCE self = Make(row, descriptor, answered);
    TEST::LOG_CAPTURE log;
    EXPECT_FALSE(Run(descriptor, row.method, self, kStaticBytes - 4, log)) << "a script error";
    EXPECT_TRUE(VM::SCHEDULER::IsBreaked());
    uint32_t slot = 1;
    std::memcpy(&slot, Statics() + kStaticBytes - 4, 4);
    EXPECT_EQ(slot, 0u) << "the method did not run";
    EndRun();
  }
}

// With room for it, a text or a counted reference answered is the
// thread's to let go of: when the thread ends the text's buffer is freed
// and the object holds the counts it held before.
TEST_F(ScriptCallResult, ATextOrReferenceAnsweredIsLetGoWithTheThread) {
  const RESULT_ROW rows[] = {
      {"IHM_ELEMENT_TEXT 42 (the text)", 42, 's'},
      {"IHM_ELEMENT_TEXT 44 (the font)", 44, 'r'},
      {"IHM_PAGE 22 (a list)", 22, 'r'},
      {"FILTER_LAYER 17 (the material)", 17, 'r'},
      {"DISPLAY_MANAGER 36 (the viewport list)", 36, 'r'},
  };
  constexpr int32_t kSlot = 16;
  for (const RESULT_ROW& row : rows) {
    SCOPED_TRACE(row.name);
    KCOM::CLASS_DESCRIPTOR* descriptor = nullptr;
    COM_INSTANCE answered;
    const COM_INSTANCE self = Make(row, descriptor, answered);
    const uint32_t counts = answered.IsNull() ? 0 : answered.GetHandle()->GetReferenceCount();
    TEST::LOG_CAPTURE log;
    ASSERT_TRUE(Run(descriptor, row.method, self, kSlot, log, true));
    uint32_t words[3] = {};
    std::memcpy(words, Statics() + kSlot, sizeof(words));
    const uint8_t* buffer = VM::OPERAND::Address(words[0]);
    if (row.kind == 's') {
      ASSERT_NE(words[0], 0u) << "a text was answered";
      ASSERT_TRUE(IsLiveStringBuffer(buffer, static_cast<int32_t>(words[2]), nullptr));
    } else {
      EXPECT_EQ(buffer, reinterpret_cast<uint8_t*>(answered.GetHandle()));
      EXPECT_EQ(answered.GetHandle()->GetReferenceCount(), counts + 1);
    }
    Passes(1);
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    EXPECT_EQ(VM::SCHEDULER::GetThreadCount(), 0);
    if (row.kind == 's')
      EXPECT_FALSE(IsLiveStringBuffer(buffer, static_cast<int32_t>(words[2]), nullptr)) << "the text was let go";
    else
      EXPECT_EQ(answered.GetHandle()->GetReferenceCount(), counts) << "the answer's count was let go";
    EXPECT_EQ(log.Failures(), 0);
    EndRun();
  }
}

}  // namespace
}  // namespace VYN::TEST
