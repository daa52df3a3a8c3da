#pragma once
// The stream form of skin items and their static clusters ("SKINCLUS"
// data), for tests and tools that read skins from bytes.

#include <cstdint>
#include <utility>
#include <vector>

#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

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

}  // namespace VYN::TEST
