#pragma once
// SINT::DIALOG_AUTOMAT_EVENT (class id 4053, an AUTOMAT_EVENT_ABC, abstract):
// the base of the events of a dialogue state. Each event waits until the
// state's movie time reaches its start time; the dialogue automaton then
// activates it (with the state, the language of the choice texts and the
// automaton's texts, or none), asks it every frame whether it has triggered
// (with the movie time in milliseconds) and deactivates it when the state
// ends or the playback stops. Re-entering a state activates its events again
// from scratch.
//
// The kinds: DIALOG_AUTOMAT_EVENT_END_MOVIE (4111) and
// DIALOG_AUTOMAT_EVENT_GOTO (4119) in DialogAutomatEventKinds.h,
// DIALOG_AUTOMAT_EVENT_END_TIMER (4113) and
// DIALOG_AUTOMAT_EVENT_PAR_SUCCESS (4112) in their own files.
//
// Chunk "D_AUT_EV" (little-endian): version 1 uint32 start time, then one
// string (int32 byte count, at most 255, and the bytes) read and dropped;
// version 2 uint32 start time. A chunk cut short, or a string longer than
// 255 bytes or than the bytes left, changes nothing (warned).
//
// Stored image (32-bit layout): the automaton event's, then start time 44,
// active 48 (byte); 52 bytes. No script methods. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Automat/AutomatEvent.h"

namespace VYN {
class VYN_STRING;
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
class LOCALIZATION_CONTAINER;
}

namespace SINT {

class AUTOMAT_STATE;

class DIALOG_AUTOMAT_EVENT : public AUTOMAT_EVENT_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4053;
  static constexpr uint32_t START_TIME_OFFSET = AUTOMAT_EVENT_ABC::IMAGE_SIZE;
  static constexpr uint32_t ACTIVE_OFFSET = START_TIME_OFFSET + 4;
  static constexpr uint32_t IMAGE_SIZE = ACTIVE_OFFSET + 4;

  DIALOG_AUTOMAT_EVENT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~DIALOG_AUTOMAT_EVENT() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The event a reference names (loaded on demand); null for a null
  // reference or another class.
  static DIALOG_AUTOMAT_EVENT* From(const COM_INSTANCE& reference);
  // For the kinds' images (which begin with this one; the class itself is
  // abstract and registers none).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- virtual operations added, in slot order ----
  // state: the state whose movie runs (a DIALOG_AUTOMAT_MOVIE); language:
  // the language of the texts shown (may be empty); context: the
  // automaton's texts or null.
  virtual void Activate(AUTOMAT_STATE* state, const VYN_STRING& language,
                        KSERV::LOCALIZATION_CONTAINER* context) = 0;
  virtual void Deactivate() = 0;
  // movieTime: the state's movie time in milliseconds.
  virtual bool IsTriggered(uint32_t movieTime) = 0;

  uint32_t GetStartTime() const { return m_startTime; }
  void SetStartTime(uint32_t ms) { m_startTime = ms; }
  bool IsActive() const { return m_active != 0; }

  // "D_AUT_EV" versions 1 and 2.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 protected:
  void SetActive(bool on) { m_active = on ? 1 : 0; }

 private:
  uint32_t m_startTime = 0;
  uint8_t m_active = 0;
};

}  // namespace SINT
}  // namespace VYN
