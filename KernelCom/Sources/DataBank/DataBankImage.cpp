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

}  // namespace VYN::KCOM::DATA_BANK_IMAGE
