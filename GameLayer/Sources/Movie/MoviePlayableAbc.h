#pragma once
// SINT::MOVIE_PLAYABLE_ABC (class id 4024, a container): what a movie event
// can target (script entities, characters, shots, sounds). It holds the
// movie identity under which movies refer to the object and a byte that
// says the object was already in the loaded scene when the movie started
// using it (the movie then neither attaches nor detaches it). Its virtual
// operations let a movie copy, activate, load and attach the object without
// knowing its class; the base answers each with the plain playable's answer
// (no node, nothing to load, ready at once). The class is abstract: its
// descriptor constructs nothing.
//
// Identity: (0, 0) for the default constructor; the owner handle's identity
// for the constructor given one; chunk "MPA_CHK" overwrites it (version 1:
// one int32 N gives (-1, N); version 2: class id, object id). A chunk cut
// short is refused whole, with one warning naming tag and version.
//
// Stored image (32-bit layout): the container (52 bytes), the movie identity
// at 52 (class id, object id), the in-scene byte at 60; 64 bytes. The
// subclasses' images begin with it. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace M3D {
class NODE;
}

namespace SINT {

class MOVIE_PLAYABLE_ABC : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4024;
  static constexpr uint32_t MOVIE_IDENTITY_OFFSET = 52;
  static constexpr uint32_t IN_SCENE_OFFSET = 60;
  static constexpr uint32_t IMAGE_SIZE = 64;
  // Bytes of "MPA_CHK" per version.
  static constexpr int32_t CHUNK_V1_SIZE = 4;
  static constexpr int32_t CHUNK_V2_SIZE = 8;

  // The class's own descriptor, no owner handle, identity (0, 0).
  MOVIE_PLAYABLE_ABC();
  // The container built with the descriptor and handle; identity := the
  // handle's (0, 0 without one).
  MOVIE_PLAYABLE_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // The source's class, no handle, its identity and byte (not its
  // children).
  MOVIE_PLAYABLE_ABC(const MOVIE_PLAYABLE_ABC& other);
  // Unless other is this object: its identity and byte. Copies keep their
  // own descriptor, handle and instance link, so that an object never
  // answers for another.
  MOVIE_PLAYABLE_ABC& operator=(const MOVIE_PLAYABLE_ABC& other);
  ~MOVIE_PLAYABLE_ABC() override;

  // ---- virtual operations, in slot order ----
  // Takes the settings of a source of the same class. Each concrete class
  // answers; the base body copies the identity and the byte (as the
  // assignment, without the self test) for those that want it.
  virtual void CopyFrom(MOVIE_PLAYABLE_ABC* source) = 0;
  virtual void MovieActivate() {}
  virtual bool IsSound() { return false; }
  virtual bool IsShot() { return false; }
  virtual bool IsScriptEntity() { return false; }
  virtual bool IsScriptObject() { return false; }
  virtual bool IsCharacter() { return false; }
  // Queues the loading of what the object needs under the movie's read
  // context.
  virtual void MovieLoadResources(int32_t readContext) {}
  virtual bool AreMovieResourcesLoaded() { return true; }
  // The identity and the in-scene byte into the target (nothing for null).
  virtual void CopyMovieStateTo(MOVIE_PLAYABLE_ABC* target);
  virtual bool HasNode() { return false; }
  virtual M3D::NODE* GetNode() { return nullptr; }

  // ---- identity and scene state ----
  const COM_ID& GetMovieIdentity() const { return m_movieIdentity; }
  void SetMovieIdentity(const COM_ID& identity) { m_movieIdentity = identity; }
  // identity := the object's own handle identity ((0, 0) without a handle).
  void ResetMovieIdentity();
  bool IsInSceneBeforeMovie() const { return m_inSceneBeforeMovie != 0; }
  void SetInSceneBeforeMovie(bool on) { m_inSceneBeforeMovie = on ? 1 : 0; }
  // The object is loaded (its handle says so).
  bool IsLoaded() const;
  // Databank-object flag of the object's own handle.
  bool IsFromDatabank() const;
  // False without a node; else the databank-object flag of the node's handle.
  bool IsNodeFromDatabank();
  // False without a node; else whether a scene-graph root lies above it.
  bool HasParentNode();

  // ---- chunk ----
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  // The version-2 body: class id, object id.
  void WriteChunk(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The identity of the handle, (0, 0) without one.
  COM_ID OwnIdentity() const;

  COM_ID m_movieIdentity;
  uint8_t m_inSceneBeforeMovie = 0;
};

}  // namespace SINT
}  // namespace VYN
