// Stored images of static clusters and of their vertex lists. Each pointer
// of a record is a relocated slot declared as a field of its own, so that
// writers find it; the arrays behind them are decoded together by the first
// of them, once the counts they depend on are known.
#include <cstring>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Display/StaticClusterDatas.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Copies the bytes because a stored word need not be aligned for a direct 32-bit read.
uint32_t ClusterWord(const uint8_t* at) {
  uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

void PutClusterWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }

// count 4-byte values behind a slot; null when they do not lie in the data.
const uint8_t* ClusterBlock(uint32_t stored, int64_t count, IMAGE_DECODE_CONTEXT* context) {
  // The upper bound keeps the byte size within 32 bits: 0x3FFFFFFF values take 0xFFFFFFFC bytes. A
  // zero slot stands for no block, and a negative count is refused here before it is converted to
  // unsigned.
  if (context == nullptr || stored == 0 || count <= 0 || count > 0x3FFFFFFF) return nullptr;
  return context->ResolveBlock(stored, uint32_t(count * 4));
}

// Returns the slot value to store, or 0 when there is nothing to place, which ClusterBlock reads
// back as null.
uint32_t PlaceClusterBlock(const void* values, int32_t count, IMAGE_ENCODE_CONTEXT* context) {
  uint32_t first = 0, end = 0;
  if (values != nullptr && count > 0 && context != nullptr) context->EncodeBlock(values, uint32_t(count) * 4, first, end);
  return first;
}

// A relocated slot that the record's first pointer field fills and reads.
IMAGE_FIELD CompanionSlot(uint32_t offset) { return IMAGE_FIELD{offset, 4, IMAGE_FIELD_KIND::POINTER, nullptr, nullptr}; }

}  // namespace

// The record holds the type at 0, version at 4, total at 8, geometry count at 12, then slots for
// the counts at 16, the first lists at 20 and the second lists at 24. The decoder at 16 uses the
// type, version and total already in the live object, so those fields are added ahead of it. The
// layout is built once, on the first call.
const IMAGE_LAYOUT& STATIC_CLUSTER_DATAS::GetImageLayout() {
  static const IMAGE_LAYOUT s_layout = [] {
    IMAGE_LAYOUT layout(0, IMAGE_SIZE, "STATIC_CLUSTER_DATAS");
    using FIELDS = IMAGE_FIELDS<STATIC_CLUSTER_DATAS>;
    layout.AddField(FIELDS::Value<&STATIC_CLUSTER_DATAS::m_type>(0));
    layout.AddField(FIELDS::Value<&STATIC_CLUSTER_DATAS::m_version>(4));
    layout.AddField(FIELDS::Value<&STATIC_CLUSTER_DATAS::m_total>(8));
    layout.AddField(CompanionSlot(20));
    layout.AddField(CompanionSlot(24));
    // The geometry count at 12 and the three blocks from 16 on.
    layout.AddField(IMAGE_FIELD{
        16, 4, IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
          auto& data = *static_cast<STATIC_CLUSTER_DATAS*>(live);
          // Set aside because the object is cleared and refilled below; total goes to Adopt, the
          // other two are put back after it.
          const int32_t type = data.m_type, version = data.m_version, total = data.m_total;
          data.Clear();
          data.m_geometryCount = 0;
          int32_t g = 0;
          // source points at offset 16, so the geometry count lies 4 bytes before it. Zero is a
          // valid empty record and gives no warning.
          std::memcpy(&g, source - 4, 4);
          if (g == 0) return;
          // Each of the three blocks has one word per geometry: a count in the first, the slot of
          // a further block in the other two.
          const uint8_t* counts = ClusterBlock(ClusterWord(source), g, context);
          const uint8_t* firsts = ClusterBlock(ClusterWord(source + 4), g, context);
          const uint8_t* seconds = ClusterBlock(ClusterWord(source + 8), g, context);
          if (g < 0 || counts == nullptr || firsts == nullptr || seconds == nullptr) {
            LogWarning("STATIC_CLUSTER_DATAS: stored vertex lists of %d geometries do not fit in the data", g);
            return;
          }
          // Smart pointers hold everything until all lists have been checked, so the return on a
          // bad list frees those already copied.
          auto ownedCounts = std::make_unique<int32_t[]>(size_t(g));
          std::vector<std::unique_ptr<int32_t[]>> first{size_t(g)}, second{size_t(g)};
          for (int32_t i = 0; i < g; ++i) {
            int32_t n = 0;
            std::memcpy(&n, counts + 4 * i, 4);
            if (n < 0) n = -1;
            const uint8_t* a = n > 0 ? ClusterBlock(ClusterWord(firsts + 4 * i), n, context) : nullptr;
            const uint8_t* b = n > 0 ? ClusterBlock(ClusterWord(seconds + 4 * i), n, context) : nullptr;
            if (n < 0 || (n > 0 && (a == nullptr || b == nullptr))) {
              LogWarning("STATIC_CLUSTER_DATAS: the stored list of geometry %d does not fit in the data", i);
              return;
            }
            ownedCounts[size_t(i)] = n;
            // An empty geometry keeps null lists, as it does in STATIC_CLUSTER::Build.
            if (n == 0) continue;
            first[size_t(i)] = std::make_unique<int32_t[]>(size_t(n));
            second[size_t(i)] = std::make_unique<int32_t[]>(size_t(n));
            std::memcpy(first[size_t(i)].get(), a, size_t(n) * 4);
            std::memcpy(second[size_t(i)].get(), b, size_t(n) * 4);
          }
          // Only now, with every list accepted, does ownership move to the raw arrays that Adopt
          // takes.
          auto** firstLists = new int32_t*[size_t(g)];
          auto** secondLists = new int32_t*[size_t(g)];
          for (int32_t i = 0; i < g; ++i) {
            firstLists[i] = first[size_t(i)].release();
            secondLists[i] = second[size_t(i)].release();
          }
          data.Adopt(total, g, ownedCounts.release(), firstLists, secondLists);
          data.m_type = type;
          data.m_version = version;
        },
        [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
          const auto& data = *static_cast<const STATIC_CLUSTER_DATAS*>(live);
          // Without a counts array no list length is known, so the record is stored as having no
          // geometry.
          const int32_t g = data.m_counts != nullptr ? data.m_geometryCount : 0;
          PutClusterWord(destination - 4, uint32_t(g));
          uint32_t slots[3] = {0, 0, 0};
          if (g > 0 && context != nullptr) {
            // The lists are placed before the two tables, because the tables hold the slots of the
            // placed lists. For counts {1, 2}, each table has two slots, leading to blocks of 4
            // and 8 bytes. The tables go through EncodeSlots, not EncodeBlock, since their words
            // are slots and not plain values.
            std::vector<uint32_t> first(size_t(g), 0), second(size_t(g), 0);
            for (int32_t i = 0; i < g; ++i) {
              first[size_t(i)] = PlaceClusterBlock(data.m_firstLists[i], data.m_counts[i], context);
              second[size_t(i)] = PlaceClusterBlock(data.m_secondLists[i], data.m_counts[i], context);
            }
            slots[0] = PlaceClusterBlock(data.m_counts, g, context);
            context->EncodeSlots(first.data(), uint32_t(g), slots[1]);
            context->EncodeSlots(second.data(), uint32_t(g), slots[2]);
          }
          // destination is at offset 16, so the three slots land at 16, 20 and 24, where the
          // decoder looks for them.
          for (int i = 0; i < 3; ++i) PutClusterWord(destination + 4 * i, slots[i]);
        }});
    return layout;
  }();
  return s_layout;
}

// The record holds the version at 0, count at 4, integers at 8, floats at 12, a spare word at 16
// and the vertex lists at 20. The field at 8 must be decoded before the one at 20: its decoder
// calls Release, which would delete vertex lists that had already been attached.
const IMAGE_LAYOUT& STATIC_CLUSTER::GetImageLayout() {
  static const IMAGE_LAYOUT s_layout = [] {
    IMAGE_LAYOUT layout(0, IMAGE_SIZE, "STATIC_CLUSTER");
    using FIELDS = IMAGE_FIELDS<STATIC_CLUSTER>;
    layout.AddField(FIELDS::Value<&STATIC_CLUSTER::m_version>(0));
    layout.AddField(CompanionSlot(12));
    // The count at 4, the integers at 8 and the floats at 12.
    layout.AddField(IMAGE_FIELD{
        8, 4, IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
          auto& cluster = *static_cast<STATIC_CLUSTER*>(live);
          const int32_t version = cluster.m_version;
          cluster.Release();
          cluster.m_version = version;
          int32_t n = 0;
          std::memcpy(&n, source - 4, 4);
          if (n == 0) return;
          const uint8_t* integers = ClusterBlock(ClusterWord(source), n, context);
          const uint8_t* floats = ClusterBlock(ClusterWord(source + 4), n, context);
          // A negative count has already given null blocks. Returning here leaves the count at 0
          // and both arrays null, as Release set them.
          if (n < 0 || integers == nullptr || floats == nullptr) {
            LogWarning("STATIC_CLUSTER: %d stored entries do not fit in the data", n);
            return;
          }
          cluster.m_integers = new int32_t[size_t(n)];
          cluster.m_floats = new float[size_t(n)];
          std::memcpy(cluster.m_integers, integers, size_t(n) * 4);
          std::memcpy(cluster.m_floats, floats, size_t(n) * 4);
          cluster.m_count = n;
        },
        [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
          const auto& cluster = *static_cast<const STATIC_CLUSTER*>(live);
          // If either array is missing, the count and both slots are stored as 0, so the count
          // never announces a block that is not there.
          const bool arrays = cluster.m_integers != nullptr && cluster.m_floats != nullptr;
          const int32_t n = arrays ? cluster.m_count : 0;
          PutClusterWord(destination - 4, uint32_t(n));
          PutClusterWord(destination, PlaceClusterBlock(cluster.m_integers, n, context));
          PutClusterWord(destination + 4, PlaceClusterBlock(cluster.m_floats, n, context));
        }});
    layout.AddField(IMAGE_FIELD{16, 4, IMAGE_FIELD_KIND::VALUE, nullptr, nullptr});
    layout.AddField(IMAGE_FIELD{
        20, 4, IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
          auto& cluster = *static_cast<STATIC_CLUSTER*>(live);
          const uint32_t stored = ClusterWord(source);
          if (stored == 0) return;
          // The lists belong to the local pointer until the nested decode succeeds; on failure
          // they are freed and m_data stays null.
          auto data = std::make_unique<STATIC_CLUSTER_DATAS>();
          if (!STATIC_CLUSTER_DATAS::GetImageLayout().DecodeNested(data.get(), stored, context)) {
            LogWarning("STATIC_CLUSTER: stored vertex lists at 0x%08X lie outside the data", stored);
            return;
          }
          cluster.m_data = data.release();
        },
        [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
          const auto& cluster = *static_cast<const STATIC_CLUSTER*>(live);
          uint32_t first = 0;
          // A cluster without vertex lists stores 0, which the decoder takes as none.
          if (cluster.m_data != nullptr && context != nullptr)
            context->EncodeNested(STATIC_CLUSTER_DATAS::GetImageLayout(), cluster.m_data, first);
          PutClusterWord(destination, first);
        }});
    return layout;
  }();
  return s_layout;
}

}  // namespace VYN::KCORE
