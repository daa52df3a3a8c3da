#include "KernelCom/Sources/DataBank/DataBankImage.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"

namespace VYN::KCOM::DATA_BANK_IMAGE {

void DecodeReference(COM_INSTANCE& member, const uint8_t* source) {
  // The member of a freshly built object is null: the packed word takes its
  // place until InstanciateFromPackedID resolves it.
  member.SetPackedId(ReadUint32(source));
}

void EncodeReference(const COM_INSTANCE& member, uint8_t* destination) {
  uint32_t word = member.GetWord();
  COM_HANDLE* handle = member.GetHandle();
  if (word != 0 && COM_HANDLE::IsHandleAddress(handle)) word = PACKED_COM_ID::Pack(handle->GetComId()).GetValue();
  WriteUint32(destination, word);
}

const KCORE::IMAGE_LAYOUT& ReferenceElementLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 4, "COM_INSTANCE");
    element.AddField(KCORE::IMAGE_FIELD{
        0, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
          DecodeReference(*static_cast<COM_INSTANCE*>(live), source);
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          EncodeReference(*static_cast<const COM_INSTANCE*>(live), destination);
        }});
    return element;
  }();
  return layout;
}

}  // namespace VYN::KCOM::DATA_BANK_IMAGE
