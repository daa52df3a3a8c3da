/*
 * Plays one line of dialogue: a streamed voice in one language and a subtitle in another, chosen
 * separately. The direct mode decides where both come from: the line's own container under two
 * fixed keys, or a container given by the caller under the line's direct key. PlayWith sets key
 * and duration and calls Play, which stores the languages, preloads the voice and lets PlayLine
 * find the dialogue and show the subtitle. Stop, Pause, Resume and IsPlaying then work on the
 * dialogue and subtitle kept from that play. ReadChunk fills the line from four versions of stored
 * data and sets the mode with it.
 */
#include "GameLayer/Sources/Dialog/ScriptDialog.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "GameLayer/Sources/Dialog/FlowDialog.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "KernelCom/Sources/ComBasis/CallHold.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"

namespace VYN::SINT {

namespace {

// Declared ahead: the descriptor needs its address, and the constructor function it registers
// needs the descriptor.
void InitScriptDialogClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_scriptDialogDescriptor(VYN_STRING(""), SCRIPT_DIALOG::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(SCRIPT_DIALOG)),
                                                       &InitScriptDialogClass, VYN_STRING(""), nullptr);

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptDialogImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_DIALOG::CLASS_ID,
                                                         SCRIPT_DIALOG::IMAGE_SIZE, "SCRIPT_DIALOG",
                                                         &SCRIPT_DIALOG::BuildImageLayout);

int32_t ConstructScriptDialog(void* self, void*, void* arguments) {
  new (self) SCRIPT_DIALOG(&s_scriptDialogDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructScriptDialog(void* self, void*, void*) {
  // The cast goes through the COMMUNICATOR base, as the pointer arrives without a type. Only the
  // destructor runs; the memory stays with the caller.
  static_cast<SCRIPT_DIALOG*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_DIALOG();
  return 0;
}

// One function per method number, because the callback receives no number. A reference that is no
// SCRIPT_DIALOG is ignored and result is left untouched.
template <int32_t N>
int32_t ScriptDialogMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (SCRIPT_DIALOG* line = SCRIPT_DIALOG::From(*static_cast<COM_INSTANCE*>(self)))
    line->CallMethod(N, arguments, result);
  return 0;
}

// Expands the sequence 0 to 4 into five calls, for methods 16 to 20. A sixth script method needs
// the sequence length raised to 6, a row in SCRIPT_DIALOG_METHODS and a case in CallMethod.
template <int32_t... N>
void AddScriptDialogMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ScriptDialogMethod<16 + N>, nullptr), ...);
}

void InitScriptDialogClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptDialog, &DestructScriptDialog);
  descriptor->AddChunkReader("DLG_CHK", 1, &SCRIPT_DIALOG::ReadChunkV1);
  descriptor->AddChunkReader("DLG_CHK", 2, &SCRIPT_DIALOG::ReadChunkV2);
  descriptor->AddChunkReader("DLG_CHK", 3, &SCRIPT_DIALOG::ReadChunkV3);
  descriptor->AddChunkReader("DLG_CHK", 4, &SCRIPT_DIALOG::ReadChunkV4);
  AddScriptDialogMethods(descriptor, std::make_integer_sequence<int32_t, 5>());  // 16 to 20
}

// Null for a null reference, for one that holds no handle address and for an object of another
// class, so callers need just one test.
KSERV::LOCALIZATION_CONTAINER* ContainerOf(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<KSERV::LOCALIZATION_CONTAINER>(reference.GetCommunicatorNoArgs());
}

// Reads the class id from the handle and so does not load the object; used before the From calls,
// which may load it.
bool IsOfClass(const COM_INSTANCE& reference, int32_t classId) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return false;
  const KCOM::CLASS_DESCRIPTOR* type = FindClassDescriptor(reference.GetHandle()->GetClassId());
  return type != nullptr && type->IsKindOf(classId);
}

// Script arguments are checked against these two ids; an object of another class counts as none.
constexpr int32_t SCRIPT_ENTITY_CLASS_ID = 4058;
constexpr int32_t VIEWPORT_CLASS_ID = 2032;

// ---------------------------------------------------------------- "DLG_CHK"

class DIALOG_CHUNK_READER {
 public:
  // A bounded reader for one chunk. Each read first checks the bytes left and returns false when
  // they do not suffice, so ReadChunk can give up with a plain return. It holds a reference to the
  // stream, so reads made here and reads made directly on the stream move the same position.
  DIALOG_CHUNK_READER(KCORE::IO_STREAM& stream, int32_t objectId, int32_t version)
      : m_stream(stream), m_objectId(objectId), m_version(version) {}

  // In 64 bits, so comparisons with lengths taken from the data cannot overflow.
  int64_t Left() const { return int64_t(m_stream.GetSize()) - m_stream.GetPos(); }

  bool Int(int32_t& value) {
    if (Left() < 4) return Fail("is cut short");
    m_stream.GetInt(value);
    return true;
  }
  bool Float(float& value) {
    if (Left() < 4) return Fail("is cut short");
    m_stream.GetFloat(value);
    return true;
  }
  bool String(VYN_STRING& value) {
    int32_t length = 0;
    if (!Int(length)) return false;
    // Checked before the copy below, which goes into a buffer of fixed size; a string of 255 bytes
    // still fits beside its closing zero.
    if (length < 0 || length > SCRIPT_DIALOG::MAX_STRING_BYTES) return Fail("holds a string over 255 bytes");
    if (Left() < length) return Fail("is cut short");
    char text[SCRIPT_DIALOG::MAX_STRING_BYTES + 1] = {};
    if (length > 0) m_stream.GetBytes(text, length);
    value = VYN_STRING(text, length);
    return true;
  }
  // An embedded object of the class: a class id (0: none), a byte count,
  // the object's chunks. An object of another class is passed over (null).
  bool Object(int32_t expectedClassId, COM_INSTANCE& out) {
    // Cleared first, so the caller has a null reference on failure, for class id 0 and for an
    // object passed over.
    out = COM_INSTANCE();
    int32_t classId = 0;
    if (!Int(classId)) return false;
    if (classId == 0) return true;
    int32_t bytes = 0;
    if (!Int(bytes)) return false;
    if (bytes < 0 || Left() < bytes) return Fail("is cut short in an embedded object");
    // The bytes are taken out before the class is looked at. Whether the object is used or passed
    // over, the stream then stands behind it and the next field reads correctly.
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    if (bytes > 0) m_stream.GetBytes(data.data(), bytes);
    KCOM::COMMUNICATOR_DESCRIPTOR* type = KCOM::FindCommunicatorDescriptor(classId);
    if (type == nullptr || !type->IsKindOf(expectedClassId)) {
      LogWarning("SCRIPT_DIALOG %d : \"DLG_CHK\" version %d embeds an object of class %d where class %d belongs; "
                 "it is passed over",
                 m_objectId, m_version, classId, expectedClassId);
      // Passing over is no failure: the chunk goes on with a null object.
      return true;
    }
    COM_INSTANCE object(type->CreateInstance(nullptr));
    if (object.IsNull()) return true;
    object.GetHandle()->ReadChunksReportMissing(data.empty() ? nullptr : data.data(), bytes);
    out = object;
    return true;
  }
  // Returns false so that callers can write "return Fail(...)". Only the first failure of a chunk
  // is logged.
  bool Fail(const char* what) {
    if (m_ok)
      LogWarning("SCRIPT_DIALOG %d : \"DLG_CHK\" version %d %s; nothing changes", m_objectId, m_version, what);
    m_ok = false;
    return false;
  }

 private:
  KCORE::IO_STREAM& m_stream;
  int32_t m_objectId;
  int32_t m_version;
  bool m_ok = true;
};

// A new own-texts container with empty object entries for both keys.
COM_INSTANCE NewOwnTexts() {
  COM_INSTANCE texts(KSERV::LOCALIZATION_CONTAINER::GetDescriptor()->CreateInstance(nullptr));
  if (KSERV::LOCALIZATION_CONTAINER* container = ContainerOf(texts)) {
    // The languages go in first, so that the two keys are then added for them.
    container->AddAllLanguages();
    container->AddObjectToAllLanguages(SCRIPT_DIALOG::GetDialogueKey());
    container->AddObjectToAllLanguages(SCRIPT_DIALOG::GetSubtitleKey());
  }
  return texts;
}

}  // namespace

// The embedded containers of stored lines are searched with this text, so changing it would lose
// their dialogues; the same holds for the subtitle key. The object is built at first use.
const VYN_STRING& SCRIPT_DIALOG::GetDialogueKey() {
  static const VYN_STRING key("FlowDlgKey");
  return key;
}

const VYN_STRING& SCRIPT_DIALOG::GetSubtitleKey() {
  static const VYN_STRING key("SubtitleKey");
  return key;
}

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_DIALOG::GetClassDescriptor() { return &s_scriptDialogDescriptor; }

SCRIPT_DIALOG* SCRIPT_DIALOG::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_DIALOG>(reference.GetCommunicatorNoArgs());
}

// Subtitle, playing dialogue and the list of preloaded languages are state of the running program
// and have no field in the image.
void SCRIPT_DIALOG::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_DIALOG>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&SCRIPT_DIALOG::m_subtitleDuration>(DURATION_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_DIALOG::m_directMode>(DIRECT_MODE_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SCRIPT_DIALOG, &SCRIPT_DIALOG::m_texts>(TEXTS_OFFSET));
  layout.AddField(FIELDS::String<&SCRIPT_DIALOG::m_dialogueLanguage>(DIALOGUE_LANGUAGE_OFFSET));
  layout.AddField(FIELDS::String<&SCRIPT_DIALOG::m_subtitleLanguage>(SUBTITLE_LANGUAGE_OFFSET));
  layout.AddField(FIELDS::String<&SCRIPT_DIALOG::m_directKey>(DIRECT_KEY_OFFSET));
}

SCRIPT_DIALOG::SCRIPT_DIALOG(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

SCRIPT_DIALOG::~SCRIPT_DIALOG() {
  m_subtitle.Clear();
  m_playingDialogue.Clear();
  m_texts.Clear();
}

void SCRIPT_DIALOG::InstanciateReferences(int32_t value) {
  COMMUNICATOR::InstanciateReferences(value);
  // A reference that came in stored form becomes a usable one here, before OwnTexts looks at it.
  InstanciateIfPacked(m_texts);
  // The list describes preloads made since the references were set up, so a fresh set starts with
  // none.
  m_preloaded.clear();
}

void SCRIPT_DIALOG::ReleaseReferences() {
  m_texts.Clear();
  m_subtitle.Clear();
  m_playingDialogue.Clear();
  // Swapping with an empty vector also gives back its memory, which clear() would keep.
  std::vector<int32_t>().swap(m_preloaded);
  m_dialogueLanguage = VYN_STRING("");
  m_subtitleLanguage = VYN_STRING("");
  COMMUNICATOR::ReleaseReferences();
}

KSERV::LOCALIZATION_CONTAINER* SCRIPT_DIALOG::OwnTexts() const { return ContainerOf(m_texts); }

// The class is tested from the handle first, so a reference to something else is not loaded just
// to be refused. Subtitle works the same way.
FLOW_DIALOG* SCRIPT_DIALOG::PlayingDialogue() const {
  return IsOfClass(m_playingDialogue, FLOW_DIALOG::CLASS_ID) ? FLOW_DIALOG::From(m_playingDialogue) : nullptr;
}

SCRIPT_TEXT* SCRIPT_DIALOG::Subtitle() const {
  return IsOfClass(m_subtitle, SCRIPT_TEXT::CLASS_ID) ? SCRIPT_TEXT::From(m_subtitle) : nullptr;
}

// ---------------------------------------------------------------- playing

void SCRIPT_DIALOG::Play(const COM_INSTANCE& speaker, const COM_INSTANCE& viewport,
                         const VYN_STRING& dialogueLanguage, const VYN_STRING& subtitleLanguage,
                         const COM_INSTANCE& texts, bool a, bool b, bool c, int32_t level) {
  // Without a speaker neither voice nor subtitle starts, and the languages of the previous play
  // stay.
  if (speaker.IsNull()) return;
  m_dialogueLanguage = dialogueLanguage;
  m_subtitleLanguage = subtitleLanguage;
  // Comes before PlayLine so that streaming is already asked for when the voice starts. For a
  // language already in m_preloaded it returns at once.
  Preload(0, dialogueLanguage, texts, false);
  PlayLine(speaker, viewport, texts, a, b, c, level);
}

void SCRIPT_DIALOG::PlayWith(const COM_INSTANCE& speaker, const COM_INSTANCE& viewport,
                             const VYN_STRING& dialogueLanguage, const VYN_STRING& subtitleLanguage,
                             const VYN_STRING& key, const COM_INSTANCE& texts, bool a, bool b, bool c,
                             int32_t level) {
  float duration = 0.0f;
  // Without a usable container the duration stays 0.
  if (KSERV::LOCALIZATION_CONTAINER* container = ContainerOf(texts)) {
    for (int32_t i = 0; i < LANGUAGE_COUNT; ++i) {
      // A fresh text on each turn, so the length of one language is not counted again for another
      // that has no text under the key.
      VYN_STRING_UNICODE text;
      container->GetText(GetLanguageCode(i), key, text);
      // The longest text of all languages sets the time, not the one shown, so the line lasts
      // equally long in each. Texts of 20, 35 and 28 characters give 35 * MS_PER_CHARACTER.
      duration = std::max(duration, MS_PER_CHARACTER * static_cast<float>(text.GetSize()));
    }
  }
  m_subtitleDuration = duration;
  // The key takes effect only in direct mode; with own texts, FindDialogue and GetSubtitleText use
  // the fixed keys. Duration and key are stored even when Play then returns for want of a speaker.
  m_directKey = key;
  Play(speaker, viewport, dialogueLanguage, subtitleLanguage, texts, a, b, c, level);
}

void SCRIPT_DIALOG::PlayLine(const COM_INSTANCE& speaker, const COM_INSTANCE& viewport, const COM_INSTANCE& texts,
                             bool a, bool b, bool c, int32_t level) {
  (void)viewport;
  // Voice and subtitle are independent: an empty language switches off its own half only, and a
  // missing dialogue does not keep the subtitle from showing.
  if (!m_dialogueLanguage.IsEmpty()) {
    const COM_INSTANCE found = FindDialogue(m_dialogueLanguage, texts);
    if (FLOW_DIALOG* dialogue = found.IsNull() ? nullptr : FLOW_DIALOG::From(found)) {
      // Stored before the play starts, so that Stop, Pause and IsPlaying address this dialogue.
      m_playingDialogue = found;
      // Must precede Play, which reads the speaker for lips and body.
      dialogue->SetSpeaker(speaker);
      dialogue->Play(a, b, c, level);
    }
  }
  if (m_subtitleLanguage.IsEmpty()) return;
  if (m_directMode != 0) {
    if (!m_directKey.IsEmpty()) ShowSubtitle(texts);
  } else {
    // The null reference is enough here, because GetSubtitleText takes the line's own container in
    // this mode.
    ShowSubtitle(COM_INSTANCE());
  }
}

// Gives a null reference when the container, the key or the entry is missing, and for an entry of
// another class. Callers thus get either a streamed dialogue's reference or null, and the warning
// tells the two failures apart: only the wrong class is logged.
COM_INSTANCE SCRIPT_DIALOG::FindDialogue(const VYN_STRING& language, const COM_INSTANCE& texts) const {
  COM_INSTANCE found;
  if (m_directMode == 0) {
    if (KSERV::LOCALIZATION_CONTAINER* own = OwnTexts()) own->GetObject(language, GetDialogueKey(), found);
  } else {
    if (m_directKey.IsEmpty()) return COM_INSTANCE();
    if (KSERV::LOCALIZATION_CONTAINER* container = ContainerOf(texts)) container->GetObject(language, m_directKey, found);
  }
  if (found.IsNull()) return COM_INSTANCE();
  // Tested without loading, so searching for a dialogue costs no loading by itself.
  if (!IsOfClass(found, FLOW_DIALOG::CLASS_ID)) {
    LogWarning("SCRIPT_DIALOG %d : the dialogue of language %s is no streamed dialogue; none plays", LogId(),
               language.GetBuffer());
    return COM_INSTANCE();
  }
  return found;
}

void SCRIPT_DIALOG::GetSubtitleText(const VYN_STRING& language, const COM_INSTANCE& texts,
                                    VYN_STRING_UNICODE& out) const {
  // Emptied first, so each early return leaves an empty text and not what the caller had in it.
  out = VYN_STRING_UNICODE();
  if (m_directMode != 0) {
    if (m_directKey.IsEmpty()) return;
    // In direct mode the container holds the text itself. The own container holds a SCRIPT_TEXT
    // object per language, and below the text is copied out of it.
    if (KSERV::LOCALIZATION_CONTAINER* container = ContainerOf(texts)) container->GetText(language, m_directKey, out);
    return;
  }
  KSERV::LOCALIZATION_CONTAINER* own = OwnTexts();
  if (own == nullptr) return;
  COM_INSTANCE object;
  own->GetObject(language, GetSubtitleKey(), object);
  if (!IsOfClass(object, SCRIPT_TEXT::CLASS_ID)) return;
  if (SCRIPT_TEXT* text = SCRIPT_TEXT::From(object)) out = text->GetText();
}

void SCRIPT_DIALOG::ShowSubtitle(const COM_INSTANCE& texts) {
  if (m_subtitleLanguage.IsEmpty()) return;
  // Each play makes a new text object. The stored SCRIPT_TEXT of the data only supplies the words
  // and is not shown or changed itself.
  m_subtitle = COM_INSTANCE(SCRIPT_TEXT::GetClassDescriptor()->CreateInstance());
  SCRIPT_TEXT* subtitle = SCRIPT_TEXT::From(m_subtitle);
  if (subtitle == nullptr) return;
  VYN_STRING_UNICODE text;
  GetSubtitleText(m_subtitleLanguage, texts, text);
  subtitle->SetText(text);
  // Without a game configuration the text keeps the font it was created with.
  if (GAME_CONFIG* config = GAME_CONFIG::GetInstancePointer()) subtitle->SetFont(config->GetFontA());
  subtitle->SetExclusive(true);
  subtitle->SetRect(10.0f, 90.0f, 87.5f, 95.0f);
  subtitle->SetAlignment(SCRIPT_TEXT::ALIGN_CENTRE);
  subtitle->SetSubtitleMode(true);
  // Last, after text, font, place and modes are set, so the subtitle appears complete. The
  // duration is the one left by PlayWith or by the data.
  subtitle->Show(m_subtitleDuration);
}

void SCRIPT_DIALOG::Stop() {
  // The dialogue's stop may run a script event that lets this object go,
  // or changes the playing dialogue.
  const COM_INSTANCE hold = KCOM::HoldAcrossEvents(this);
  // Works on its own copy of the reference, so the dialogue remains held even if an event replaces
  // m_playingDialogue during the call. Method 17 ends in FLOW_DIALOG::Stop(true), which stops the
  // voice too.
  if (COM_INSTANCE dialogue = m_playingDialogue; !dialogue.IsNull())
    KCOM::CallMethodOfClass(dialogue, FLOW_DIALOG::CLASS_ID, FLOW_DIALOG::METHOD_STOP_SCRIPT, nullptr, 0, nullptr,
                            "SCRIPT_DIALOG, its playing dialogue");
  // Looked up only after the dialogue's stop, because events run by it may have changed the
  // subtitle.
  if (SCRIPT_TEXT* subtitle = Subtitle()) {
    subtitle->Hide(-1);
    subtitle->ClearPages();
  }
}

// Voice and subtitle are paused together, so that the subtitle's time does not run on under a
// silent voice. Either may be missing.
void SCRIPT_DIALOG::Pause() {
  if (FLOW_DIALOG* dialogue = PlayingDialogue()) dialogue->Pause();
  if (SCRIPT_TEXT* subtitle = Subtitle()) subtitle->SetPaused(true);
}

void SCRIPT_DIALOG::Resume() {
  if (FLOW_DIALOG* dialogue = PlayingDialogue()) dialogue->Resume();
  if (SCRIPT_TEXT* subtitle = Subtitle()) subtitle->SetPaused(false);
}

bool SCRIPT_DIALOG::IsDialoguePlaying() {
  FLOW_DIALOG* dialogue = PlayingDialogue();
  return dialogue != nullptr && dialogue->IsPlaying();
}

// Needs no dialogue: a line played with a subtitle language alone still counts as running through
// this.
bool SCRIPT_DIALOG::IsSubtitleShown() const {
  SCRIPT_TEXT* subtitle = Subtitle();
  return subtitle != nullptr && subtitle->IsShown();
}

// The line ends when the later of its two halves does. A subtitle of 3 s over a voice of 2 s keeps
// it playing for the third second.
bool SCRIPT_DIALOG::IsPlaying() { return IsDialoguePlaying() || IsSubtitleShown(); }

// ---------------------------------------------------------------- preloading

void SCRIPT_DIALOG::Preload(int32_t priority, const VYN_STRING& language, const COM_INSTANCE& texts, bool flag) {
  if (language.IsEmpty()) return;
  const int32_t index = GetLanguageIndex(language);
  // One preload per language: the list remembers language indexes, and Unpreload or fresh
  // references take them out again.
  if (std::find(m_preloaded.begin(), m_preloaded.end(), index) != m_preloaded.end()) return;
  const COM_INSTANCE found = FindDialogue(language, texts);
  if (FLOW_DIALOG* dialogue = found.IsNull() ? nullptr : FLOW_DIALOG::From(found)) dialogue->Preload(priority, flag);
  // Recorded even when no dialogue was found, so the search is not repeated and IsPreloaded does
  // not wait for something that will not come.
  m_preloaded.push_back(index);
}

// Uses the dialogue language of the last play; before the first one it is empty and Preload
// returns.
void SCRIPT_DIALOG::PreloadVoice(int32_t priority, const COM_INSTANCE& texts) {
  Preload(priority, m_dialogueLanguage, texts, false);
}

bool SCRIPT_DIALOG::IsPreloaded(const VYN_STRING& language, const COM_INSTANCE& texts) {
  if (language.IsEmpty()) return false;
  const int32_t index = GetLanguageIndex(language);
  // Never asked for means not preloaded, even if the data happens to be in memory.
  if (std::find(m_preloaded.begin(), m_preloaded.end(), index) == m_preloaded.end()) return false;
  const COM_INSTANCE found = FindDialogue(language, texts);
  FLOW_DIALOG* dialogue = found.IsNull() ? nullptr : FLOW_DIALOG::From(found);
  // A language without a dialogue counts as ready. Otherwise the first partitions must have
  // arrived; a request that is still streaming gives false.
  return dialogue == nullptr || dialogue->AreFirstPartitionsLoaded();
}

void SCRIPT_DIALOG::Unpreload(const VYN_STRING& language, const COM_INSTANCE& texts) {
  const int32_t index = GetLanguageIndex(language);
  auto at = std::find(m_preloaded.begin(), m_preloaded.end(), index);
  if (language.IsEmpty() || at == m_preloaded.end()) return;
  const COM_INSTANCE found = FindDialogue(language, texts);
  if (FLOW_DIALOG* dialogue = found.IsNull() ? nullptr : FLOW_DIALOG::From(found)) dialogue->UnloadSharedSlave();
  // Searched again because unloading may lead to changes in the list, which would make the earlier
  // iterator invalid.
  at = std::find(m_preloaded.begin(), m_preloaded.end(), index);
  if (at != m_preloaded.end()) m_preloaded.erase(at);
}

// ---------------------------------------------------------------- data

void SCRIPT_DIALOG::SetDialogue(const VYN_STRING& language, const COM_INSTANCE& dialogue) {
  // Without own texts, as after a version 4 chunk, there is nowhere to store the dialogue and the
  // call does nothing; SetSubtitleObject behaves alike.
  if (KSERV::LOCALIZATION_CONTAINER* own = OwnTexts()) own->SetObject(language, GetDialogueKey(), dialogue);
}

void SCRIPT_DIALOG::SetSubtitleObject(const VYN_STRING& language, const COM_INSTANCE& subtitle) {
  if (KSERV::LOCALIZATION_CONTAINER* own = OwnTexts()) own->SetObject(language, GetSubtitleKey(), subtitle);
}

void SCRIPT_DIALOG::Reset() {
  m_subtitleDuration = 0.0f;
  m_dialogueLanguage = VYN_STRING("");
  m_subtitleLanguage = VYN_STRING("");
  m_directKey = VYN_STRING("");
  // Direct mode with an empty key is the silent state: FindDialogue and GetSubtitleText return
  // nothing until PlayWith sets a key. The own container is kept but not consulted in this mode.
  m_directMode = 1;
}

// ---------------------------------------------------------------- script methods

namespace {
// The letters give the order in which CallMethod reads the ten arguments of the first method:
// speaker and viewport (r r), two languages and the key (s s s), the texts (r), three options (b b
// b) and the level (i). Changing one side without the other shifts the arguments that follow.
const KSERV::SCRIPT_METHOD_SIGNATURE SCRIPT_DIALOG_METHODS[] = {
    {SCRIPT_DIALOG::METHOD_PLAY_WITH, "rrsssrbbbi", '-'},
    {SCRIPT_DIALOG::METHOD_STOP_SCRIPT, "", '-'},
    {SCRIPT_DIALOG::METHOD_PAUSE, "", '-'},
    {SCRIPT_DIALOG::METHOD_RESUME, "", '-'},
    {SCRIPT_DIALOG::METHOD_IS_PLAYING, "", 'b'},
};
}  // namespace

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_DIALOG::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(SCRIPT_DIALOG_METHODS) / sizeof(SCRIPT_DIALOG_METHODS[0]));
  return SCRIPT_DIALOG_METHODS;
}

void SCRIPT_DIALOG::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_PLAY_WITH: {
      // Words that name no object, and texts whose words are not sound,
      // count as none.
      if (arguments == nullptr) return;
      // The reader moves on with each call, so the ten reads must stay in this order. The words
      // are turned into objects only afterwards, where a wrong class gives a null reference; a
      // null speaker then keeps the line from playing.
      const uint32_t speakerWord = reader.Word();
      const uint32_t viewportWord = reader.Word();
      const VYN_STRING dialogueLanguage = reader.Text();
      const VYN_STRING subtitleLanguage = reader.Text();
      const VYN_STRING key = reader.Text();
      const uint32_t textsWord = reader.Word();
      const bool a = reader.Bool();
      const bool b = reader.Bool();
      const bool c = reader.Bool();
      const int32_t level = reader.Int();
      const COM_INSTANCE speaker = KSERV::ARGUMENT_READER::ObjectOfClassOfWord(speakerWord, SCRIPT_ENTITY_CLASS_ID);
      const COM_INSTANCE viewport = KSERV::ARGUMENT_READER::ObjectOfClassOfWord(viewportWord, VIEWPORT_CLASS_ID);
      const COM_INSTANCE texts =
          KSERV::ARGUMENT_READER::ObjectOfClassOfWord(textsWord, KSERV::LOCALIZATION_CONTAINER::CLASS_ID);
      PlayWith(speaker, viewport, dialogueLanguage, subtitleLanguage, key, texts, a, b, c,
               level);
      return;
    }
    case METHOD_STOP_SCRIPT: Stop(); return;
    case METHOD_PAUSE: Pause(); return;
    case METHOD_RESUME: Resume(); return;
    case METHOD_IS_PLAYING: KSERV::StoreBoolResult(result, IsPlaying()); return;
    default: return;
  }
}

// ---------------------------------------------------------------- "DLG_CHK"

void SCRIPT_DIALOG::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  // The registered reader is not told the version, so each version has its own small function that
  // passes its number to ReadChunk. An instance of another class is ignored.
  auto* self = KCOM::OfClass<SCRIPT_DIALOG>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 1);
}

void SCRIPT_DIALOG::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = KCOM::OfClass<SCRIPT_DIALOG>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 2);
}

void SCRIPT_DIALOG::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = KCOM::OfClass<SCRIPT_DIALOG>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 3);
}

void SCRIPT_DIALOG::ReadChunkV4(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = KCOM::OfClass<SCRIPT_DIALOG>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 4);
}

bool SCRIPT_DIALOG::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Version 1 lists dialogue and subtitle per language, 2 embeds a whole container, 3 adds the
  // duration to it, and 4 holds only duration and key for direct mode.
  DIALOG_CHUNK_READER in(stream, LogId(), version);
  // Everything is read into new values first: a chunk refused changes
  // nothing.
  if (version == 4) {
    float duration = 0.0f;
    VYN_STRING key;
    if (!in.Float(duration) || !in.String(key)) return false;
    m_subtitleDuration = duration;
    m_directKey = key;
    // A version 4 line has no texts of its own; the container comes with each play.
    m_texts = COM_INSTANCE();
    m_directMode = 1;
    return true;
  }
  if (version < 1 || version > 4) return false;
  COM_INSTANCE texts;
  if (version == 1) {
    texts = NewOwnTexts();
    KSERV::LOCALIZATION_CONTAINER* container = ContainerOf(texts);
    int32_t count = 0;
    if (!in.Int(count)) return false;
    // The smallest entry is an empty language, 4 bytes for its length. With 40 bytes left a count
    // of 10 is possible and 11 is refused before the loop starts.
    if (count < 0 || count > in.Left() / 4) return in.Fail("gives an entry count that its bytes cannot hold");
    for (int32_t i = 0; i < count; ++i) {
      VYN_STRING language;
      if (!in.String(language)) return false;
      // An entry with an empty language ends after its length; no ids follow, so the next entry
      // begins right here.
      if (language.IsEmpty()) continue;
      int32_t classId = 0, objectId = 0, subtitleClass = 0;
      if (!in.Int(classId) || !in.Int(objectId)) return false;
      // Both ids are needed to name a dialogue. With either at 0 the entry has none, but its
      // subtitle is still read below.
      if (classId != 0 && objectId != 0) {
        const KCOM::CLASS_DESCRIPTOR* type = FindClassDescriptor(classId);
        if (type == nullptr || !type->IsKindOf(FLOW_DIALOG::CLASS_ID)) {
          LogWarning("SCRIPT_DIALOG %d : \"DLG_CHK\" names object %d_%d for %s, which is no streamed dialogue; it is "
                     "passed over",
                     LogId(), classId, objectId, language.GetBuffer());
        } else if (COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, objectId)) {
          if (container != nullptr) container->SetObject(language, GetDialogueKey(), COM_INSTANCE(handle));
        }
      }
      // The subtitle object: its class id, then (when not 0) its size and
      // chunks.
      if (!in.Int(subtitleClass)) return false;
      if (subtitleClass != 0) {
        int32_t bytes = 0;
        if (!in.Int(bytes)) return false;
        if (bytes < 0 || in.Left() < bytes) return in.Fail("is cut short in a subtitle object");
        std::vector<uint8_t> data(static_cast<size_t>(bytes));
        // Read before the class is tested, so that both "continue" lines below leave the stream at
        // the start of the next entry.
        if (bytes > 0) stream.GetBytes(data.data(), bytes);
        KCOM::COMMUNICATOR_DESCRIPTOR* type = KCOM::FindCommunicatorDescriptor(subtitleClass);
        if (type == nullptr || !type->IsKindOf(SCRIPT_TEXT::CLASS_ID)) {
          LogWarning("SCRIPT_DIALOG %d : \"DLG_CHK\" embeds a subtitle of class %d for %s; it is passed over", LogId(),
                     subtitleClass, language.GetBuffer());
          continue;
        }
        COM_INSTANCE subtitle(type->CreateInstance(nullptr));
        if (subtitle.IsNull()) continue;
        subtitle.GetHandle()->ReadChunksReportMissing(data.empty() ? nullptr : data.data(), bytes);
        if (container != nullptr) container->SetObject(language, GetSubtitleKey(), subtitle);
      }
    }
    // Reached only when the whole list was read, so a list cut short leaves the old texts in
    // place.
    m_texts = texts;
    m_directMode = 0;
    return true;
  }
  // Versions 2 and 3: the embedded container becomes the own texts.
  if (!in.Object(KSERV::LOCALIZATION_CONTAINER::CLASS_ID, texts)) return false;
  float duration = 0.0f;
  if (version == 3 && !in.Float(duration)) return false;
  // No container, or one of another class, is replaced by a new empty one, so SetDialogue and
  // SetSubtitleObject have a place to store into.
  if (texts.IsNull()) texts = NewOwnTexts();
  m_texts = texts;
  if (version == 3) {
    m_subtitleDuration = duration;
    m_directMode = 0;
    return true;
  }
  KSERV::LOCALIZATION_CONTAINER* container = OwnTexts();
  if (container == nullptr || !container->HasObjectInAllLanguages(GetSubtitleKey())) return true;
  // Version 2 carries no duration, so it is worked out from the subtitles as in PlayWith, with a
  // lower limit. Subtitles of 12 and 30 characters give 30 * MS_PER_CHARACTER, or
  // MIN_DATA_DURATION if that is more. A language whose object is no SCRIPT_TEXT is left out of
  // the count.
  float longest = 0.0f;
  for (int32_t i = 0; i < LANGUAGE_COUNT; ++i) {
    COM_INSTANCE object;
    container->GetObject(GetLanguageCode(i), GetSubtitleKey(), object);
    SCRIPT_TEXT* text = IsOfClass(object, SCRIPT_TEXT::CLASS_ID) ? SCRIPT_TEXT::From(object) : nullptr;
    if (text != nullptr) longest = std::max(longest, MS_PER_CHARACTER * static_cast<float>(text->GetText().GetSize()));
  }
  m_subtitleDuration = std::max(longest, MIN_DATA_DURATION);
  m_directMode = 0;
  return true;
}

}  // namespace VYN::SINT
