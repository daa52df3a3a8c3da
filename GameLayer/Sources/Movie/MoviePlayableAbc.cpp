/*
 * Gives an entity the identity a movie knows it by, a class id and object id kept apart from those
 * of its own handle, plus a flag that travels with it. An object built with a handle starts out
 * under its own identity; a "MPA_CHK" chunk read later replaces it, and ResetMovieIdentity goes
 * back to the handle's. The class descriptor ties the chunk readers to the class, and both check
 * the remaining bytes before they change anything. The remaining queries answer from the handle or
 * the scene node and yield false when either is absent.
 */
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

namespace {

void InitMoviePlayableClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Abstract: a reference to the class itself makes no object.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_moviePlayableDescriptor(VYN_STRING(""), MOVIE_PLAYABLE_ABC::CLASS_ID,
                                                                  nullptr,
                                                                  static_cast<int32_t>(sizeof(MOVIE_PLAYABLE_ABC)),
                                                                  &InitMoviePlayableClass, VYN_STRING(""),
                                                                  KCOM::GetCommunicatorContainerDescriptor());

int32_t ConstructMoviePlayable(void*, void*, void*) { return 0; }

int32_t DestructMoviePlayable(void* self, void*, void*) {
  // The untyped pointer holds the COMMUNICATOR address, so it is cast to that base first and then
  // down; a direct cast would be wrong if the base did not sit at offset 0. The call ends the
  // object but does not free its memory.
  static_cast<MOVIE_PLAYABLE_ABC*>(static_cast<KCOM::COMMUNICATOR*>(self))->~MOVIE_PLAYABLE_ABC();
  return 0;
}

void InitMoviePlayableClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructMoviePlayable, &DestructMoviePlayable);
  descriptor->SetAbstract();
  descriptor->AddChunkReader("MPA_CHK", 1, &MOVIE_PLAYABLE_ABC::ReadChunkV1);
  descriptor->AddChunkReader("MPA_CHK", 2, &MOVIE_PLAYABLE_ABC::ReadChunkV2);
}

MOVIE_PLAYABLE_ABC* PlayableOf(void* instance) {
  return static_cast<MOVIE_PLAYABLE_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
}

// The chunk's bytes are all there; otherwise one warning and false.
bool MoviePlayableChunkFits(KCORE::IO_STREAM* stream, const MOVIE_PLAYABLE_ABC* self, int32_t version,
                            int32_t size) {
  // A null stream or object is refused without a warning.
  if (stream == nullptr || self == nullptr) return false;
  // The subtraction is done in signed 64 bits, so a position past the end fails the test instead
  // of wrapping: size 20 at position 24 gives -4.
  if (int64_t(stream->GetSize()) - stream->GetPos() >= size) return true;
  const COM_HANDLE* handle = self->GetHandle();
  LogWarning("MOVIE_PLAYABLE_ABC %d : \"MPA_CHK\" version %d chunk cut short; the identity is kept",
             handle != nullptr ? handle->GetObjectId() : 0, version);
  return false;
}

}  // namespace

MOVIE_PLAYABLE_ABC::MOVIE_PLAYABLE_ABC() : COMMUNICATOR_CONTAINER(&s_moviePlayableDescriptor, nullptr) {}

// The base is constructed before the member initializers run, so OwnIdentity already finds the
// handle passed here.
MOVIE_PLAYABLE_ABC::MOVIE_PLAYABLE_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle), m_movieIdentity(OwnIdentity()) {}

// The copy has no handle but carries the source's movie identity. ResetMovieIdentity on such a
// copy would replace that with an empty COM_ID.
MOVIE_PLAYABLE_ABC::MOVIE_PLAYABLE_ABC(const MOVIE_PLAYABLE_ABC& other)
    : COMMUNICATOR_CONTAINER(other.GetDescriptor(), nullptr),
      m_movieIdentity(other.m_movieIdentity),
      m_inSceneBeforeMovie(other.m_inSceneBeforeMovie) {}

MOVIE_PLAYABLE_ABC& MOVIE_PLAYABLE_ABC::operator=(const MOVIE_PLAYABLE_ABC& other) {
  // The qualified call keeps to this class's fields even where a derived class has its own
  // CopyFrom. The const_cast is needed for its signature; the source is only read.
  if (&other != this) MOVIE_PLAYABLE_ABC::CopyFrom(const_cast<MOVIE_PLAYABLE_ABC*>(&other));
  return *this;
}

MOVIE_PLAYABLE_ABC::~MOVIE_PLAYABLE_ABC() = default;

// The object keeps its own descriptor, handle and instance link: taking the
// source's would make it answer for the source.
void MOVIE_PLAYABLE_ABC::CopyFrom(MOVIE_PLAYABLE_ABC* source) {
  if (source == nullptr) return;
  m_movieIdentity = source->m_movieIdentity;
  m_inSceneBeforeMovie = source->m_inSceneBeforeMovie;
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* MOVIE_PLAYABLE_ABC::GetClassDescriptor() {
  return &s_moviePlayableDescriptor;
}

COM_ID MOVIE_PLAYABLE_ABC::OwnIdentity() const {
  const COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? handle->GetComId() : COM_ID();
}

void MOVIE_PLAYABLE_ABC::ResetMovieIdentity() { m_movieIdentity = OwnIdentity(); }

// Carries the same fields as CopyFrom and the copy constructor; a new movie field has to be added
// to all three.
void MOVIE_PLAYABLE_ABC::CopyMovieStateTo(MOVIE_PLAYABLE_ABC* target) {
  if (target == nullptr) return;
  target->m_movieIdentity = m_movieIdentity;
  target->m_inSceneBeforeMovie = m_inSceneBeforeMovie;
}

bool MOVIE_PLAYABLE_ABC::IsLoaded() const {
  const COM_HANDLE* handle = GetHandle();
  return handle != nullptr && handle->IsLoaded();
}

bool MOVIE_PLAYABLE_ABC::IsFromDatabank() const {
  const COM_HANDLE* handle = GetHandle();
  return handle != nullptr && handle->IsDatabankObject();
}

// Asks the node's handle, not the entity's, so the answer can differ from IsFromDatabank.
bool MOVIE_PLAYABLE_ABC::IsNodeFromDatabank() {
  const M3D::NODE* node = GetNode();
  if (node == nullptr) return false;
  const COM_HANDLE* handle = node->GetHandle();
  return handle != nullptr && handle->IsDatabankObject();
}

bool MOVIE_PLAYABLE_ABC::HasParentNode() {
  const M3D::NODE* node = GetNode();
  return node != nullptr && !node->FindSceneGraphFather().IsNull();
}

void MOVIE_PLAYABLE_ABC::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  MOVIE_PLAYABLE_ABC* self = PlayableOf(instance);
  if (!MoviePlayableChunkFits(stream, self, 1, CHUNK_V1_SIZE)) return;
  int32_t objectId = 0;
  stream->GetInt(objectId);
  // Version 1 holds no class id, so -1 takes its place: a stored 57 becomes (-1, 57).
  self->m_movieIdentity = COM_ID(-1, objectId);
}

void MOVIE_PLAYABLE_ABC::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  MOVIE_PLAYABLE_ABC* self = PlayableOf(instance);
  if (!MoviePlayableChunkFits(stream, self, 2, CHUNK_V2_SIZE)) return;
  int32_t classId = 0;
  int32_t objectId = 0;
  stream->GetInt(classId);
  stream->GetInt(objectId);
  self->m_movieIdentity = COM_ID(classId, objectId);
}

// Writes the version 2 layout, class id first, in the order ReadChunkV2 reads it. The flag
// m_inSceneBeforeMovie is not written, though the image layout includes it.
void MOVIE_PLAYABLE_ABC::WriteChunk(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_movieIdentity.GetClassId());
  stream.PutInt(m_movieIdentity.GetObjectId());
}

void MOVIE_PLAYABLE_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<MOVIE_PLAYABLE_ABC>;
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&MOVIE_PLAYABLE_ABC::m_movieIdentity>(MOVIE_IDENTITY_OFFSET));
  layout.AddField(FIELDS::Value<&MOVIE_PLAYABLE_ABC::m_inSceneBeforeMovie>(IN_SCENE_OFFSET));
}

}  // namespace VYN::SINT
