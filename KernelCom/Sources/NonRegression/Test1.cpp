/*
 * Publishes a small test class to the object model and gives it its behaviour. RegisterClass hands
 * the descriptor callbacks that take untyped pointers, unwrap the object and forward to TEST_1.
 * Two kinds of self reach them: Destruct, Update and the chunk functions get the object, while
 * methods and attribute accessors get a reference to it. An object joins the per-frame pass in its
 * constructor and leaves it in its destructor; in between, Update calls CountFrame through the
 * method table.
 */
#include "KernelCom/Sources/NonRegression/Test1.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::KCOM {

namespace {

constexpr int32_t CHUNK_VERSION = 1;

// The cast goes back through COMMUNICATOR, the type the pointer must have had when it became
// void*, before going down to TEST_1. Callbacks that receive a reference must use FromReference
// instead.
TEST_1* AsTest1(void* instance) { return static_cast<TEST_1*>(static_cast<COMMUNICATOR*>(instance)); }

// Methods get the address of a reference to the object.
TEST_1* FromReference(void* self) {
  // The result is null without a reference or a communicator behind it, so callers need one test.
  // The downcast is unchecked: it relies on these callbacks being registered for TEST_1 alone.
  if (self == nullptr) return nullptr;
  COMMUNICATOR* communicator = static_cast<COM_INSTANCE*>(self)->GetCommunicator(0);
  return communicator != nullptr ? static_cast<TEST_1*>(communicator) : nullptr;
}

// Packed argument blocks: values are copied out, never read in place.
int32_t ReadInt(const void* arguments, int32_t offset) {
  // A packed block does not promise int32_t alignment, hence memcpy. Without a block the value
  // stays 0.
  int32_t value = 0;
  if (arguments != nullptr) std::memcpy(&value, static_cast<const uint8_t*>(arguments) + offset, sizeof(value));
  return value;
}

// A copy of the text whose three string words lie at offset, when they are
// sound (SCRIPT_WORDS); empty otherwise.
VYN_STRING ReadText(const void* arguments, int32_t offset) {
  if (arguments == nullptr) return VYN_STRING();
  return SCRIPT_WORDS::Text(static_cast<const uint8_t*>(arguments) + offset);
}

int32_t Construct(void* self, void*, void* arguments) {
  // The storage at self belongs to the caller, so Destruct runs the destructor by name and frees
  // nothing. Here arguments is the object's handle, not a packed block.
  new (self) TEST_1(TEST_1::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t Destruct(void* self, void*, void*) {
  AsTest1(self)->~TEST_1();
  return 0;
}

// Serves methods 16, 17 and 22 to 26, and leaves the result storage untouched.
int32_t Nothing(void*, void*, void*) { return 0; }

int32_t SetValuesMethod(void* self, void*, void* arguments) {
  if (TEST_1* object = FromReference(self))
    object->SetValues(ReadInt(arguments, 0), ReadInt(arguments, 4), ReadInt(arguments, 8));
  return 0;
}

int32_t SetTextMethod(void* self, void*, void* arguments) {
  // The temporary string lives until the end of the statement, so its buffer stays valid while
  // SetText copies from it.
  if (TEST_1* object = FromReference(self)) object->SetText(ReadText(arguments, 0).GetBuffer());
  return 0;
}

int32_t GetTextMethod(void* self, void* result, void*) {
  TEST_1* object = FromReference(self);
  // A text result is constructed in the caller's storage (any alignment).
  if (result != nullptr) ConstructInSlot<VYN_STRING>(result, object != nullptr ? object->GetText() : "");
  return 0;
}

int32_t GetValueAttribute(void* self, void* result, void*) {
  const TEST_1* object = FromReference(self);
  const int32_t value = object != nullptr ? object->GetValue() : 0;
  if (result != nullptr) std::memcpy(result, &value, sizeof(value));
  return 0;
}

int32_t SetValueAttribute(void* self, void*, void* value) {
  if (TEST_1* object = FromReference(self)) object->SetValue(ReadInt(value, 0));
  return 0;
}

// Return types and flags are set on individual descriptors, so a shared one would spread them to
// other methods.
METHOD_DESCRIPTOR* NewMethod() { return new METHOD_DESCRIPTOR(); }

}  // namespace

// Must stay outside the unnamed namespace: the friend declaration in TEST_1 names
// VYN::KCOM::CountFrame, and a function in there would be a different one, without access to
// m_frames.
int32_t CountFrame(void* self, void*, void*) {
  if (TEST_1* object = FromReference(self)) ++object->m_frames;
  return 0;
}

COMMUNICATOR_DESCRIPTOR* TEST_1::GetDescriptor() {
  static COMMUNICATOR_DESCRIPTOR descriptor(VYN_STRING("NON_REGRESSION"), CLASS_ID_NON_REGRESSION,
                                            "632D5A23-87DC-36DE-3153-1B7F0058D7B9",
                                            static_cast<int32_t>(sizeof(TEST_1)), &TEST_1::RegisterClass,
                                            VYN_STRING("NonRegression TEST_1"), COMMUNICATOR::GetClassDescriptor(),
                                            CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
  return &descriptor;
}

void TEST_1::RegisterClass(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&Construct, &Destruct);
  descriptor->SetUpdateCallback(&TEST_1::Update);

  auto* value = new ATTRIBUTE_DESCRIPTOR(VYN_STRING("_nValue"), VYN_STRING(), GetIntType());
  value->SetAccessors(&GetValueAttribute, &SetValueAttribute);
  descriptor->AddAttribute(value);

  descriptor->AddMethod(16, NewMethod(), &Nothing);
  descriptor->AddMethod(17, NewMethod(), &Nothing);
  descriptor->AddMethod(METHOD_SET_VALUES, NewMethod(), &SetValuesMethod);
  descriptor->AddMethod(METHOD_SET_TEXT, NewMethod(), &SetTextMethod);
  METHOD_DESCRIPTOR* getText = NewMethod();
  getText->SetReturnType(nullptr, nullptr, GetStringType());
  descriptor->AddMethod(METHOD_GET_TEXT, getText, &GetTextMethod);
  descriptor->AddMethod(METHOD_FRAME, NewMethod(), &CountFrame);
  METHOD_DESCRIPTOR* flagged = NewMethod();
  flagged->SetRight8(true);
  descriptor->AddMethod(22, flagged, &Nothing);
  flagged = NewMethod();
  flagged->SetRight10(true);
  descriptor->AddMethod(23, flagged, &Nothing);
  flagged = NewMethod();
  flagged->SetRight4(true);
  descriptor->AddMethod(24, flagged, &Nothing);
  flagged = NewMethod();
  flagged->SetRight2(true);
  descriptor->AddMethod(25, flagged, &Nothing);
  flagged = NewMethod();
  flagged->SetRight1(true);
  descriptor->AddMethod(METHOD_LAST, flagged, &Nothing);

  // Each reader and writer pair must keep the same name, version and field order, or saved chunks
  // will not read back.
  descriptor->AddChunkReader("CHUNKONE", CHUNK_VERSION, &TEST_1::ReadChunkOne);
  descriptor->AddChunkReader("CHUNKTWO", CHUNK_VERSION, &TEST_1::ReadChunkTwo);
  descriptor->AddChunkReader("CHUNK3", CHUNK_VERSION, &TEST_1::ReadChunk3);
  descriptor->AddChunkWriter("CHUNKONE", CHUNK_VERSION, &TEST_1::WriteChunkOne);
  descriptor->AddChunkWriter("CHUNKTWO", CHUNK_VERSION, &TEST_1::WriteChunkTwo);
  descriptor->AddChunkWriter("CHUNK3", CHUNK_VERSION, &TEST_1::WriteChunk3);
}

// The descriptor exists (in the class list) from the static initialisers on.
[[maybe_unused]] static COMMUNICATOR_DESCRIPTOR* const s_test1Descriptor = TEST_1::GetDescriptor();

void TEST_1::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<TEST_1>;
  // The fields abut: 20 + 4 = 24, 24 + 3 * 4 = 36, 36 + 16 = 52, 52 + 12 = 64, and 64 + 4 = 68,
  // the image size. Resizing one moves the offsets after it. m_frames has no field here.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&TEST_1::m_value>(VALUE_OFFSET));
  layout.AddField(FIELDS::Value<&TEST_1::m_values>(VALUES_OFFSET));
  layout.AddField(FIELDS::Value<&TEST_1::m_text>(TEXT_OFFSET, TEXT_SIZE - 1));
  layout.AddField(FIELDS::String<&TEST_1::m_eventClass>(EVENT_CLASS_OFFSET));
  layout.AddField(KCORE::RunIdField(THREAD_ID_OFFSET));
}

static const KCORE::REGISTERED_IMAGE_LAYOUT s_test1Image(KCORE::IMAGE_FAMILY_CLASS, CLASS_ID_NON_REGRESSION,
                                                         TEST_1::IMAGE_SIZE, "NON_REGRESSION",
                                                         &TEST_1::BuildImageLayout);

TEST_1::TEST_1(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {
  RegisterModule(UPDATE_PRIORITY, GetDescriptor(), this);
}

TEST_1::~TEST_1() {
  // Leaves the per-frame pass before anything is torn down. Stop can still use the handle, because
  // the base class is destroyed after this body.
  UnregisterModule(this);
  m_thread.Stop(GetHandle());
}

void TEST_1::SetValues(int32_t a, int32_t b, int32_t c) {
  m_values[0] = a;
  m_values[1] = b;
  m_values[2] = c;
}

void TEST_1::SetText(const char* text) {
  // Clearing 16 bytes and copying at most 15 keeps the terminator: a 20-character text keeps its
  // first 15, and m_text[15] stays 0. Null gives an empty text. The argument must not point into
  // m_text, which is wiped first.
  std::memset(m_text, 0, sizeof(m_text));
  if (text != nullptr) std::strncpy(m_text, text, TEXT_SIZE - 1);
}

int32_t TEST_1::Update(void* self, void*, void*) {
  auto* object = static_cast<TEST_1*>(static_cast<COMMUNICATOR*>(self));
  // An object whose data is still being read waits for its read.
  if (object == nullptr || object->GetHandle() == nullptr || !object->GetHandle()->IsLoaded()) return 0;
  // The registration holds no reference: the call goes through one that
  // does not count.
  BORROWED_INSTANCE reference(object->GetHandle());
  // Method 21 is CountFrame, which unwraps this reference and adds 1 to m_frames.
  reference.CallMethod(METHOD_FRAME, nullptr, nullptr);
  return 0;
}

void TEST_1::ReadChunkOne(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr) return;
  TEST_1* object = AsTest1(instance);
  for (int32_t& value : object->m_values) stream->GetInt(value);
}

void TEST_1::ReadChunkTwo(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr) return;
  TEST_1* object = AsTest1(instance);
  // Wiped first, so a shorter line leaves no bytes of the old text behind.
  std::memset(object->m_text, 0, sizeof(object->m_text));
  stream->ReadLine(object->m_text, TEXT_SIZE);
}

void TEST_1::ReadChunk3(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr) return;
  TEST_1* object = AsTest1(instance);
  // When the read fails, a thread that is already running is left alone.
  if (!object->m_eventClass.Read(*stream)) return;
  // A thread started by an earlier read of the chunk is not lost.
  object->m_thread.Stop(object->GetHandle());
  object->m_thread.Start(object->m_eventClass, object->GetHandle(), -1);
}

void TEST_1::WriteChunkOne(KCORE::IO_STREAM* stream, void* instance) {
  const TEST_1* object = AsTest1(instance);
  for (int32_t value : object->m_values) stream->PutInt(value);
}

void TEST_1::WriteChunkTwo(KCORE::IO_STREAM* stream, void* instance) { stream->PutLine(AsTest1(instance)->m_text); }

void TEST_1::WriteChunk3(KCORE::IO_STREAM* stream, void* instance) { AsTest1(instance)->m_eventClass.Write(*stream); }

}  // namespace VYN::KCOM
