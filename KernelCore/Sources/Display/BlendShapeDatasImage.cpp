// The stored image of blend-shape data: per target, per geometry, the
// record count and the records, behind two levels of relocated slots.
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Copies the bytes instead of casting the pointer, so the address needs no 4-byte alignment.
uint32_t BlendWord(const uint8_t* at) {
  uint32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

// count 4-byte words behind a slot, null when they do not lie in the data.
const uint8_t* BlendWords(uint32_t stored, int64_t count, IMAGE_DECODE_CONTEXT* context) {
  // The upper bound keeps the byte count within 32 bits: 0x3FFFFFFF words are 0xFFFFFFFC bytes. A
  // zero slot or count also gives null, so callers must sort out legitimately empty lists first.
  if (context == nullptr || stored == 0 || count <= 0 || count > 0x3FFFFFFF) return nullptr;
  return context->ResolveBlock(stored, uint32_t(count * 4));
}

// Answers 0 for an empty block, the same value that BlendWords takes as a null slot.
uint32_t PlaceBlendBlock(const void* bytes, size_t size, IMAGE_ENCODE_CONTEXT* context) {
  uint32_t first = 0, end = 0;
  if (bytes != nullptr && size > 0 && context != nullptr) context->EncodeBlock(bytes, uint32_t(size), first, end);
  return first;
}

// Limit on targets times geometries: 1024 by 1024 gives 1048576 and just fits, one more target
// does not.
constexpr int64_t MAX_STORED_LISTS = int64_t(1) << 20;

IMAGE_FIELD BlendSlot(uint32_t offset) { return IMAGE_FIELD{offset, 4, IMAGE_FIELD_KIND::POINTER, nullptr, nullptr}; }

}  // namespace

const IMAGE_LAYOUT& BLEND_SHAPE_DATAS::GetImageLayout() {
  static const IMAGE_LAYOUT s_layout = [] {
    IMAGE_LAYOUT layout(0, IMAGE_SIZE, "BLEND_SHAPE_DATAS");
    using FIELDS = IMAGE_FIELDS<BLEND_SHAPE_DATAS>;
    layout.AddField(FIELDS::Value<&BLEND_SHAPE_DATAS::m_referenceKind>(0));
    layout.AddField(FIELDS::Value<&BLEND_SHAPE_DATAS::m_recordFormat>(4));
    // These four slots have no callbacks of their own. The word at 20 is read and written by the
    // callbacks of the field at 16, as source + 4 and destination + 4.
    layout.AddField(BlendSlot(20));
    layout.AddField(BlendSlot(24));
    layout.AddField(BlendSlot(28));
    layout.AddField(BlendSlot(32));
    // Target count at 8, geometry count at 12, counts at 16, records at 20.
    layout.AddField(IMAGE_FIELD{
        16, 4, IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
          // source points at offset 16 of the image, so the two counts lie 8 and 4 bytes before
          // it.
          auto& data = *static_cast<BLEND_SHAPE_DATAS*>(live);
          data.Free();
          int32_t targets = 0, geometries = 0;
          std::memcpy(&targets, source - 8, 4);
          std::memcpy(&geometries, source - 4, 4);
          data.m_geometryCount = geometries > 0 ? geometries : 0;
          // The image holds no console geometries. Converting kind-2 references afterwards needs
          // SetGeometries to supply them again.
          data.m_consoles.assign(size_t(data.m_geometryCount), nullptr);
          // No targets is a valid empty image, and its table slots are 0, which the checks below
          // would refuse.
          if (targets == 0) return;
          const uint8_t* counts = BlendWords(BlendWord(source), targets, context);
          const uint8_t* records = BlendWords(BlendWord(source + 4), targets, context);
          auto refuse = [&data](const char* what) {
            LogWarning("BLEND_SHAPE_DATAS: the %s of a stored image does not fit in the data; the blend shapes are dropped",
                       what);
            data.Free();
          };
          if (targets < 0 || geometries <= 0 || counts == nullptr || records == nullptr) return refuse("table");
          // Tables of different targets may share their blocks: the whole
          // is bounded too, so that no image asks for more lists than a
          // mesh could use.
          if (int64_t(targets) * geometries > MAX_STORED_LISTS) return refuse("size");
          // Decoded into a local table and moved in at the end, so a refusal halfway leaves no
          // partial records behind.
          std::vector<std::vector<std::vector<RECORD>>> decoded;
          decoded.resize(size_t(targets));
          for (int32_t t = 0; t < targets; ++t) {
            // Each target has its own slot in both outer tables: one leads to the geometry counts,
            // the other to the slots of the record lists.
            const uint8_t* perGeometry = BlendWords(BlendWord(counts + 4 * t), geometries, context);
            const uint8_t* lists = BlendWords(BlendWord(records + 4 * t), geometries, context);
            if (perGeometry == nullptr || lists == nullptr) return refuse("target");
            decoded[size_t(t)].resize(size_t(geometries));
            for (int32_t g = 0; g < geometries; ++g) {
              int32_t n = 0;
              std::memcpy(&n, perGeometry + 4 * g, 4);
              // An empty list is stored with slot 0. Resolving it would give null and refuse the
              // image, so it is skipped first.
              if (n == 0) continue;
              // A record is four words, so 3 records ask for 12 words or 48 bytes. A negative
              // count gives null and is refused.
              const uint8_t* bytes = n > 0 ? BlendWords(BlendWord(lists + 4 * g), int64_t(n) * 4, context) : nullptr;
              if (bytes == nullptr) return refuse("record list");
              std::vector<RECORD>& list = decoded[size_t(t)][size_t(g)];
              list.resize(size_t(n));
              for (int32_t r = 0; r < n; ++r) {
                float f[3];
                std::memcpy(f, bytes + 16 * r, 12);
                int32_t reference = 0;
                std::memcpy(&reference, bytes + 16 * r + 12, 4);
                // The position in the block fixes the layout: three floats at 0, 4 and 8, the
                // reference at 12.
                list[size_t(r)] = RECORD{VECTOR(f[0], f[1], f[2]), reference};
              }
            }
          }
          data.m_records = std::move(decoded);
        },
        [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
          const auto& data = *static_cast<const BLEND_SHAPE_DATAS*>(live);
          const int32_t targets = data.GetTargetCount();
          const int32_t geometries = data.m_geometryCount;
          // The counts are written from here because they are not plain members: the target count
          // is the size of the record table.
          std::memcpy(destination - 8, &targets, 4);
          std::memcpy(destination - 4, &geometries, 4);
          uint32_t slots[2] = {0, 0};
          if (targets > 0 && geometries > 0 && context != nullptr) {
            // The image is built from the inside out. Records are placed first, then the tables
            // that point to them, because a table can be written only once the positions of its
            // blocks are known.
            std::vector<uint32_t> countSlots, listSlots;
            for (const auto& target : data.m_records) {
              std::vector<int32_t> counts;
              std::vector<uint32_t> lists;
              for (const auto& list : target) {
                counts.push_back(int32_t(list.size()));
                // Records are packed by hand into 16 bytes, so the stored form does not depend on
                // how the compiler lays out RECORD or VECTOR.
                std::vector<uint8_t> bytes(list.size() * 16);
                for (size_t r = 0; r < list.size(); ++r) {
                  const float f[3] = {list[r].offset.x, list[r].offset.y, list[r].offset.z};
                  std::memcpy(bytes.data() + 16 * r, f, 12);
                  std::memcpy(bytes.data() + 16 * r + 12, &list[r].reference, 4);
                }
                lists.push_back(PlaceBlendBlock(bytes.data(), bytes.size(), context));
              }
              // The counts are plain numbers and go in as a raw block, while the list positions go
              // through EncodeSlots because they are slots.
              countSlots.push_back(PlaceBlendBlock(counts.data(), counts.size() * 4, context));
              uint32_t first = 0;
              context->EncodeSlots(lists.data(), uint32_t(lists.size()), first);
              listSlots.push_back(first);
            }
            context->EncodeSlots(countSlots.data(), uint32_t(countSlots.size()), slots[0]);
            context->EncodeSlots(listSlots.data(), uint32_t(listSlots.size()), slots[1]);
          }
          // Both slots stay 0 when there are no targets, matching the early return on decoding.
          std::memcpy(destination, &slots[0], 4);
          std::memcpy(destination + 4, &slots[1], 4);
        }});
    return layout;
  }();
  return s_layout;
}

}  // namespace VYN::KCORE
