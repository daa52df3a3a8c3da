// The stored images of the three lights: the light base's fields at the
// offsets the 32-bit layout gives them (the render record at 32, the
// colours, the shadow projection, the shadow-object lists as vectors of
// {reference, index vector} records, the shadow texture, the frustum at 320,
// the shadow settings), then each kind's own fields. The baked lighting
// decodes through its own image behind its slot.
#include <cstring>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Four bytes of object reference, then the three 4-byte words of the index vector: 4 + 12 = 16.
// The decoder and the encoder both step by this size, so it must match the stored records.
constexpr uint32_t SHADOW_RECORD_IMAGE_SIZE = 16;

// The records' index vectors are relocated through the records' own block,
// so the layout lists no field.
const KCORE::IMAGE_LAYOUT& ShadowRecordImage() {
  static const KCORE::IMAGE_LAYOUT layout(0, SHADOW_RECORD_IMAGE_SIZE, "SHADOW_OBJECT");
  return layout;
}

// The element size of 4 is also the factor in the copies of DecodeShadowList and EncodeShadowList;
// the three must change together.
const KCORE::IMAGE_LAYOUT& ShadowIndexImage() {
  static const KCORE::IMAGE_LAYOUT layout(0, 4, "SHADOW_OBJECT index");
  return layout;
}

// The sphere's layout belongs to BOUNDING_VOLUME; the result is dereferenced at once, so a layout
// for KIND_SPHERE has to exist by the time the point light's layout is built.
const KCORE::IMAGE_LAYOUT& LightSphereImage() {
  return *KCORE::BOUNDING_VOLUME::GetImageLayout(KCORE::BOUNDING_VOLUME::KIND_SPHERE);
}

// Rebuilds the list from two levels of stored vectors: the records, then each record's own
// indices. Record 2, for example, starts at byte 32 of the block, with its reference at 32 and its
// vector words at 36. The old entries go first, so a vector that does not resolve leaves the list
// empty.
void DecodeShadowList(std::vector<SHADOW_OBJECT>& list, const uint8_t* source, KCORE::IMAGE_DECODE_CONTEXT* context) {
  list.clear();
  uint32_t count = 0;
  const uint8_t* records = KCORE::IMAGE_LAYOUT::ResolveVector(source, ShadowRecordImage(), count, context);
  // The null test sits in the loop condition so that a count without a block behind it reads
  // nothing.
  for (uint32_t i = 0; records != nullptr && i < count; ++i) {
    const uint8_t* record = records + i * SHADOW_RECORD_IMAGE_SIZE;
    SHADOW_OBJECT entry;
    KCOM::DATA_BANK_IMAGE::DecodeReference(entry.object, record, context);
    uint32_t indices = 0;
    const uint8_t* bytes = KCORE::IMAGE_LAYOUT::ResolveVector(record + 4, ShadowIndexImage(), indices, context);
    // An entry whose indices are absent is still added, with its reference and an empty index
    // list, so the number and order of the entries are kept.
    if (bytes != nullptr && indices > 0) {
      entry.indices.resize(indices);
      // The indices are copied out, so the entry owns them and does not depend on the image data
      // afterwards.
      std::memcpy(entry.indices.data(), bytes, size_t(indices) * 4);
    }
    list.push_back(std::move(entry));
  }
}

// Works from the inside out: each index block is encoded first, because the record block can only
// be written once the slots of the blocks it points to are known. An empty list or a null context
// stores three zero words.
void EncodeShadowList(const std::vector<SHADOW_OBJECT>& list, uint8_t* destination,
                      KCORE::IMAGE_ENCODE_CONTEXT* context) {
  uint32_t words[3] = {0, 0, 0};
  if (!list.empty() && context != nullptr) {
    // Zero-filled, so a record without indices keeps three zero words for its vector.
    std::vector<uint8_t> records(list.size() * SHADOW_RECORD_IMAGE_SIZE, 0);
    std::vector<uint32_t> offsets, slots;
    for (size_t i = 0; i < list.size(); ++i) {
      uint8_t* record = records.data() + i * SHADOW_RECORD_IMAGE_SIZE;
      KCOM::DATA_BANK_IMAGE::EncodeReference(list[i].object, record);
      const std::vector<int32_t>& indices = list[i].indices;
      // Skips only the index block; the reference has already been written into the record.
      if (indices.empty()) continue;
      uint32_t first = 0, end = 0;
      context->EncodeBlock(indices.data(), uint32_t(indices.size() * 4), first, end);
      // The three words are begin, end and end of capacity, the last two equal because the stored
      // vector has no spare room. For record 1 the offsets are 20, 24 and 28, and the slots are
      // first, end, end.
      for (uint32_t k = 0; k < 3; ++k) {
        offsets.push_back(uint32_t(i * SHADOW_RECORD_IMAGE_SIZE + 4 + 4 * k));
        slots.push_back(k == 0 ? first : end);
      }
    }
    context->EncodeBlockWithSlots(records.data(), uint32_t(records.size()), offsets.data(), slots.data(),
                                  uint32_t(offsets.size()), words[0], words[1]);
    // The outer vector follows the same rule: its capacity ends where its records end.
    words[2] = words[1];
  }
  std::memcpy(destination, words, sizeof(words));
}

// These objects register each kind's layout under its class id during static initialisation. The
// sizes nest: the directional image is the 672 bytes of the common part, and the other two put
// their own fields from 672 on.
const KCORE::REGISTERED_IMAGE_LAYOUT s_spotImage(KCORE::IMAGE_FAMILY_CLASS, SPOT_LIGHT::CLASS_ID, SPOT_LIGHT::IMAGE_SIZE,
                                                 "SPOT_LIGHT", &SPOT_LIGHT::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_pointImage(KCORE::IMAGE_FAMILY_CLASS, POINT_LIGHT::CLASS_ID,
                                                  POINT_LIGHT::IMAGE_SIZE, "POINT_LIGHT", &POINT_LIGHT::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_directionalImage(KCORE::IMAGE_FAMILY_CLASS, DIRECTIONAL_LIGHT::CLASS_ID,
                                                        DIRECTIONAL_LIGHT::IMAGE_SIZE, "DIRECTIONAL_LIGHT",
                                                        &DIRECTIONAL_LIGHT::BuildImageLayout);

}  // namespace

// A friend of the light classes, so that the field descriptions can name private members. The
// field offsets are those of the stored image and do not follow the order or size of the live
// members, so reordering a class leaves the image as it is.
struct LIGHT_IMAGE {
  // The member is a template argument, so one pair of functions serves all three lists without
  // capturing anything. The live pointer arrives as void* and the cast to LIGHT_ABC adjusts
  // nothing, so it has to be the address of the LIGHT_ABC part.
  template <std::vector<SHADOW_OBJECT> LIGHT_ABC::*Member>
  static KCORE::IMAGE_FIELD ShadowList(uint32_t offset) {
    return KCORE::IMAGE_FIELD{
        offset, 12, KCORE::IMAGE_FIELD_KIND::VECTOR,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          DecodeShadowList(static_cast<LIGHT_ABC*>(live)->*Member, source, context);
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          EncodeShadowList(static_cast<const LIGHT_ABC*>(live)->*Member, destination, context);
        },
        &ShadowRecordImage()};
  }

  // A bool in one byte: any byte other than 0 reads as true, so that no
  // stored byte makes an invalid bool.
  template <bool LIGHT_ABC::*Member>
  static KCORE::IMAGE_FIELD StoredBool(uint32_t offset) {
    return KCORE::IMAGE_FIELD{offset, 1, KCORE::IMAGE_FIELD_KIND::VALUE,
                              [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                                static_cast<LIGHT_ABC*>(live)->*Member = source[0] != 0;
                              },
                              [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                                destination[0] = (static_cast<const LIGHT_ABC*>(live)->*Member) ? 1 : 0;
                              }};
  }

  // The baked lighting behind a relocated slot, decoded through its own
  // image; one that does not fit in the data is logged and dropped.
  static KCORE::IMAGE_FIELD BakedLighting(uint32_t offset) {
    return KCORE::IMAGE_FIELD{offset, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
                              [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
                                auto* light = static_cast<LIGHT_ABC*>(live);
                                uint32_t stored = 0;
                                std::memcpy(&stored, source, 4);
                                // Dropped before the slot is looked at, so a zero slot, a null
                                // context or a failed decode all leave the light without baked
                                // lighting rather than with the previous one.
                                light->m_pseudoDynamic.reset();
                                if (stored == 0 || context == nullptr) return;
                                auto data = std::make_unique<DATAS_PSEUDO_DYNAMIC_LIT>();
                                // The light takes ownership only after a successful decode;
                                // otherwise the half-filled object is destroyed on return.
                                if (data->DecodeImage(stored, *context)) light->m_pseudoDynamic = std::move(data);
                              },
                              [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
                                const auto* light = static_cast<const LIGHT_ABC*>(live);
                                // Zero stands for no baked lighting, which the decoder above reads
                                // back as none.
                                const uint32_t slot = light->m_pseudoDynamic != nullptr && context != nullptr
                                                          ? light->m_pseudoDynamic->EncodeImage(*context)
                                                          : 0;
                                std::memcpy(destination, &slot, 4);
                              }};
  }

  // Adds the fields common to the three kinds, and has to run before a kind's own. The offsets
  // leave each field its stored width: the two colours take 16 bytes each (184 to 200 to 216), and
  // the three lists 12 each (272, 284, 296), which brings the texture reference to 308.
  static void Base(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<LIGHT_ABC>;
    layout.AddField(F::VTable(0));
    layout.AddField(F::Value<&LIGHT_ABC::m_flags>(24));
    layout.AddField(F::Value<&LIGHT_ABC::m_record>(32));
    layout.AddField(F::Value<&LIGHT_ABC::m_intensity>(176));
    layout.AddField(F::Value<&LIGHT_ABC::m_brightness>(180));
    layout.AddField(F::Value<&LIGHT_ABC::m_colour>(184));
    layout.AddField(F::Value<&LIGHT_ABC::m_shadowColour>(200));
    layout.AddField(F::Value<&LIGHT_ABC::m_dynamicShadowIntensity>(216));
    layout.AddField(F::Value<&LIGHT_ABC::m_shadowFov>(220));
    layout.AddField(F::Value<&LIGHT_ABC::m_shadowNear>(224));
    layout.AddField(F::Value<&LIGHT_ABC::m_shadowFar>(228));
    layout.AddField(F::Value<&LIGHT_ABC::m_shadowAspect>(232));
    layout.AddField(StoredBool<&LIGHT_ABC::m_switchedOn>(236));
    layout.AddField(BakedLighting(240));
    layout.AddField(F::Value<&LIGHT_ABC::m_localDirection>(256, 12));
    layout.AddField(ShadowList<&LIGHT_ABC::m_casters>(272));
    layout.AddField(ShadowList<&LIGHT_ABC::m_receivers>(284));
    layout.AddField(ShadowList<&LIGHT_ABC::m_third>(296));
    layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<LIGHT_ABC, &LIGHT_ABC::m_shadowTexture>(308));
    layout.AddField(F::Value<&LIGHT_ABC::m_frustum>(320));
    layout.AddField(StoredBool<&LIGHT_ABC::m_dynamicShadow>(656));
    layout.AddField(F::Value<&LIGHT_ABC::m_shadowMapParameter>(660));
    layout.AddField(F::Value<&LIGHT_ABC::m_shadowMode>(664));
  }

  // The cone starts at 688 and has the 48 bytes up to the image size of 736; a field added behind
  // it would need a larger IMAGE_SIZE.
  static void Spot(KCORE::IMAGE_LAYOUT& layout) {
    Base(layout);
    using F = KCORE::IMAGE_FIELDS<SPOT_LIGHT>;
    layout.AddField(F::Value<&SPOT_LIGHT::m_attenuation>(672));
    layout.AddField(F::Value<&SPOT_LIGHT::m_cone>(688));
  }

  static void Point(KCORE::IMAGE_LAYOUT& layout) {
    Base(layout);
    using F = KCORE::IMAGE_FIELDS<POINT_LIGHT>;
    layout.AddField(F::Value<&POINT_LIGHT::m_attenuation>(672));
    // The sphere goes through its own layout instead of being copied as a plain value like the
    // spot's cone. It has the 32 bytes from 688 to the image size of 720.
    layout.AddField(F::Embedded<&POINT_LIGHT::m_sphere, &LightSphereImage>(688));
  }
};

void LIGHT_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { LIGHT_IMAGE::Base(layout); }
void SPOT_LIGHT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { LIGHT_IMAGE::Spot(layout); }
void POINT_LIGHT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { LIGHT_IMAGE::Point(layout); }
// A directional light has no fields of its own, so the common part is its whole image.
void DIRECTIONAL_LIGHT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { LIGHT_IMAGE::Base(layout); }

}  // namespace VYN::M3D
