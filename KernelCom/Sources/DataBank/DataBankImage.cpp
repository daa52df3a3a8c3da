/*
 * Carries reference members between an object image's 32-bit packed ids and live COM_INSTANCE
 * members. Decoding parks the packed word in the member itself, where the object later swaps it
 * for a handle. DropUnresolvedReferences must run after that step, because it clears each
 * reference field that still holds a packed word. Encoding accepts a member in either state, and
 * IsHandleAddress is what tells the two states apart.
 */
#include "KernelCom/Sources/DataBank/DataBankImage.h"

#include <cstdio>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::KCOM::DATA_BANK_IMAGE {

// The address of the static is the mark: non-null and the same on each call, so a construction can
// recognise it by comparing pointers. The byte itself carries no value.
void* ImageConstructionMark() {
  static uint8_t mark;
  return &mark;
}

void DecodeReference(COM_INSTANCE& member, const uint8_t* source, KCORE::IMAGE_DECODE_CONTEXT* context) {
  const uint32_t word = ReadUint32(source);
  const PACKED_COM_ID packed(word);
  // A word of 0 is a null reference, so it skips the class lookup and is stored without a warning.
  if (word != 0 && FindCommunicatorDescriptor(packed.GetClassId()) == nullptr) {
    char text[160];
    std::snprintf(text, sizeof(text),
                  "DATA_BANK_IMAGE : the reference word 0x%08X (class %d, object %d) names no class of object; "
                  "the reference is left null",
                  word, packed.GetClassId(), packed.GetObjectId());
    KCORE::IMAGE_DECODE_CONTEXT::WarnField(context, text);
    member.SetPackedId(0);
    return;
  }
  // The member of a freshly built object is null: the packed word takes its
  // place until InstanciateFromPackedID resolves it.
  member.SetPackedId(word);
}

void DropUnresolvedReferences(const KCORE::IMAGE_LAYOUT& layout, void* live, KCORE::IMAGE_DECODE_CONTEXT* context) {
  for (int32_t i = 0; i < layout.GetFieldCount(); ++i) {
    const KCORE::IMAGE_FIELD& field = layout.GetField(i);
    // The cast below needs the member's byte offset within the live object, so a field without one
    // cannot be checked.
    if (field.referenceOffset < 0) continue;
    auto* member = reinterpret_cast<COM_INSTANCE*>(static_cast<uint8_t*>(live) + field.referenceOffset);
    const uint32_t word = member->GetWord();
    if (word == 0 || COM_HANDLE::IsHandleAddress(member->GetHandle())) continue;
    const PACKED_COM_ID packed(word);
    char text[192];
    std::snprintf(text, sizeof(text),
                  "DATA_BANK_IMAGE : the reference word 0x%08X (class %d, object %d) at %u is never resolved by its "
                  "object; the reference is left null",
                  word, packed.GetClassId(), packed.GetObjectId(), field.imageOffset);
    KCORE::IMAGE_DECODE_CONTEXT::WarnField(context, text);
    member->ForgetPackedId();
  }
}

void EncodeReference(const COM_INSTANCE& member, uint8_t* destination) {
  uint32_t word = member.GetWord();
  COM_HANDLE* handle = member.GetHandle();
  // A resolved member holds a handle address, which means nothing outside this run, so the id is
  // packed again from the handle. A word that is 0 or still packed is written unchanged.
  if (word != 0 && COM_HANDLE::IsHandleAddress(handle)) word = PACKED_COM_ID::Pack(handle->GetComId()).GetValue();
  WriteUint32(destination, word);
}

const KCORE::IMAGE_LAYOUT& ReferenceElementLayout() {
  // Built on the first call and kept for the program's life, so callers may hold on to the
  // returned reference.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT element(0, 4, "COM_INSTANCE");
    element.AddField(KCORE::IMAGE_FIELD{
        0, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          DecodeReference(*static_cast<COM_INSTANCE*>(live), source, context);
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          EncodeReference(*static_cast<const COM_INSTANCE*>(live), destination);
        }});
    return element;
  }();
  return layout;
}

}  // namespace VYN::KCOM::DATA_BANK_IMAGE
