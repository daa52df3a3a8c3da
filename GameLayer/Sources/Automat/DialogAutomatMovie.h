#pragma once
// SINT::DIALOG_AUTOMAT_MOVIE (class id 4052, an AUTOMAT_STATE): a state of a
// dialogue automaton (DIALOG_AUTOMAT): its events (DIALOG_AUTOMAT_EVENT and
// kinds) and one movie (MOVIE) that the automaton plays, looping, while the
// state runs. Every movie given to a state is marked as a dialogue-automaton
// movie (movie flag 0x800).
//
// Pausing and resuming the state pause and resume its movie (when it is
// loaded), then every event. StopMovieAndEvents stops the movie (when it is
// loaded) and releases its dialogue preloads, then deactivates every event.
// OnMovieEnded, the movie's end callback while the automaton plays it (its
// argument is the state), marks the first end-of-movie event of the state
// ended; later ones are not touched. The callback does not outlive the
// state: releasing the state's references or destroying it takes the
// callback back from a movie that still holds it.
//
// Chunk "DAM" version 1: one embedded object, the movie (a MOVIE of its own
// chunks; AutomatData.h): it becomes the movie and gets flag 0x800. An
// object of another class is passed over (warned) and the movie stays as it
// was. The state's name and events come from its "AUT_STA" chunk.
//
// Script method 17 GetMovie () -> MOVIE. Main thread only.
//
// Stored image (32-bit layout): the state's 44 bytes, movie 44 (a packed
// id); 48 bytes.

#include <cstdint>

#include "GameLayer/Sources/Automat/AutomatState.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class DIALOG_AUTOMAT_EVENT;
class MOVIE;

class DIALOG_AUTOMAT_MOVIE : public AUTOMAT_STATE {
 public:
  static constexpr int32_t CLASS_ID = 4052;
  static constexpr uint32_t MOVIE_OFFSET = AUTOMAT_STATE::IMAGE_SIZE;
  static constexpr uint32_t IMAGE_SIZE = MOVIE_OFFSET + 4;

  enum METHOD : int32_t {
    METHOD_GET_MOVIE = 17,  // -> MOVIE
  };

  // No movie.
  DIALOG_AUTOMAT_MOVIE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // A loaded movie is stopped; then the reference goes.
  ~DIALOG_AUTOMAT_MOVIE() override;
  // Copies the state and the movie reference.
  DIALOG_AUTOMAT_MOVIE& operator=(const DIALOG_AUTOMAT_MOVIE& other);

  // ---- communicator operations ----
  // The movie's stored packed id becomes a reference, then the events'.
  void InstanciateReferences(int32_t value) override;
  // The movie reference becomes null, then the events'.
  void ReleaseReferences() override;

  // ---- state operations ----
  void PauseState() override;
  void ResumeState() override;

  void StopMovieAndEvents();
  // The end callback of the state's movie (argument: the state).
  static void OnMovieEnded(uintptr_t state);

  // Stores the reference; a loaded movie gets flag 0x800 (one not loaded
  // yet carries it in its data).
  void SetMovie(const COM_INSTANCE& movie);
  const COM_INSTANCE& GetMovie() const { return m_movie; }
  // The movie object (loaded on demand); null without one.
  MOVIE* GetMovieObject() const;
  // The movie object when it is loaded (never loads); null otherwise.
  MOVIE* GetLoadedMovie() const;
  // The movie is loaded and running.
  bool IsMoviePlaying() const;
  // The dialogue event of entry i (loaded on demand); null for an entry of
  // another class.
  DIALOG_AUTOMAT_EVENT* GetDialogEvent(int32_t i) const;

  // "DAM" version 1.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  // Script methods by number (16, 17).
  void CallMethod(int32_t number, const void* arguments, void* result);

  // The state behind a reference (loaded on demand); null when none or of
  // another class.
  static DIALOG_AUTOMAT_MOVIE* From(const COM_INSTANCE& reference);
  // The same when the state is loaded (never loads).
  static DIALOG_AUTOMAT_MOVIE* FromLoaded(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  // A movie that still calls this state back at its end forgets it.
  void TakeBackEndCallback();

  COM_INSTANCE m_movie;
};

}  // namespace SINT
}  // namespace VYN
