#pragma once
// The two plain dialogue events:
//
// SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE (class id 4111) fires once the state's
// movie has reached its end. The state marks it (MarkEnded, from the movie's
// end callback: only the first end-movie event of a state is marked);
// activation clears the mark, so an end that came before the activation
// (a start time beyond the end, or an event held back by the automaton) does
// not count, and a looping movie fires it at its first end. Chunk
// "DAE_ENDM" version 1, without data. Stored image: the dialogue event's 52
// bytes, ended 52 (byte); 56 bytes.
//
// SINT::DIALOG_AUTOMAT_EVENT_GOTO (class id 4119) fires as soon as it is
// active: the automaton activates it when its start time is reached and it
// lets it (the automaton also holds it back while the movie's current time
// is past its played time). Chunk "DAE_GOTO" version 1, without data.
// Stored image: the dialogue event's 52 bytes.
//
// No script methods. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Automat/DialogAutomatEvent.h"

namespace VYN {
namespace SINT {

class DIALOG_AUTOMAT_EVENT_END_MOVIE : public DIALOG_AUTOMAT_EVENT {
 public:
  static constexpr int32_t CLASS_ID = 4111;
  static constexpr uint32_t ENDED_OFFSET = DIALOG_AUTOMAT_EVENT::IMAGE_SIZE;
  static constexpr uint32_t IMAGE_SIZE = ENDED_OFFSET + 4;

  DIALOG_AUTOMAT_EVENT_END_MOVIE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~DIALOG_AUTOMAT_EVENT_END_MOVIE() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static DIALOG_AUTOMAT_EVENT_END_MOVIE* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // Not ended, active.
  void Activate(AUTOMAT_STATE* state, const VYN_STRING& language,
                KSERV::LOCALIZATION_CONTAINER* context) override;
  void Deactivate() override;
  // Whether the movie has ended since the activation.
  bool IsTriggered(uint32_t movieTime) override;

  void MarkEnded() { m_ended = 1; }
  bool HasEnded() const { return m_ended != 0; }

  // "DAE_ENDM" version 1 (no data).
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  uint8_t m_ended = 0;
};

class DIALOG_AUTOMAT_EVENT_GOTO : public DIALOG_AUTOMAT_EVENT {
 public:
  static constexpr int32_t CLASS_ID = 4119;
  static constexpr uint32_t IMAGE_SIZE = DIALOG_AUTOMAT_EVENT::IMAGE_SIZE;

  DIALOG_AUTOMAT_EVENT_GOTO(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~DIALOG_AUTOMAT_EVENT_GOTO() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static DIALOG_AUTOMAT_EVENT_GOTO* From(const COM_INSTANCE& reference);

  // Active.
  void Activate(AUTOMAT_STATE* state, const VYN_STRING& language,
                KSERV::LOCALIZATION_CONTAINER* context) override;
  void Deactivate() override;
  // Always true.
  bool IsTriggered(uint32_t movieTime) override;

  // "DAE_GOTO" version 1 (no data).
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
};

}  // namespace SINT
}  // namespace VYN
