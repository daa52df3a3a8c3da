/*
 * Registers the action base class with the communicator system and moves its one field, the kind,
 * between object, chunk stream and stored image. The static descriptor carries InitActionClass,
 * which sets the construct and destruct callbacks, marks the class abstract and ties the chunk tag
 * to ReadChunk. Subclasses pass their kind up through the constructor, and a chunk read later
 * overrides it.
 */
#include "GameLayer/Sources/Movie/ActionAbc.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitActionClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_actionDescriptor(VYN_STRING(""), ACTION_ABC::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(ACTION_ABC)), &InitActionClass,
                                                 VYN_STRING(""));

// Abstract: construct and restore do nothing.
int32_t ConstructAction(void*, void*, void*) { return 0; }

int32_t DestructAction(void* self, void*, void*) {
  // The untyped pointer stands for the COMMUNICATOR base, so it is cast to that base before going
  // down to ACTION_ABC. Only the destructor runs here; the memory is not freed.
  static_cast<ACTION_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~ACTION_ABC();
  return 0;
}

void InitActionClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructAction, &DestructAction);
  descriptor->SetAbstract();
  descriptor->AddChunkReader("ACT_CHK", 1, &ACTION_ABC::ReadChunk);
}

}  // namespace

ACTION_ABC::ACTION_ABC(int32_t kind, KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle), m_kind(kind) {}

ACTION_ABC::~ACTION_ABC() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* ACTION_ABC::GetClassDescriptor() { return &s_actionDescriptor; }

void ACTION_ABC::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<ACTION_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr) return;
  // Widened to 64 bits so the subtraction cannot wrap. Exactly 4 bytes left pass; with 3 left the
  // constructor's kind stays.
  if (int64_t(stream->GetSize()) - stream->GetPos() < CHUNK_SIZE) {
    const COM_HANDLE* handle = self->GetHandle();
    LogWarning("ACTION_ABC %d : \"ACT_CHK\" version 1 chunk cut short; the kind stays %d",
               handle != nullptr ? handle->GetObjectId() : 0, self->m_kind);
    return;
  }
  int32_t kind = 0;
  stream->GetInt(kind);
  self->m_kind = kind;
}

void ACTION_ABC::WriteChunk(KCORE::IO_STREAM& stream) const { stream.PutInt(m_kind); }

void ACTION_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ACTION_ABC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&ACTION_ABC::m_kind>(KIND_OFFSET));
}

}  // namespace VYN::SINT
