// The lightset manager's walk over its light tracks, and a node handing its
// place over to a second copy of itself when it is released.
#include "3DEngine/Tests/SceneTestSupport.h"

namespace VYN::TEST {
namespace {

constexpr int32_t TRACK_CLASS = 5401;

// A light track that finishes after a number of updates.
class COUNTING_TRACK : public KCOM::COMMUNICATOR, public M3D::LIGHT_TRACK_UPDATE {
 public:
  COUNTING_TRACK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}
  void Update(float dt, bool& finished) override {
    ++updates;
    lastDt = dt;
    finished = updates >= lifetime;
  }
  int32_t updates = 0;
  int32_t lifetime = 1000;
  float lastDt = 0.0f;
};

class LightsetTest : public SceneTest {
 protected:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) COUNTING_TRACK(s_tracks.get(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<COUNTING_TRACK*>(static_cast<KCOM::COMMUNICATOR*>(self))->~COUNTING_TRACK();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&Construct, &Destruct); }
  static inline std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> s_tracks;

  void SetUp() override {
    SceneTest::SetUp();
    if (s_tracks == nullptr)
      s_tracks = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
          VYN_STRING(""), TRACK_CLASS, nullptr, static_cast<int32_t>(sizeof(COUNTING_TRACK)), &Init, VYN_STRING(""));
    s_tracks->Init();
  }
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    M3D::LIGHTSET_MANAGER::Destroy();
    m_held.clear();
    DropClassHandles(s_tracks.get());
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }
  COUNTING_TRACK* Track(const COM_INSTANCE& reference) {
    return dynamic_cast<COUNTING_TRACK*>(reference.GetCommunicatorConst());
  }
};

TEST_F(LightsetTest, FinishedTracksLeaveAndTheOthersStillRunThatFrame) {
  M3D::LIGHTSET_MANAGER* manager = M3D::LIGHTSET_MANAGER::Create();
  ASSERT_EQ(manager, M3D::LIGHTSET_MANAGER::GetInstancePointer());
  COM_INSTANCE first = New(s_tracks.get());
  COM_INSTANCE ending = New(s_tracks.get());
  COM_INSTANCE last = New(s_tracks.get());
  Track(ending)->lifetime = 1;
  manager->AddTrack(first);
  manager->AddTrack(ending);
  manager->AddTrack(last);
  manager->AddTrack(last);
  manager->Update(16.0f);
  EXPECT_EQ(manager->GetCount(), 3);
  EXPECT_EQ(Track(first)->updates, 1);
  EXPECT_EQ(Track(ending)->updates, 1);
  EXPECT_EQ(Track(last)->updates, 2) << "a track added twice is updated twice";
  EXPECT_FLOAT_EQ(Track(last)->lastDt, 16.0f);
  manager->Update(16.0f);
  EXPECT_EQ(Track(ending)->updates, 1) << "gone after the frame it finished";
  M3D::LIGHTSET_MANAGER::Destroy();
  EXPECT_EQ(M3D::LIGHTSET_MANAGER::GetInstancePointer(), nullptr);
}

using HandOverTest = SceneTest;

TEST_F(HandOverTest, ReleasingANodeWithASecondCopyLeavesTheCopyInItsPlace) {
  NODE* zoneNode = NewZoneNode(-10, 10);
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(2017, &nodeRef);
  ASSERT_TRUE(zoneNode->AttachChild(nodeRef, false));
  NODE* child = NewNode();
  ASSERT_TRUE(node->AttachChild(Ref(child), false));
  auto* container = new FAKE_CONTAINER;
  node->SetContainer(container);
  node->SetLocalMatrix(Translation(1, 2, 3));

  // A second object of the same handle, as a databank copy would be.
  auto* copy = new NODE(NODE::GetClassDescriptor(), node->GetHandle());
  node->GetHandle()->AppendCopy(copy);
  node->ReleaseReferences();
  EXPECT_EQ(copy->GetFatherNode(), zoneNode);
  EXPECT_EQ(copy->GetChildCount(), 1);
  EXPECT_EQ(copy->GetContainer(), container);
  EXPECT_EQ(container->owner, copy);
  ExpectMatrixNear(copy->GetLocalMatrix(), Translation(1, 2, 3));
  EXPECT_EQ(node->GetChildCount(), 0);
  EXPECT_EQ(node->GetContainer(), nullptr);
  node->GetHandle()->RemoveCopy(copy);
  SetComInstanceReleaseDisabled(true);
  delete copy;
  SetComInstanceReleaseDisabled(false);
}

// The copy that takes a released node's place (the handle's object once the
// node goes) follows its father: a move of the father made afterwards
// reaches its global matrix.
TEST_F(HandOverTest, TheCopyInANodesPlaceFollowsTheFathersLaterMoves) {
  NODE* father = NewNode();
  COM_INSTANCE nodeRef;
  NODE* node = NewNode(0, &nodeRef);
  ASSERT_TRUE(father->AttachChild(nodeRef, false));
  node->SetLocalMatrix(Translation(1, 2, 3));
  ExpectMatrixNear(node->GetGlobalMatrix(), Translation(1, 2, 3));

  COM_HANDLE* handle = node->GetHandle();
  NODE* copy = ReleasedForACopy(node);
  ASSERT_EQ(handle->GetInstance(), copy);

  EXPECT_EQ(copy->GetFatherNode(), father);
  ExpectMatrixNear(copy->GetGlobalMatrix(), Translation(1, 2, 3));
  father->SetLocalMatrix(Translation(10, 0, 0));
  ExpectMatrixNear(copy->GetGlobalMatrix(), Translation(11, 2, 3));
}

// A zone released while a second object of its handle exists hands its
// light, portal and emitter lists to that copy and drops the others; the
// nodes it handed over leave the copy's lists when they leave the zone, and
// the released zone names no node.
TEST_F(HandOverTest, AZoneReleasedWithASecondCopyHandsItsListsOverAndItsNodesLeaveThem) {
  using K = ZONE::CONTAINER_KIND;
  NODE* zoneNode = NewZoneNode(-10, 10);
  ZONE* zone = ZoneOf(zoneNode);
  NODE* light = NewNode(2048);
  NODE* portal = NewNode(2015);
  NODE* mesh = NewNode(2009);
  for (NODE* node : {light, portal, mesh}) ASSERT_TRUE(zoneNode->AttachChild(Ref(node), false));
  KCOM::COMMUNICATOR_DESCRIPTOR* zones = ZONE::GetClassDescriptor();
  COM_HANDLE* handle = zone->GetHandle();
  auto* copy = new (zones->AllocateInstance()) ZONE(zones, handle);
  handle->AppendCopy(copy);
  zone->ReleaseReferences();
  EXPECT_TRUE(copy->Contains(K::LIGHTS, light));
  EXPECT_TRUE(copy->Contains(K::PORTALS, portal));
  EXPECT_FALSE(copy->Contains(K::PORTAL_LIST, portal));
  EXPECT_FALSE(copy->Contains(K::MESHES, mesh));
  for (int32_t kind = 0; kind < ZONE::CONTAINER_COUNT; ++kind)
    EXPECT_TRUE(zone->GetContainer(static_cast<K>(kind)).empty()) << kind;

  for (NODE* node : {light, portal, mesh}) zoneNode->RemoveChild(Ref(node));
  for (int32_t kind = 0; kind < ZONE::CONTAINER_COUNT; ++kind)
    EXPECT_TRUE(copy->GetContainer(static_cast<K>(kind)).empty()) << kind;
  handle->RemoveCopy(copy);
  KCOM::COMMUNICATOR* released = copy;
  zones->CallMethod(KCOM::METHOD_DESTRUCT, released, nullptr, nullptr);
  zones->FreeInstance(released);
}

}  // namespace
}  // namespace VYN::TEST
