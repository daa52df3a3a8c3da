// Fuzzes the readers of GUID and value texts and of the old layer's small
// stream forms: any bytes must be refused or read without fault; a GUID text
// that is read writes back to a valid text that reads to the same GUID; a
// value text that is read converts back to a text that is read again to a
// value of the same text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCom/Sources/OldCom/ParameterList.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"

// The sanitizer runtime brings operators new and delete of its own; naming
// the engine's positioned form links the engine's, and with them the
// low-memory heap that the strings' 4-byte pointers need.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Method 3 of a value type over the text; answers the converted flag.
uint8_t FromText(VYN::KCOM::CLASS_DESCRIPTOR* type, void* value, const VYN::VYN_STRING& text) {
  alignas(VYN::VYN_STRING) unsigned char argument[sizeof(VYN::VYN_STRING)];
  std::memcpy(argument, &text, sizeof(VYN::VYN_STRING));  // a view, never destroyed
  uint8_t converted = 0xCC;
  type->CallMethod(VYN::KCOM::METHOD_FROM_STRING, value, &converted, argument);
  return converted;
}

std::string ToText(VYN::KCOM::CLASS_DESCRIPTOR* type, void* value) {
  alignas(VYN::VYN_STRING) unsigned char storage[sizeof(VYN::VYN_STRING)];
  type->CallMethod(VYN::KCOM::METHOD_TO_STRING, value, storage, nullptr);
  auto* text = std::launder(reinterpret_cast<VYN::VYN_STRING*>(storage));
  std::string result(text->GetBuffer(), static_cast<size_t>(text->GetSize()));
  text->~VYN_STRING();
  return result;
}

void FuzzGuidText(const VYN::VYN_STRING& text) {
  VYN::GUID guid;
  guid.Clear();
  const bool valid = VYN::GUID::IsValidText(text.GetBuffer());
  const bool read = guid.FromString(text);
  if (valid) Check(read);
  if (!read) {
    Check(!guid.IsSet());
    return;
  }
  const VYN::VYN_STRING written = guid.ToString();
  Check(VYN::GUID::IsValidText(written.GetBuffer()));
  VYN::GUID again;
  again.Clear();
  Check(again.FromString(written));
  Check(again == guid);
}

void FuzzValueText(const VYN::VYN_STRING& text) {
  VYN::KCOM::CLASS_DESCRIPTOR* const types[] = {
      VYN::GetVectorType(), VYN::GetPoint3DType(),    VYN::GetPoint2DType(), VYN::GetAngle3DType(),
      VYN::GetColorType(),  VYN::GetQuaternionType(), VYN::GetObjectIdType(), VYN::GetBoolType(),
      VYN::GetCharType(),   VYN::GetShortType(),      VYN::GetIntType(),      VYN::GetFloatType(),
  };
  for (VYN::KCOM::CLASS_DESCRIPTOR* type : types) {
    alignas(16) unsigned char value[16];
    std::memset(value, 0x5A, sizeof(value));
    unsigned char before[16];
    std::memcpy(before, value, sizeof(value));
    const uint8_t converted = FromText(type, value, text);
    Check(converted == 0 || converted == 1);
    if (converted == 0) {
      Check(std::memcmp(value, before, sizeof(value)) == 0);
      continue;
    }
    // What was read writes a text that reads back to the same text.
    const std::string first = ToText(type, value);
    alignas(16) unsigned char again[16];
    std::memset(again, 0x5A, sizeof(again));
    Check(FromText(type, again, VYN::VYN_STRING(first.c_str())) == 1);
    Check(ToText(type, again) == first);
  }
  // The string type holds a live string.
  VYN::KCOM::CLASS_DESCRIPTOR* const stringType = VYN::GetStringType();
  VYN::VYN_STRING value("before");
  const uint8_t converted = FromText(stringType, &value, text);
  Check(converted == 0 || converted == 1);
  if (converted == 0) {
    Check(value == "before");
    return;
  }
  const std::string first = ToText(stringType, &value);
  VYN::VYN_STRING again;
  Check(FromText(stringType, &again, VYN::VYN_STRING(first.c_str())) == 1);
  Check(again == value);
}

void FuzzStreamForms(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  {
    VYN::KCORE::MEM_STREAM in(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(size));
    VYN::GUID guid;
    guid.Clear();
    if (guid.Read(in)) {
      VYN::KCORE::MEM_STREAM out;
      guid.Write(out);
      Check(out.GetSize() == 16 && std::memcmp(out.GetBuffer(), copy.data(), 16) == 0);
    }
  }
  {
    VYN::KCORE::MEM_STREAM in(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(size));
    VYN::PARAMETER_LIST list;
    if (list.Read(in)) {
      VYN::KCORE::MEM_STREAM out;
      list.Write(out);
      Check(out.GetSize() == static_cast<int32_t>(4 + 8 * list.GetCount()));
      Check(std::memcmp(out.GetBuffer(), copy.data(), static_cast<size_t>(out.GetSize())) == 0);
    }
  }
  {
    VYN::KCORE::MEM_STREAM in(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(size));
    VYN::OBJECT_ID id;
    Check(id.Read(in) == (size >= 8));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  static bool ready = [] {
    VYN::InitAllClassDescriptors();
    return true;
  }();
  (void)ready;
  if (size > 4096) return 0;

  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const VYN::VYN_STRING text(bytes.c_str());  // up to the first zero
  FuzzGuidText(text);
  FuzzValueText(text);
  FuzzStreamForms(data, size);
  return 0;
}
