#pragma once
// Shared by the skin and skeleton tests: the stream form of skin items and
// their static clusters, and a fixture whose database holds four meshes
// (2009, ids 1 to 4) and a trigger (2017, id 9) and loads skins from chunks.

#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Tests/AnimationTestSupport.h"

namespace VYN::TEST {

using M3D::DYNAMIC_CLUSTER;
using M3D::SKIN;
using M3D::SKIN_CLUSTER;

// One static cluster: bones, weights and optional vertex lists (one list
// per geometry of {first, last} ranges; 16-bit single vertices below
// version 3).
struct CLUSTER_SPEC {
  std::vector<int32_t> bones;
  std::vector<float> weights;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> lists;
  bool hasLists = true;
};

inline void WriteCluster(BYTES& b, const CLUSTER_SPEC& c, int32_t version) {
  b.Int(int32_t(c.bones.size()));
  for (int32_t bone : c.bones) b.Int(bone);
  for (float w : c.weights) b.Float(w);
  b.Byte(c.hasLists ? 1 : 0);
  if (!c.hasLists) return;
  int32_t total = 0;
  for (const auto& list : c.lists) total += int32_t(list.size());
  b.Int(2).Int(total).Int(int32_t(c.lists.size()));
  for (const auto& list : c.lists) b.Int(int32_t(list.size()));
  for (const auto& list : c.lists)
    for (const auto& [first, last] : list) {
      if (version > 2) {
        b.Int(first).Int(last);
      } else {
        const uint16_t v = uint16_t(first);
        b.Byte(uint8_t(v & 0xFF)).Byte(uint8_t(v >> 8));
      }
    }
}

struct ITEM_SPEC {
  int32_t kind;
  int32_t meshClass, meshId;
  int32_t value;
  std::vector<int32_t> integers;
  std::vector<CLUSTER_SPEC> clusters;
  uint8_t drawn = 1;
};

inline void WriteItem(BYTES& b, const ITEM_SPEC& item, int32_t version) {
  b.Int(item.kind).Int(item.meshClass).Int(item.meshId).Int(item.value);
  b.Int(int32_t(item.integers.size())).Int(int32_t(item.clusters.size()));
  for (const CLUSTER_SPEC& c : item.clusters) WriteCluster(b, c, version);
  for (int32_t v : item.integers) b.Int(v);
  if (version >= 3) b.Byte(item.drawn);
}

inline std::vector<uint8_t> SkinClusters(int32_t version, const std::vector<ITEM_SPEC>& first,
                                  const std::vector<ITEM_SPEC>& second) {
  BYTES b;
  b.Int(int32_t(first.size()));
  for (const ITEM_SPEC& item : first) WriteItem(b, item, version);
  if (version >= 2) {
    b.Int(int32_t(second.size()));
    for (const ITEM_SPEC& item : second) WriteItem(b, item, version);
  }
  return b;
}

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
