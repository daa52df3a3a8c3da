/*
 * Turns an interactive pad sequence into a dialogue choice that fires when the sequence completes.
 * A chunk or a stored image fills the references, and InstanciateReferences resolves them and
 * supplies a text if none came. Activate puts the choice up, IsTriggered polls the sequence's
 * result, and Deactivate takes the choice down again. The active flag links these steps, since it
 * tells whether there is a registered choice to remove.
 */
#include "GameLayer/Sources/Automat/DialogAutomatEventParSuccess.h"

#include <new>

#include "GameLayer/Sources/Automat/AutomatData.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

void InitParSuccessEventClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_parSuccessEventDescriptor(
    VYN_STRING(""), DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID, nullptr,
    static_cast<int32_t>(sizeof(DIALOG_AUTOMAT_EVENT_PAR_SUCCESS)), &InitParSuccessEventClass, VYN_STRING(""),
    DIALOG_AUTOMAT_EVENT::GetClassDescriptor());

// IMAGE_SIZE has to cover the last field the builder adds: the key suffix starts at 68 and takes
// 12 bytes, which gives 80.
const KCORE::REGISTERED_IMAGE_LAYOUT s_parSuccessEventImage(KCORE::IMAGE_FAMILY_CLASS,
                                                            DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::CLASS_ID,
                                                            DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::IMAGE_SIZE,
                                                            "DIALOG_AUTOMAT_EVENT_PAR_SUCCESS",
                                                            &DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::BuildImageLayout);

void InitParSuccessEventClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS, &s_parSuccessEventDescriptor>(
      descriptor);
  // Registers one reader for each listed version. A new version has to be added to this list and
  // handled in ReadChunk.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS>(
      descriptor, "DAE_PARS", std::integer_sequence<int32_t, 1, 2, 3, 4, 5>());
}

// Gives an empty reference when creation fails, so m_text can still be null and users of
// GetTextObject have to allow for that.
COM_INSTANCE NewChoiceText() {
  COM_INSTANCE text;
  if (!text.CreateNewFromDescriptor(SCRIPT_TEXT::GetClassDescriptor(), VYN_STRING(""))) return COM_INSTANCE();
  return text;
}

}  // namespace

DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS(KCOM::CLASS_DESCRIPTOR* descriptor,
                                                                   COM_HANDLE* handle)
    : DIALOG_AUTOMAT_EVENT(descriptor, handle), m_text(NewChoiceText()) {}

// Runs while the members are still alive, as UnregisterChoice needs the sequence and the text. For
// an event that is not active it does nothing.
DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::~DIALOG_AUTOMAT_EVENT_PAR_SUCCESS() { Deactivate(); }

KCOM::COMMUNICATOR_DESCRIPTOR* DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::GetClassDescriptor() {
  return &s_parSuccessEventDescriptor;
}

DIALOG_AUTOMAT_EVENT_PAR_SUCCESS* DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::From(const COM_INSTANCE& reference) {
  return KCOM::OfClass<DIALOG_AUTOMAT_EVENT_PAR_SUCCESS>(DIALOG_AUTOMAT_EVENT::From(reference));
}

// Worked out from m_sequence on each call and not kept, so a replaced sequence is picked up at
// once.
JOYPAD_SEQUENCE_ACTION_ABC* DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::GetSequenceObject() const {
  return JOYPAD_SEQUENCE_ACTION_ABC::From(m_sequence);
}

SCRIPT_TEXT* DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::GetTextObject() const { return SCRIPT_TEXT::From(m_text); }

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::InstanciateReferences(int32_t value) {
  DIALOG_AUTOMAT_EVENT::InstanciateReferences(value);
  // The references may hold packed ids from a stored image. They are resolved before the null test
  // below, which then also catches a text that could not be resolved.
  m_sequence.InstanciateFromPackedID();
  m_text.InstanciateFromPackedID();
  m_ownTexts.InstanciateFromPackedID();
  // A choice always has a text to show.
  if (m_text.IsNull()) m_text = NewChoiceText();
}

// Undoes InstanciateReferences in the opposite order, own references first and the parent's last.
// The text is null afterwards until references are resolved again.
void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::ReleaseReferences() {
  m_sequence.Clear();
  m_text.Clear();
  m_ownTexts.Clear();
  DIALOG_AUTOMAT_EVENT::ReleaseReferences();
}

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::Pause() {
  if (JOYPAD_SEQUENCE_ACTION_ABC* sequence = GetSequenceObject()) sequence->Pause();
}

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::Resume() {
  if (JOYPAD_SEQUENCE_ACTION_ABC* sequence = GetSequenceObject()) sequence->Resume();
}

// ---------------------------------------------------------------- run

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::Activate(AUTOMAT_STATE* state, const VYN_STRING& language,
                                                KSERV::LOCALIZATION_CONTAINER* context) {
  // The order matters: the display is prepared before RegisterChoice starts the sequence, and the
  // layout comes after it because it covers the pending choices, which by then include this one.
  SetupChoiceDisplay();
  RegisterChoice(language, context, state);
  LayoutChoices();
  SetActive(true);
}

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::Deactivate() {
  // Keeps UnregisterChoice from running for a choice that was never registered, or twice for the
  // same one, as when the destructor follows an ordinary deactivation.
  if (!IsActive()) return;
  UnregisterChoice();
  SetActive(false);
}

bool DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::IsTriggered(uint32_t) {
  JOYPAD_SEQUENCE_ACTION_ABC* sequence = GetSequenceObject();
  // A choice without a sequence can be shown but never fires.
  if (sequence == nullptr) return false;
  // A completed result is read and not reset, so repeated calls answer true for as long as the
  // sequence reports it.
  switch (sequence->GetResult()) {
    case SEQUENCE_RESULT_COMPLETED: return true;
    case SEQUENCE_RESULT_FAILED:
      // Offered again at once.
      sequence->Start();
      return false;
    default: return false;
  }
}

// ---------------------------------------------------------------- chunks, image

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  const AUTOMAT_CHUNK_PLACE place{"DIALOG_AUTOMAT_EVENT_PAR_SUCCESS", LogId(), "DAE_PARS", version};
  COM_INSTANCE sequence;
  const EMBEDDED_READ sequenceRead =
      ReadAutomatEmbedded(stream, JOYPAD_SEQUENCE_ACTION_ABC::CLASS_ID, sequence, place);
  if (sequenceRead == EMBEDDED_READ::STOPPED) return;
  COM_INSTANCE ownTexts;
  // Starts as passed over so that versions 1 and 5, which carry no own texts, leave m_ownTexts as
  // it was.
  EMBEDDED_READ textsRead = EMBEDDED_READ::PASSED_OVER;
  VYN_STRING suffix;
  if (version >= 2 && version <= 4) {
    textsRead = ReadAutomatEmbedded(stream, LOCALIZATION_CONTAINER_CLASS_ID, ownTexts, place);
    if (textsRead == EMBEDDED_READ::STOPPED) return;
    if (version == 3) {
      // The value has no use, but it must still be taken from the stream so that the read position
      // ends behind the chunk's data.
      if (!HasAutomatBytes(stream, 4, place)) return;
      int32_t dropped = 0;
      stream.GetInt(dropped);
    }
  } else if (version == 5) {
    if (!ReadAutomatString(stream, suffix, place)) return;
  }
  // All reading is done, so members may change from here on. For example, a version 2 chunk whose
  // sequence was made but whose texts were passed over replaces m_sequence, keeps m_ownTexts and
  // clears the keyed-text byte.
  if (sequenceRead == EMBEDDED_READ::MADE) m_sequence = sequence;
  if (textsRead == EMBEDDED_READ::MADE) m_ownTexts = ownTexts;
  if (version == 5) {
    m_keySuffix = suffix;
    m_keyedText = 1;
  } else {
    // Has to be written explicitly, because a new event starts with keyed text set.
    m_keyedText = 0;
  }
}

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using SELF = DIALOG_AUTOMAT_EVENT_PAR_SUCCESS;
  using FIELDS = KCORE::IMAGE_FIELDS<SELF>;
  DIALOG_AUTOMAT_EVENT::BuildImageLayout(layout);
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SELF, &SELF::m_sequence>(SEQUENCE_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SELF, &SELF::m_text>(TEXT_OFFSET));
  layout.AddField(FIELDS::Value<&SELF::m_keyedText>(KEYED_TEXT_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SELF, &SELF::m_ownTexts>(OWN_TEXTS_OFFSET));
  layout.AddField(FIELDS::String<&SELF::m_keySuffix>(KEY_SUFFIX_OFFSET));
}

}  // namespace VYN::SINT
