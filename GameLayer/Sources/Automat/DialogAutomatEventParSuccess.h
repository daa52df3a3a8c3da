#pragma once
// SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS (class id 4112, a dialogue event):
// a choice the player makes with the pad. It owns an interactive sequence
// (a JOYPAD_SEQUENCE_ACTION_ABC) and a SCRIPT_TEXT made with the event that
// says what the choice means; it fires when the sequence completes.
//
// Activate: SetupChoiceDisplay, RegisterChoice (the sequence starts, the
// text is shown, the choice joins the pending choices), LayoutChoices over
// every pending choice, then active (DialogChoices.h gives the three).
// IsTriggered: the sequence's result 4 (completed) answers true; 3 (failed)
// starts the sequence again at once and answers false, so a failed choice
// offers itself again for as long as the state runs; anything else false.
// Deactivate (only when active): UnregisterChoice, not active. Pause and
// Resume pause and resume the sequence, so the running user actions skip it
// meanwhile.
//
// The text comes from the automaton's texts under the key
// "EVENTKEY_<state name>_<key suffix>" when the keyed-text byte is set, from
// the event's own texts under "EventDisplayedTextKey" otherwise; a key
// missing in any language gives an empty text.
//
// Chunk "DAE_PARS" (an embedded object is an int32 class id, an int32 byte
// count and the object's chunks; a string an int32 byte count, at most 255,
// and the bytes):
//   1  embedded sequence; keyed text 0
//   2  embedded sequence, embedded own texts; keyed text 0
//   3  as 2, then an int32 read and dropped
//   4  as 2
//   5  embedded sequence, string key suffix; keyed text 1
// An object of another family than its field's is passed over (the field
// stays as it was); a chunk cut short changes nothing (warned).
//
// Stored image (32-bit layout): the dialogue event's 52 bytes, sequence 52,
// text 56 (packed ids), keyed text 60 (byte), own texts 64 (packed id), key
// suffix 68 (engine string); 80 bytes. An image without a text gets a new
// one when its references are resolved. No script methods. Main thread
// only.

#include <cstdint>

#include "GameLayer/Sources/Automat/DialogAutomatEvent.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
class VYN_STRING_UNICODE;
namespace SINT {

class BASIC_STICK_DISPLAY;
class JOYPAD_SEQUENCE_ACTION_ABC;
class SCRIPT_TEXT;

class DIALOG_AUTOMAT_EVENT_PAR_SUCCESS : public DIALOG_AUTOMAT_EVENT {
 public:
  static constexpr int32_t CLASS_ID = 4112;
  static constexpr int32_t LOCALIZATION_CONTAINER_CLASS_ID = 1016;
  static constexpr uint32_t SEQUENCE_OFFSET = DIALOG_AUTOMAT_EVENT::IMAGE_SIZE;
  static constexpr uint32_t TEXT_OFFSET = SEQUENCE_OFFSET + 4;
  static constexpr uint32_t KEYED_TEXT_OFFSET = TEXT_OFFSET + 4;
  static constexpr uint32_t OWN_TEXTS_OFFSET = KEYED_TEXT_OFFSET + 4;
  static constexpr uint32_t KEY_SUFFIX_OFFSET = OWN_TEXTS_OFFSET + 4;
  static constexpr uint32_t IMAGE_SIZE = KEY_SUFFIX_OFFSET + 12;

  // With a new SCRIPT_TEXT; keyed text set.
  DIALOG_AUTOMAT_EVENT_PAR_SUCCESS(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Deactivated first: the choice leaves the pending choices.
  ~DIALOG_AUTOMAT_EVENT_PAR_SUCCESS() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // The sequence, the text (a new one when none was stored) and the own
  // texts.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void Pause() override;
  void Resume() override;

  void Activate(AUTOMAT_STATE* state, const VYN_STRING& language,
                KSERV::LOCALIZATION_CONTAINER* context) override;
  void Deactivate() override;
  bool IsTriggered(uint32_t movieTime) override;

  // ---- the choice on screen (DialogChoices.cpp) ----
  // The stick display of key 0 of track 0 gets the choice's cursor
  // picture, a key duration of 1000 ms and its two picture displays (the
  // choice background, the gesture's arrow). A sequence without such a
  // display is warned about once per event; its choice shows its text alone.
  void SetupChoiceDisplay();
  // Starts the sequence, shows the text (GetChoiceText when the language is
  // not empty, else empty) centred in the choice font, full width, without
  // time limit, and appends the choice to the pending choices.
  void RegisterChoice(const VYN_STRING& language, KSERV::LOCALIZATION_CONTAINER* context, AUTOMAT_STATE* state);
  // See the header. stateName is the name of the event's state.
  void GetChoiceText(const VYN_STRING& language, KSERV::LOCALIZATION_CONTAINER* context,
                     const VYN_STRING& stateName, VYN_STRING_UNICODE& out) const;
  // Stops the sequence, hides the text and takes the first pending entry of
  // this choice out; the others keep their places.
  void UnregisterChoice();
  // Lays out every pending choice, of every automaton, in the game
  // configuration's layout mode (DialogChoices.h).
  static void LayoutChoices();
  // The stick display of key 0 of track 0 of the sequence, or null.
  BASIC_STICK_DISPLAY* GetChoiceDisplay() const;

  // ---- fields ----
  const COM_INSTANCE& GetSequence() const { return m_sequence; }
  void SetSequence(const COM_INSTANCE& sequence) { m_sequence = sequence; }
  JOYPAD_SEQUENCE_ACTION_ABC* GetSequenceObject() const;
  const COM_INSTANCE& GetText() const { return m_text; }
  SCRIPT_TEXT* GetTextObject() const;
  bool IsKeyedText() const { return m_keyedText != 0; }
  void SetKeyedText(bool on) { m_keyedText = on ? 1 : 0; }
  const COM_INSTANCE& GetOwnTexts() const { return m_ownTexts; }
  void SetOwnTexts(const COM_INSTANCE& texts) { m_ownTexts = texts; }
  const VYN_STRING& GetKeySuffix() const { return m_keySuffix; }
  void SetKeySuffix(const VYN_STRING& suffix) { m_keySuffix = suffix; }

  // "DAE_PARS" versions 1 to 5.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

 private:
  COM_INSTANCE m_sequence;
  COM_INSTANCE m_text;
  uint8_t m_keyedText = 1;
  COM_INSTANCE m_ownTexts;
  VYN_STRING m_keySuffix;
  // Run-time only: the missing display has been warned about.
  bool m_warnedNoDisplay = false;
};

}  // namespace SINT
}  // namespace VYN
