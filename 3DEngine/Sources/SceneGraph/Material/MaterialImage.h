#pragma once
// The stored-image field of one element of a material's array of texture
// references: a 4-byte packed id, as the databank stores a reference.

#include <cstdint>
#include <utility>

#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::M3D {

// Member: pointer to an array member of COM_INSTANCE; I: the element.
template <typename T, auto Member, int32_t I>
KCORE::IMAGE_FIELD MaterialReferenceField(uint32_t imageOffset) {
  return KCORE::IMAGE_FIELD{
      imageOffset, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        KCOM::DATA_BANK_IMAGE::DecodeReference((static_cast<T*>(live)->*Member)[I], source, context);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        KCOM::DATA_BANK_IMAGE::EncodeReference((static_cast<const T*>(live)->*Member)[I], destination);
      }};
}

// Fields for the count elements of the array, 4 bytes apart from
// imageOffset.
template <typename T, auto Member, int32_t... I>
void AddMaterialReferenceFields(KCORE::IMAGE_LAYOUT& layout, uint32_t imageOffset,
                                std::integer_sequence<int32_t, I...>) {
  (layout.AddField(MaterialReferenceField<T, Member, I>(imageOffset + 4 * I)), ...);
}

}  // namespace VYN::M3D
