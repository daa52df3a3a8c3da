/*
 * Rewrites an event's type, number and value through an ordered list of bindings, and fills that
 * list from script calls or from a saved chunk. The list m_bindings is the shared state: Remap
 * scans it, while AddBinding and ReadChunk append to it, so the order of adding decides which
 * binding wins. Script calls arrive at PadConfigMethod, which finds the object with From and
 * passes the number and arguments to CallMethod. Separately, BuildImageLayout and PadBindingLayout
 * describe where the list lies in a stored 32-bit image.
 */
#include "GameLayer/Sources/Pad/PadConfig.h"

#include <new>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// The count of 'i' letters has to equal the number of Int reads in CallMethod, four for 16 and six
// for 18. No method here returns a value.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PAD_CONFIG_METHODS[] = {
    {16, "iiii", '-'},
    {17, "", '-'},
    {18, "iiiiii", '-'},
};
constexpr int32_t PAD_CONFIG_METHOD_COUNT =
    static_cast<int32_t>(sizeof(PAD_CONFIG_METHODS) / sizeof(PAD_CONFIG_METHODS[0]));

// Needed before the descriptor, which stores its address.
void InitPadConfigClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_padConfigDescriptor(VYN_STRING(""), PAD_CONFIG::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(PAD_CONFIG)), &InitPadConfigClass,
                                                    VYN_STRING(""), nullptr);

// Builds the object in storage the caller supplies; the arguments pointer carries the handle.
int32_t ConstructPadConfig(void* self, void*, void* arguments) {
  new (self) PAD_CONFIG(&s_padConfigDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPadConfig(void* self, void*, void*) {
  static_cast<PAD_CONFIG*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PAD_CONFIG();
  return 0;
}

// One instantiation per method number, since the call itself does not say which method is meant. A
// reference to another class falls through without effect.
template <int32_t N>
int32_t PadConfigMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (PAD_CONFIG* config = PAD_CONFIG::From(*static_cast<COM_INSTANCE*>(self)))
    config->CallMethod(N, arguments, result);
  return 0;
}

void InitPadConfigClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPadConfig, &DestructPadConfig);
  descriptor->AddChunkReader("PAD_CFG", 1, &PAD_CONFIG::ReadChunk);
  // The enum value is the number scripts call, while the template argument is the number
  // CallMethod receives, so the two must be kept equal in these three lines.
  KSERV::AddScriptMethod(descriptor, PAD_CONFIG::METHOD_ADD_BINDING, &PadConfigMethod<16>);
  KSERV::AddScriptMethod(descriptor, PAD_CONFIG::METHOD_CLEAR_BINDINGS, &PadConfigMethod<17>);
  KSERV::AddScriptMethod(descriptor, PAD_CONFIG::METHOD_ADD_BINDING_FULL, &PadConfigMethod<18>);
  // The input object types, -1 and 0 to 12, without names.
  for (int32_t type = -1; type <= 12; ++type) descriptor->AddEnumValue(VYN_STRING(""), type, VYN_STRING(""));
}

// A binding in an image: the six int32 in field order.
const KCORE::IMAGE_LAYOUT& PadBindingLayout() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid and is usable even during static initialisation.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using FIELDS = KCORE::IMAGE_FIELDS<PAD_BINDING>;
    KCORE::IMAGE_LAYOUT element(0, PAD_CONFIG::BINDING_IMAGE_SIZE, "PAD_BINDING");
    // The offsets belong to the stored format and are spelled out. Six fields of 4 bytes end at 20
    // + 4 = 24, the element size given above.
    element.AddField(FIELDS::Value<&PAD_BINDING::sourceType>(0));
    element.AddField(FIELDS::Value<&PAD_BINDING::sourceNumber>(4));
    element.AddField(FIELDS::Value<&PAD_BINDING::condition>(8));
    element.AddField(FIELDS::Value<&PAD_BINDING::targetType>(12));
    element.AddField(FIELDS::Value<&PAD_BINDING::targetNumber>(16));
    element.AddField(FIELDS::Value<&PAD_BINDING::sign>(20));
    return element;
  }();
  return layout;
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_padConfigImage(KCORE::IMAGE_FAMILY_CLASS, PAD_CONFIG::CLASS_ID,
                                                      PAD_CONFIG::IMAGE_SIZE, "PAD_CONFIG",
                                                      &PAD_CONFIG::BuildImageLayout);

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* PAD_CONFIG::GetClassDescriptor() { return &s_padConfigDescriptor; }

void PAD_CONFIG::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PAD_CONFIG>;
  // Only the vtable and the list are described; the rest of the header has no entry here. The list
  // takes the 12 bytes from 20 to 32, three 32-bit pointers.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Vector<&PAD_CONFIG::m_bindings, &PadBindingLayout>(BINDINGS_OFFSET));
}

PAD_CONFIG::PAD_CONFIG(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

PAD_CONFIG* PAD_CONFIG::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<PAD_CONFIG>(reference.GetCommunicator(0));
}

// All three parameters are both input and output. The first match ends the scan, so bindings do
// not chain: with (1,0) to (2,0) followed by (2,0) to (3,0), an event (1,0) comes out as (2,0).
void PAD_CONFIG::Remap(int32_t& type, int32_t& number, int32_t& value) const {
  for (const PAD_BINDING& binding : m_bindings) {
    if (binding.sourceType != type || binding.sourceNumber != number) continue;
    // Without a condition the value is left alone, even if the binding has a sign.
    if (binding.condition == 0) {
      type = binding.targetType;
      number = binding.targetNumber;
      return;
    }
    // A condition that fails does not end the scan, so a later binding of the same source can
    // still match. A value of 0 meets neither condition; it needs a binding with condition 0
    // placed after the conditional ones to be remapped. With condition 1 and sign -1, a value of
    // 80 becomes -80.
    if (binding.condition > 0 && value > 0) {
      type = binding.targetType;
      number = binding.targetNumber;
      // Negating the most negative value cannot happen here: it is above 0.
      if (binding.sign < 0) value = -value;
      return;
    }
    // The mirror case: with condition -1 and sign 1, a value of -80 becomes 80, while sign 0 or -1
    // keeps it at -80.
    if (binding.condition < 0 && value < 0) {
      type = binding.targetType;
      number = binding.targetNumber;
      // The most negative value has no positive twin: the largest one.
      if (binding.sign > 0) value = value == INT32_MIN ? INT32_MAX : -value;
      return;
    }
  }
}

// Condition 0 and sign 0 make the binding match any value and pass it through unchanged.
void PAD_CONFIG::AddBinding(int32_t sourceType, int32_t sourceNumber, int32_t targetType, int32_t targetNumber) {
  AddBinding(sourceType, sourceNumber, 0, targetType, targetNumber, 0);
}

void PAD_CONFIG::AddBinding(int32_t sourceType, int32_t sourceNumber, int32_t condition, int32_t targetType,
                            int32_t targetNumber, int32_t sign) {
  // Nothing is checked for duplicates. A second binding with the same source and condition is
  // stored, but the earlier one is found first until it is removed.
  m_bindings.push_back(PAD_BINDING{sourceType, sourceNumber, condition, targetType, targetNumber, sign});
}

PAD_BINDING PAD_CONFIG::GetBinding(int32_t i) const {
  if (i < 0 || i >= GetBindingCount()) {
    LogWarning("PAD_CONFIG %d : GetBinding (%d) is outside its %d bindings; an empty binding is given", LogId(), i,
               GetBindingCount());
    return PAD_BINDING{};
  }
  return m_bindings[static_cast<size_t>(i)];
}

void PAD_CONFIG::RemoveBinding(int32_t i) {
  // Raising low indexes to 0 before the range test lets an empty list be caught by it: 0 is not
  // below a count of 0, so the call warns and erase is not reached. With 3 bindings, -5 erases the
  // first and 3 is refused.
  if (i < 1) i = 0;
  if (i >= GetBindingCount()) {
    LogWarning("PAD_CONFIG %d : RemoveBinding (%d) is past its %d bindings; nothing is erased", LogId(), i,
               GetBindingCount());
    return;
  }
  // Later bindings move down by one, so a caller removing several by index should go from the
  // highest to the lowest.
  m_bindings.erase(m_bindings.begin() + i);
}

// ---------------------------------------------------------------- script methods

const KSERV::SCRIPT_METHOD_SIGNATURE* PAD_CONFIG::GetMethodSignatures(int32_t& count) {
  count = PAD_CONFIG_METHOD_COUNT;
  return PAD_CONFIG_METHODS;
}

void PAD_CONFIG::CallMethod(int32_t number, const void* arguments, void* /*result*/) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_ADD_BINDING: {
      // Each read is its own statement because C++ does not fix the order in which call arguments
      // are evaluated. Only the last read may sit inside the call.
      const int32_t sourceType = reader.Int();
      const int32_t sourceNumber = reader.Int();
      const int32_t targetType = reader.Int();
      AddBinding(sourceType, sourceNumber, targetType, reader.Int());
      return;
    }
    case METHOD_CLEAR_BINDINGS: ClearBindings(); return;
    case METHOD_ADD_BINDING_FULL: {
      const int32_t sourceType = reader.Int();
      const int32_t sourceNumber = reader.Int();
      // The condition comes third, between source and target, unlike in method 16, where the
      // target type is third.
      const int32_t condition = reader.Int();
      const int32_t targetType = reader.Int();
      const int32_t targetNumber = reader.Int();
      AddBinding(sourceType, sourceNumber, condition, targetType, targetNumber, reader.Int());
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------- chunk

void PAD_CONFIG::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<PAD_CONFIG*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  // The casts keep a null instance null, so testing the result covers both pointers before
  // anything is used.
  if (stream == nullptr || self == nullptr) return;
  const int64_t left = int64_t(stream->GetSize()) - stream->GetPos();
  if (left < 4) {
    LogWarning("PAD_CONFIG %d : \"PAD_CFG\" version 1 chunk has no binding count; nothing is read", self->LogId());
    return;
  }
  int32_t count = 0;
  stream->GetInt(count);
  // Whole bindings that fit after the 4-byte count. With 40 bytes left, (40 - 4) / 16 gives 2, so
  // a count of 5 is cut to 2 and the last 4 bytes stay unread.
  const int64_t room = (left - 4) / CHUNK_BINDING_SIZE;
  // The count is limited before the reserve below, so a damaged one cannot ask for far more memory
  // than the chunk could fill.
  if (count < 0 || count > room) {
    LogWarning("PAD_CONFIG %d : \"PAD_CFG\" version 1 chunk counts %d bindings but holds %lld; %lld are read",
               self->LogId(), count, static_cast<long long>(room), static_cast<long long>(count < 0 ? 0 : room));
    // The narrowing cannot lose anything: this branch takes room only when it is smaller than
    // count, itself an int32.
    count = count < 0 ? 0 : static_cast<int32_t>(room);
  }
  // Includes the bindings already present, because reading adds to them.
  self->m_bindings.reserve(self->m_bindings.size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t sourceType = 0, sourceNumber = 0, targetType = 0, targetNumber = 0;
    stream->GetInt(sourceType);
    stream->GetInt(sourceNumber);
    stream->GetInt(targetType);
    stream->GetInt(targetNumber);
    self->AddBinding(sourceType, sourceNumber, targetType, targetNumber);
  }
}

// Writes four of the six fields, so 2 bindings take 4 + 2 * 16 = 36 bytes. Condition and sign are
// not carried: a conditional binding read back from these bytes matches any value. Reading into a
// configuration that already has bindings adds to them, so call ClearBindings first to get an
// exact replacement.
void PAD_CONFIG::WriteChunk(KCORE::IO_STREAM& stream) const {
  stream.PutInt(GetBindingCount());
  for (const PAD_BINDING& binding : m_bindings) {
    stream.PutInt(binding.sourceType);
    stream.PutInt(binding.sourceNumber);
    stream.PutInt(binding.targetType);
    stream.PutInt(binding.targetNumber);
  }
}

}  // namespace VYN::SINT
