#pragma once
// Shared by the skin and skeleton tests: a fixture whose database holds four
// meshes (2009, ids 1 to 4) and a trigger (2017, id 9) and loads skins from
// chunks. The stream form of skin items is TestKit's (SkinClusterWriter.h).

#include <vector>

#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "TestKit/Sources/SkinClusterWriter.h"

namespace VYN::TEST {

using M3D::DYNAMIC_CLUSTER;
using M3D::SKIN;
using M3D::SKIN_CLUSTER;

class SkinTest : public AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    SKIN::GetDescriptor()->Init();
    KCOM::SetClassIdTableEntry(SKIN::GetDescriptor());
    for (int32_t id = 1; id <= 4; ++id) m_database->AddObject(2009, id, std::vector<uint8_t>());
    m_database->AddObject(2017, 9, std::vector<uint8_t>());
  }
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(SKIN::GetDescriptor());
    KCOM::ClearClassIdTableEntry(SKIN::GetDescriptor());
    SetComInstanceReleaseDisabled(false);
    AnimationTest::TearDown();
  }
  // A skin loaded from its chunks through the database.
  SKIN* LoadSkin(int32_t id, const OBJECT_DATA& data) {
    m_database->AddObject(SKIN::CLASS_ID, id, data);
    COM_INSTANCE reference(SKIN::CLASS_ID, id);
    m_held.push_back(reference);
    return dynamic_cast<SKIN*>(reference.GetCommunicator(0));
  }
  SKIN* NewSkin() { return dynamic_cast<SKIN*>(New(SKIN::GetDescriptor()).GetCommunicatorConst()); }
  FAKE_ENTITY* MeshOf(const SKIN_CLUSTER* item) { return Fake(item->mesh); }
};

}  // namespace VYN::TEST
