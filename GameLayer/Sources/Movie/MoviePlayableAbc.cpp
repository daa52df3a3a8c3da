#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

void InitMoviePlayableClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: no construct or destruct callback, so a reference to the class
// itself makes no object.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_moviePlayableDescriptor(VYN_STRING(""), MOVIE_PLAYABLE_ABC::CLASS_ID,
                                                                  nullptr,
                                                                  static_cast<int32_t>(sizeof(MOVIE_PLAYABLE_ABC)),
                                                                  &InitMoviePlayableClass, VYN_STRING(""),
                                                                  KCOM::GetCommunicatorContainerDescriptor());

void InitMoviePlayableClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->AddChunkReader("MPA_CHK", 1, &MOVIE_PLAYABLE_ABC::ReadChunk);
}

}  // namespace

MOVIE_PLAYABLE_ABC::MOVIE_PLAYABLE_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

MOVIE_PLAYABLE_ABC::~MOVIE_PLAYABLE_ABC() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MOVIE_PLAYABLE_ABC::GetClassDescriptor() {
  return &s_moviePlayableDescriptor;
}

bool MOVIE_PLAYABLE_ABC::IsLoaded() const {
  const COM_HANDLE* handle = GetHandle();
  return handle != nullptr && handle->IsLoaded();
}

void MOVIE_PLAYABLE_ABC::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = static_cast<MOVIE_PLAYABLE_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || self == nullptr || int64_t(stream->GetSize()) - stream->GetPos() < 8) return;
  int32_t classId = 0;
  int32_t objectId = 0;
  stream->GetInt(classId);
  stream->GetInt(objectId);
  self->m_movieKey = COM_ID(classId, objectId);
}

void MOVIE_PLAYABLE_ABC::WriteChunk(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_movieKey.GetClassId());
  stream.PutInt(m_movieKey.GetObjectId());
}

void MOVIE_PLAYABLE_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOVIE_PLAYABLE_ABC>;
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&MOVIE_PLAYABLE_ABC::m_movieKey>(MOVIE_KEY_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_PLAYABLE_ABC::m_attachedBeforeMovie>(ATTACHED_OFFSET));
}

}  // namespace VYN::SINT
