/*
 * Exercises a singleton class descriptor as it creates, hands out, publishes and deletes its one
 * instance, and the registration and lookup of global variables. The fixture builds a descriptor
 * for class 20200 before each of its tests and points a file-level pointer at it, so that the
 * construct method can ask for the instance while it is being built. The class methods are plain
 * functions that leave their traces in file-level counters, which the tests compare with the
 * expected number of calls. A test that constructs through a descriptor of its own has to set that
 * pointer before the first GetInstance and clear it before the descriptor goes away.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ComTestSupport.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Tests/FileTestSupport.h"

namespace VYN {
namespace {

using KCOM::CLASS_DESCRIPTOR;
using KCOM::SINGLETON_DESCRIPTOR;

// The object the singleton's memory holds: its size is handed to the descriptor, and
// ConstructService builds it in place.
struct SERVICE {
  int32_t value;
  void* seenDuringConstruction;
};

// Must point at the descriptor under test before the first GetInstance, because ConstructService
// calls through it.
SINGLETON_DESCRIPTOR* s_current = nullptr;
int s_constructs = 0;
int s_destructs = 0;
// Reset to 0 for each fixture test, so a 0 after a call shows that ReadArgument did not run.
int32_t s_lastArgument = 0;

// Builds the object in memory supplied by the caller and allocates nothing. The nested GetInstance
// relies on the descriptor having recorded the instance already; otherwise it would enter this
// function again.
int32_t ConstructService(void* self, void*, void*) {
  ++s_constructs;
  auto* service = new (self) SERVICE{7, nullptr};
  // Asking for the instance from inside construction gives this one.
  service->seenDuringConstruction = s_current->GetInstance();
  return 0;
}

// Counts only: SERVICE has no destructor with work to do, and its memory is not this function's to
// free.
int32_t DestructService(void*, void*, void*) {
  ++s_destructs;
  return 0;
}

// Argument and result travel as raw bytes, four each, and the result may be null. The returned 1
// is what the call functions pass on, which sets a call that happened apart from the 0 of one that
// did not.
int32_t ReadArgument(void* self, void* result, void* arguments) {
  std::memcpy(&s_lastArgument, arguments, 4);
  const int32_t value = static_cast<SERVICE*>(self)->value;
  if (result != nullptr) std::memcpy(result, &value, 4);
  return 1;
}

void InitService(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(ConstructService, DestructService);
  // This 7 is the method id; the 7 stored by ConstructService is the object's value, and the two
  // are independent.
  d->AddMethod(7, new METHOD_DESCRIPTOR(), ReadArgument);
}

class SingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_constructs = s_destructs = 0;
    s_lastArgument = 0;
    m_service = std::make_unique<SINGLETON_DESCRIPTOR>("TEST_SERVICE", 20200, nullptr,
                                                        static_cast<int32_t>(sizeof(SERVICE)), InitService,
                                                        VYN_STRING(), nullptr);
    // The class is set up here, so the fixture's tests start with its methods in place; the late
    // set-up has a separate test below.
    m_service->Init();
    s_current = m_service.get();
  }
  void TearDown() override {
    // Also fine when the test left no instance: the call then returns 0 and destructs nothing. It
    // comes before the pointer is cleared.
    m_service->DeleteInstance();
    s_current = nullptr;
  }

  std::unique_ptr<SINGLETON_DESCRIPTOR> m_service;
};

TEST_F(SingletonTest, InstanceIsCreatedOnceAndDeletedOnRequest) {
  EXPECT_FALSE(m_service->HasInstance());
  EXPECT_EQ(m_service->GetInstancePointer(), nullptr);
  void* instance = m_service->GetInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(m_service->GetInstance(), instance);
  EXPECT_EQ(s_constructs, 1);
  EXPECT_EQ(m_service->GetLiveInstanceCount(), 1);
  EXPECT_EQ(static_cast<SERVICE*>(instance)->seenDuringConstruction, instance);

  EXPECT_EQ(m_service->DeleteInstance(), 1);
  EXPECT_EQ(s_destructs, 1);
  EXPECT_FALSE(m_service->HasInstance());
  EXPECT_EQ(m_service->GetLiveInstanceCount(), 0);
  // With no instance left the call answers 0, and the destruct count stays at 1.
  EXPECT_EQ(m_service->DeleteInstance(), 0);
  EXPECT_EQ(s_destructs, 1);
  // Created again on the next demand.
  EXPECT_NE(m_service->GetInstance(), nullptr);
  EXPECT_EQ(s_constructs, 2);
}

TEST_F(SingletonTest, SingletonClassesAreStaticAndMarkTheirMethods) {
  EXPECT_TRUE(m_service->IsStaticClass());
  EXPECT_TRUE(m_service->IsSingletonClass());
  EXPECT_FALSE(m_service->IsCommunicatorClass());
  // InitService adds the method with a default METHOD_DESCRIPTOR, so the static mark comes from
  // the singleton class and not from the registration.
  EXPECT_TRUE(m_service->GetMethodDescriptor(7)->IsStatic());
}

TEST_F(SingletonTest, GlobalVariableFollowsTheInstance) {
  const int32_t index = RegisterGlobalVariable(20200, "TEST_SERVICE_VARIABLE", m_service.get(), nullptr);
  GLOBAL_VARIABLE* variable = GetGlobalVariable(index);
  ASSERT_NE(variable, nullptr);
  // Registering the variable with the descriptor as its type is what gave the descriptor this key.
  EXPECT_EQ(m_service->GetGlobalVariableKey(), 20200);
  EXPECT_EQ(variable->GetObjectPointer(), nullptr);

  void* instance = m_service->GetInstance();
  EXPECT_EQ(variable->GetValue(), instance);
  EXPECT_EQ(variable->GetObjectPointer(), instance);
  m_service->DeleteInstance();
  // The variable must not keep the address of the deleted object, so deletion sets it back to
  // null.
  EXPECT_EQ(variable->GetValue(), nullptr);
  // Takes back the key set by the registration, before TearDown calls DeleteInstance once more.
  m_service->SetGlobalVariableKey(0);
}

TEST_F(SingletonTest, FindByIdOrNameAnswersSingletonsOnly) {
  EXPECT_EQ(FindSingletonDescriptor(20200), m_service.get());
  EXPECT_EQ(FindSingletonDescriptorByName("TEST_SERVICE"), m_service.get());
  // Names are compared with their case.
  EXPECT_EQ(FindSingletonDescriptorByName("test_service"), nullptr);

  // Ids 20201 and 20202 belong to descriptors that are alive here, so the null answers come from
  // their kind and not from an unknown id; 29999 covers the unknown id.
  TEST::FAKE_COMMUNICATOR_DESCRIPTOR communicator(20201, nullptr);
  EXPECT_EQ(FindSingletonDescriptor(20201), nullptr);
  std::unique_ptr<CLASS_DESCRIPTOR> plain(TEST::NewClass(20202, 4, nullptr, nullptr, "TEST_PLAIN"));
  EXPECT_EQ(FindSingletonDescriptor(20202), nullptr);
  EXPECT_EQ(FindSingletonDescriptorByName("TEST_PLAIN"), nullptr);
  EXPECT_EQ(FindSingletonDescriptor(29999), nullptr);
}

TEST_F(SingletonTest, CallsByNameReachTheCurrentInstanceOnly) {
  int32_t argument = 31;
  int32_t result = 0;
  // No instance yet: nothing is called and none is created.
  EXPECT_EQ(CallSingletonMethod("TEST_SERVICE", 7, &result, &argument), 0);
  EXPECT_FALSE(m_service->HasInstance());
  EXPECT_EQ(s_lastArgument, 0);

  m_service->GetInstance();
  EXPECT_EQ(CallSingletonMethod("TEST_SERVICE", 7, &result, &argument), 1);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(s_lastArgument, 31);

  EXEC_STACK stack;
  stack.PushInt(45);
  // The argument now comes from the stack. 45 differs from the 31 passed before, so a value left
  // over from the earlier call would show.
  EXPECT_EQ(CallSingletonMethodWithStack("TEST_SERVICE", 7, &result, stack), 1);
  EXPECT_EQ(s_lastArgument, 45);

  // Unknown class, unknown method name: no call.
  EXPECT_EQ(CallSingletonMethod("NO_SUCH_SERVICE", 7, &result, &argument), 0);
  // ReadArgument is the name of the C++ function; the method itself was added under id 7 without
  // being given a name.
  EXPECT_EQ(CallSingletonMethodByName("TEST_SERVICE", "ReadArgument", &result, &argument), 0);
}

// A singleton asked for before the start-up set its class up: the class is
// set up first and its instance constructed; a class that has no construct
// method even then makes none (no memory that is no object of the class),
// warned naming it.
TEST(SingletonDescriptor, AClassNotSetUpIsSetUpBeforeItsInstanceIsMade) {
  struct CASE {
    const char* name;
    CLASS_DESCRIPTOR::INIT_FUNCTION init;
    bool made;
  } cases[] = {
      {"TEST_LATE_SERVICE", &InitService, true},
      {"TEST_SHAPELESS_SERVICE", [](CLASS_DESCRIPTOR*) {}, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    s_constructs = 0;
    SINGLETON_DESCRIPTOR service(c.name, 20220, nullptr, static_cast<int32_t>(sizeof(SERVICE)), c.init,
                                 VYN_STRING(), nullptr);
    // The descriptor is a local of the loop body, so the pointer is set again for each case and
    // cleared at its end.
    s_current = &service;
    TEST::LOG_CAPTURE log;
    void* instance = service.GetInstance();
    EXPECT_EQ(instance != nullptr, c.made);
    EXPECT_EQ(service.HasInstance(), c.made);
    EXPECT_EQ(service.GetLiveInstanceCount(), c.made ? 1 : 0);
    EXPECT_EQ(s_constructs, c.made ? 1 : 0);
    if (instance != nullptr) EXPECT_EQ(static_cast<SERVICE*>(instance)->value, 7);
    // A class without a construct method is reported as a warning, so no failure is counted in
    // either case.
    EXPECT_EQ(log.Failures(), 0);
    EXPECT_EQ(log.Count(std::string("class 20220 (") + c.name + ") has no construct method"), c.made ? 0 : 1);
    service.DeleteInstance();
    s_current = nullptr;
  }
}

TEST(GlobalVariable, LookupsByKeyNameAndIndex) {
  const int32_t first = RegisterGlobalVariable(20210, "TEST_FIRST", nullptr, nullptr);
  int32_t value = 0;
  const int32_t second = RegisterGlobalVariable(20210, "TEST_SECOND", nullptr, &value);
  // Indexes grow by one per registration. The test compares with the first index and not with
  // fixed numbers, because other tests in the process register variables too.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(GetGlobalVariableCount(), second + 1);
  // Both variables carry key 20210; the lookup by key answers the one registered first.
  EXPECT_EQ(FindGlobalVariable(20210), GetGlobalVariable(first));
  EXPECT_EQ(FindGlobalVariableByName("TEST_SECOND"), GetGlobalVariable(second));
  EXPECT_EQ(FindGlobalVariableByName("test_second"), nullptr);
  EXPECT_EQ(FindGlobalVariable(20219), nullptr);
  EXPECT_EQ(GetGlobalVariable(-1), nullptr);
  // Valid indexes run from 0 to count - 1, so the count itself is already out of range, as is -1.
  EXPECT_EQ(GetGlobalVariable(GetGlobalVariableCount()), nullptr);
  EXPECT_EQ(GetGlobalVariable(second)->GetObjectPointer(), &value);
}

TEST(GlobalVariable, SizelessSingletonPublishesNothingUntilSet) {
  // Size 0 and no init function: registering a variable for such a descriptor leaves its object
  // pointer null.
  SINGLETON_DESCRIPTOR sizeless("", 20211, nullptr, 0, nullptr, VYN_STRING(), nullptr);
  const int32_t index = RegisterGlobalVariable(20211, "TEST_SIZELESS", &sizeless, nullptr);
  EXPECT_EQ(GetGlobalVariable(index)->GetObjectPointer(), nullptr);
  // A plain class type takes no key.
  std::unique_ptr<CLASS_DESCRIPTOR> plain(TEST::NewClass(20212, 4, nullptr));
  RegisterGlobalVariable(20212, "TEST_PLAIN_TYPE", plain.get(), nullptr);
  EXPECT_EQ(FindGlobalVariable(20212)->GetObjectPointer(), nullptr);
}

}  // namespace
}  // namespace VYN
