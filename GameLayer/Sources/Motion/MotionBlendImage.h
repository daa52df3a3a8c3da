#pragma once
// The body of OwnedRecordsField (MotionBlend.h), for the files that build
// layouts.

#include <cstring>

#include "GameLayer/Sources/Motion/MotionBlend.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

// An image field for a vector of owned records (T's member Member, a
// std::vector of std::unique_ptr<E>): three words {begin, end, capacity}
// around 4-byte relocated pointers, each record's image decoded through
// E's layout (Layout). Slots that lead nowhere are passed over; the records
// made in one decode of an outer image are bounded, so that slots pointing
// again and again at the same records cannot multiply without end.
namespace MOTION_IMAGE {
// Records still allowed in the decode of one outer image; Enter answers
// whether the caller is the outermost decode (which then resets it).
bool EnterRecordDecode();
void LeaveRecordDecode(bool outermost);
bool TakeRecord();
// The record slots of a stored vector (null, count 0, for an empty one or
// one that makes no sense, which is warned).
const uint8_t* ResolveRecordSlots(const uint8_t* words, const char* name, uint32_t& count,
                                  KCORE::IMAGE_DECODE_CONTEXT* context);
void EncodeRecordSlots(uint8_t* destination, const std::vector<uint32_t>& slots, KCORE::IMAGE_ENCODE_CONTEXT* context);
}  // namespace MOTION_IMAGE

template <typename T, typename E, std::vector<std::unique_ptr<E>> T::*Member, const KCORE::IMAGE_LAYOUT& (*Layout)()>
KCORE::IMAGE_FIELD OwnedRecordsField(uint32_t imageOffset) {
  return KCORE::IMAGE_FIELD{
      imageOffset, 12, KCORE::IMAGE_FIELD_KIND::VECTOR,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto& member = static_cast<T*>(live)->*Member;
        member.clear();
        const bool outermost = MOTION_IMAGE::EnterRecordDecode();
        uint32_t count = 0;
        const uint8_t* slots = MOTION_IMAGE::ResolveRecordSlots(source, Layout().GetName(), count, context);
        for (uint32_t i = 0; slots != nullptr && i < count; ++i) {
          uint32_t stored = 0;
          std::memcpy(&stored, slots + 4 * i, 4);
          if (!MOTION_IMAGE::TakeRecord()) break;
          auto record = std::make_unique<E>();
          if (Layout().DecodeNested(record.get(), stored, context)) member.push_back(std::move(record));
        }
        MOTION_IMAGE::LeaveRecordDecode(outermost);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto& member = static_cast<const T*>(live)->*Member;
        std::vector<uint32_t> slots;
        for (const auto& record : member) {
          uint32_t first = 0;
          if (context != nullptr && record != nullptr) context->EncodeNested(Layout(), record.get(), first);
          slots.push_back(first);
        }
        MOTION_IMAGE::EncodeRecordSlots(destination, slots, context);
      }};
}

}  // namespace VYN::SINT
