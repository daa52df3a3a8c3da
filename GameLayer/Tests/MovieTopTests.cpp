// Movie tops: firing marks the top and calls script method 32 of its target
// with the name (a movie class of the test's own with that method; a target
// that cannot be bound, or that is no movie, is warned and nothing called),
// copies, and the run-time
// target ids turned into the local dynamic ids of the databank being read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieTop.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::TEST {
namespace {

using SINT::MOVIE_TOP;

// A movie whose method 32 records the names it receives.
class TOP_TARGET : public SINT::MOVIE {
 public:
  static constexpr int32_t CLASS_ID = 7032;
  TOP_TARGET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : MOVIE(descriptor, handle) {}
  struct CALL {
    int32_t objectId;
    std::string name;
  };
  // The list is a function-local static, so it outlives each test and is shared by all TOP_TARGET
  // objects. SetUp empties it; without that, calls recorded by one test would count in the next.
  static std::vector<CALL>& Calls() {
    static std::vector<CALL> calls;
    return calls;
  }
};

// A class that is no movie, without a method 32.
class TOP_MUTE_TARGET : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 7033;
  TOP_MUTE_TARGET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}
};

// Declared ahead because the two need each other: the descriptors below take the addresses of
// these functions, and the function bodies name the descriptors as template arguments.
void InitTopTargetClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitTopMuteTargetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The last argument names MOVIE's descriptor as the base, which is what lets
// IsKindOf(MOVIE::CLASS_ID) hold for this class. The mute descriptor below passes no base.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_topTargetDescriptor(VYN_STRING("TOP_TARGET"), TOP_TARGET::CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(TOP_TARGET)),
                                                              &InitTopTargetClass, VYN_STRING(""),
                                                              SINT::MOVIE::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_topMuteTargetDescriptor(VYN_STRING("TOP_MUTE_TARGET"), TOP_MUTE_TARGET::CLASS_ID,
                                                        nullptr, static_cast<int32_t>(sizeof(TOP_MUTE_TARGET)),
                                                        &InitTopMuteTargetClass, VYN_STRING(""));

// Reads the name as the first text in the argument block and appends it with the object id of the
// instance called, so a test can tell which target was reached. An instance without a handle is
// recorded under id 0.
int32_t TargetMethod32(void* self, void*, void* arguments) {
  if (self == nullptr) return 0;
  const COM_HANDLE* handle = static_cast<const COM_INSTANCE*>(self)->GetHandle();
  KSERV::ARGUMENT_READER in(arguments);
  const VYN_STRING name = in.Text();
  TOP_TARGET::Calls().push_back({handle != nullptr ? handle->GetObjectId() : 0, name.GetBuffer()});
  return 0;
}

void InitTopTargetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TOP_TARGET, &s_topTargetDescriptor>(descriptor);
  descriptor->OverrideMethod(MOVIE_TOP::TARGET_METHOD, &TargetMethod32);
}

void InitTopMuteTargetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TOP_MUTE_TARGET, &s_topMuteTargetDescriptor>(descriptor);
}

class MovieTopTest : public DATABANK_TEST {
 protected:
  // The base fixture comes first. Class registration then runs once per process, through the
  // initialiser of a static: script types, then all class descriptors, then the two local ones.
  // Only the clearing of the call list is repeated for every test.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      s_topTargetDescriptor.Init();
      s_topMuteTargetDescriptor.Init();
      return true;
    }();
    (void)ready;
    TOP_TARGET::Calls().clear();
  }
  // The held references go first, so that the fixture no longer keeps objects alive when the
  // handles of their classes are dropped. The base fixture is torn down last.
  void TearDown() override {
    m_held.clear();
    DropClassHandles(&s_topTargetDescriptor);
    DropClassHandles(&s_topMuteTargetDescriptor);
    DATABANK_TEST::TearDown();
  }

  // Keeps a second reference in m_held, so the object lasts until TearDown even if the caller's
  // copy goes earlier. A failed creation is reported with EXPECT, since ASSERT cannot be used in a
  // function that returns a value.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }

  std::vector<COM_INSTANCE> m_held;
};

TEST_F(MovieTopTest, FiringCallsTheTargetsMethod32WithTheName) {
  ASSERT_TRUE(s_topTargetDescriptor.IsKindOf(SINT::MOVIE::CLASS_ID));
  const COM_INSTANCE target = New(&s_topTargetDescriptor);
  const COM_INSTANCE other = New(&s_topTargetDescriptor);
  const COM_ID id = target.GetHandle()->GetComId();
  MOVIE_TOP top(VYN_STRING("door opens"), 1250.0f, id);
  MOVIE_TOP second(VYN_STRING(""), 0.0f, other.GetHandle()->GetComId());
  EXPECT_FALSE(top.IsFired());
  // The firing order matters: the checks below expect the call for top at index 0 and the call for
  // second at index 1.
  top.Fire();
  second.Fire();
  EXPECT_TRUE(top.IsFired());
  EXPECT_TRUE(second.IsFired());
  ASSERT_EQ(TOP_TARGET::Calls().size(), 2u);
  EXPECT_EQ(TOP_TARGET::Calls()[0].objectId, id.GetObjectId());
  EXPECT_EQ(TOP_TARGET::Calls()[0].name, "door opens");
  EXPECT_EQ(TOP_TARGET::Calls()[1].objectId, other.GetHandle()->GetObjectId());
  EXPECT_EQ(TOP_TARGET::Calls()[1].name, "");
  // Firing again calls again: the movie decides when a top is due.
  top.Fire();
  EXPECT_EQ(TOP_TARGET::Calls().size(), 3u);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(MovieTopTest, ATargetWithoutMethod32OrWithoutObjectCallsNothing) {
  const COM_INSTANCE mute = New(&s_topMuteTargetDescriptor);
  const struct {
    const char* name;
    COM_ID target;
  } cases[] = {
      {"no target", COM_ID()},
      {"an object that is no movie", mute.GetHandle()->GetComId()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so a message left by the previous case cannot satisfy the Contains
    // check below.
    m_failures.Clear();
    MOVIE_TOP top(VYN_STRING("cue"), 10.0f, c.target);
    top.Fire();
    EXPECT_TRUE(top.IsFired());
    EXPECT_TRUE(TOP_TARGET::Calls().empty());
    // The message must be logged without counting as a failure, hence zero failures together with
    // a matching text.
    EXPECT_EQ(m_failures.Failures(), 0);
    EXPECT_TRUE(m_failures.Contains("MOVIE_TOP \"cue\""));
  }
}

TEST_F(MovieTopTest, CopiesTakeEveryField) {
  // No object 9 is created: the test never fires the top, so the id only has to be stored and
  // compared.
  MOVIE_TOP top(VYN_STRING("cue"), 40.0f, COM_ID(TOP_TARGET::CLASS_ID, 9));
  top.SetFired(true);
  const MOVIE_TOP copy(top);
  MOVIE_TOP assigned;
  assigned = top;
  const MOVIE_TOP& same = assigned;
  // Assigns the top to itself through a reference; the loop then checks that its fields survived.
  assigned = same;
  for (const MOVIE_TOP* t : {&copy, const_cast<const MOVIE_TOP*>(&assigned)}) {
    EXPECT_STREQ(t->GetName().GetBuffer(), "cue");
    EXPECT_EQ(t->GetTime(), 40.0f);
    EXPECT_TRUE(t->IsFired());
    EXPECT_EQ(t->GetTarget(), COM_ID(TOP_TARGET::CLASS_ID, 9));
  }
}

TEST_F(MovieTopTest, OnlyRunTimeTargetIdsBecomeLocalDynamicIds) {
  // The hooks are shared state, so the current set is kept and put back at the end.
  const DATABANK_HOOKS saved = GetDatabankHooks();
  DATABANK_HOOKS hooks = saved;
  // Shifts any id it is given, so a wrongly translated one shows: -5 becomes -1005, while 0 would
  // turn into -1000 and 7 into -993. The table expects 0 and 7 unchanged.
  hooks.toLocalDynamicId = [](int32_t, int32_t& objectId) {
    objectId -= 1000;
    return true;
  };
  SetDatabankHooks(hooks);
  const struct {
    int32_t stored;
    int32_t live;
  } cases[] = {{-5, -1005}, {0, 0}, {7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    MOVIE_TOP top(VYN_STRING("t"), 0.0f, COM_ID(TOP_TARGET::CLASS_ID, c.stored));
    top.InstanciateReferences();
    EXPECT_EQ(top.GetTarget(), COM_ID(TOP_TARGET::CLASS_ID, c.live));
  }
  // Reached even when a case fails, because the loop uses EXPECT; an ASSERT there would return
  // early and leave the shifting hook installed for later tests.
  SetDatabankHooks(saved);
}

}  // namespace
}  // namespace VYN::TEST
