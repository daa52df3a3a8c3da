#pragma once
// SINT::MOVIE_PLAYABLE_ABC (class id 4024, a container): what a movie event
// can target (script entities, characters, shots, sounds). It holds a movie
// key ({-1, n}, chunk "MPA_CHK" version 1: two int32) and a byte set when
// the object was attached before the movie started. Its queries answer what
// kind of playable the object is; the base answers no to each, is ready for
// a movie at once and has no scene-graph node. The class is abstract: its
// descriptor constructs nothing.
//
// Stored image (32-bit layout): the container (52 bytes), the movie key at
// 52 (class id, object id), the attached byte at 60; 64 bytes.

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
  static constexpr uint32_t MOVIE_KEY_OFFSET = 52;
  static constexpr uint32_t ATTACHED_OFFSET = 60;
  static constexpr uint32_t IMAGE_SIZE = 64;

  MOVIE_PLAYABLE_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MOVIE_PLAYABLE_ABC() override;

  // ---- virtual operations, in slot order ----
  // Takes the settings of another object of the class (nothing in the base).
  virtual void CopyFrom(MOVIE_PLAYABLE_ABC* other) {}
  virtual void MovieActivate() {}
  virtual bool IsSound() { return false; }
  virtual bool IsShot() { return false; }
  virtual bool IsEntity() { return false; }
  virtual bool IsCharacter() { return false; }
  // Starts loading what a movie needs, at the read priority.
  virtual void PrepareForMovie(int32_t priority) {}
  virtual bool IsReadyForMovie() { return true; }
  virtual bool CanAttachToSG() { return false; }
  virtual M3D::NODE* GetSGNode() { return nullptr; }

  // The object is loaded (its handle says so).
  bool IsLoaded() const;

  const COM_ID& GetMovieKey() const { return m_movieKey; }
  void SetMovieKey(const COM_ID& key) { m_movieKey = key; }
  bool IsAttachedBeforeMovie() const { return m_attachedBeforeMovie != 0; }
  void SetAttachedBeforeMovie(bool on) { m_attachedBeforeMovie = on ? 1 : 0; }

  // "MPA_CHK" version 1: the key's two words; a chunk cut short changes
  // nothing.
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  void WriteChunk(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  COM_ID m_movieKey;
  uint8_t m_attachedBeforeMovie = 0;
};

}  // namespace SINT
}  // namespace VYN
