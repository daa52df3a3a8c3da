/*
 * Registers the effect base class and moves its kind between object, chunk stream and stored
 * image. The static descriptor carries InitFxClass, which sets the callbacks, marks the class
 * abstract and names ReadChunk as the reader of its chunk. From leads from a counted reference to
 * the typed effect, checking handle and class on the way.
 */
#include "GameLayer/Sources/Movie/FxAbc.h"

#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_fxDescriptor(VYN_STRING(""), FX_ABC::CLASS_ID, nullptr,
                                             static_cast<int32_t>(sizeof(FX_ABC)), &InitFxClass, VYN_STRING(""));

// Abstract: construct and restore do nothing.
int32_t ConstructFx(void*, void*, void*) { return 0; }

int32_t DestructFx(void* self, void*, void*) {
  // Goes through COMMUNICATOR, the type the untyped pointer stands for, then down to FX_ABC. The
  // storage itself is left to the caller.
  static_cast<FX_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FX_ABC();
  return 0;
}

void InitFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructFx, &DestructFx);
  descriptor->SetAbstract();
  descriptor->AddChunkReader("FX_CHK", 1, &FX_ABC::ReadChunk);
}

}  // namespace

FX_ABC::FX_ABC(int32_t kind, KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle), m_kind(kind) {}

FX_ABC::~FX_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* FX_ABC::GetClassDescriptor() { return &s_fxDescriptor; }

FX_ABC* FX_ABC::From(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  // The address is tested before the handle is used, so a reference that holds no real handle
  // gives null.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<FX_ABC>(handle->GetCommunicator(0));
}

void FX_ABC::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<FX_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  // Tested before the stream, because the warning below reads the id and kind from the object. A
  // null stream is warned like a short one.
  if (self == nullptr) return;
  if (stream == nullptr || int64_t(stream->GetSize()) - stream->GetPos() < CHUNK_SIZE) {
    LogWarning("FX_ABC %d : \"FX_CHK\" version 1 chunk cut short; the kind stays %d", self->LogId(), self->m_kind);
    return;
  }
  int32_t kind = 0;
  stream->GetInt(kind);
  self->m_kind = kind;
}

void FX_ABC::WriteChunk(KCORE::IO_STREAM& stream) const { stream.PutInt(m_kind); }

void FX_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<FX_ABC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&FX_ABC::m_kind>(KIND_OFFSET));
}

}  // namespace VYN::SINT
