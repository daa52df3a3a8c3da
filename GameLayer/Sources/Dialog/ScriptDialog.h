#pragma once
// SINT::SCRIPT_DIALOG (class id 4007): what a character says at one point of
// the game, in every language: per language the streamed voice (a
// FLOW_DIALOG) and the subtitle text. Playing it on a speaker plays the
// streamed dialogue of the dialogue language and shows the subtitle of the
// subtitle language at the bottom of the screen (a SCRIPT_TEXT in subtitle
// mode, exclusive, centred in the rectangle 10 to 90 by 87.5 to 95) for the
// subtitle duration.
//
// Data mode: the line's own localisation container holds, per language, the
// streamed dialogue under "FlowDlgKey" and a SCRIPT_TEXT whose text is the
// subtitle under "SubtitleKey". Direct mode: the line is given, when it
// plays, a container and a key (the direct key) naming both.
//
// "DLG_CHK" versions 1 to 4 (strings: int32 byte count and at most 255
// bytes; embedded objects: int32 class id, int32 byte count, the object's
// chunks). A chunk cut short or holding a string over 255 bytes changes
// nothing; an object or reference of another class than the field's
// (streamed dialogue, SCRIPT_TEXT, localisation container) is passed over
// with a warning.
//
// Script methods 16 to 20. Stored image (32-bit layout): the communicator
// (20 bytes), subtitle duration 20, preloaded languages 24, direct mode 36,
// own texts 40, dialogue language 44, subtitle language 56, playing
// dialogue 68, subtitle 72, direct key 76; 88 bytes. The preloaded
// languages, the playing dialogue and the subtitle are run-time state: not
// read, written as 0. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
class LOCALIZATION_CONTAINER;
struct SCRIPT_METHOD_SIGNATURE;
}  // namespace KSERV

namespace SINT {

class FLOW_DIALOG;
class SCRIPT_TEXT;

class SCRIPT_DIALOG : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4007;
  static constexpr int32_t MAX_STRING_BYTES = 255;
  // Milliseconds of subtitle per 16-bit character, and the least duration
  // of version-2 data.
  static constexpr float MS_PER_CHARACTER = 50.0f;
  static constexpr float MIN_DATA_DURATION = 500.0f;

  static constexpr uint32_t DURATION_OFFSET = 20;
  static constexpr uint32_t PRELOADED_OFFSET = 24;
  static constexpr uint32_t DIRECT_MODE_OFFSET = 36;
  static constexpr uint32_t TEXTS_OFFSET = 40;
  static constexpr uint32_t DIALOGUE_LANGUAGE_OFFSET = 44;
  static constexpr uint32_t SUBTITLE_LANGUAGE_OFFSET = 56;
  static constexpr uint32_t PLAYING_OFFSET = 68;
  static constexpr uint32_t SUBTITLE_OFFSET = 72;
  static constexpr uint32_t DIRECT_KEY_OFFSET = 76;
  static constexpr uint32_t IMAGE_SIZE = 88;

  enum METHOD : int32_t {
    METHOD_PLAY_WITH = 16,
    METHOD_STOP_SCRIPT,
    METHOD_PAUSE,
    METHOD_RESUME,
    METHOD_IS_PLAYING,
  };

  // "FlowDlgKey" and "SubtitleKey".
  static const VYN_STRING& GetDialogueKey();
  static const VYN_STRING& GetSubtitleKey();

  SCRIPT_DIALOG(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_DIALOG() override;

  // ---- communicator ----
  // Resolves the own texts; the preloaded languages are emptied.
  void InstanciateReferences(int32_t value) override;
  // Own texts, subtitle and playing dialogue go; the preloaded languages and
  // the two languages are emptied.
  void ReleaseReferences() override;

  // ---- playing ----
  // Nothing without a speaker.
  void Play(const COM_INSTANCE& speaker, const COM_INSTANCE& viewport, const VYN_STRING& dialogueLanguage,
            const VYN_STRING& subtitleLanguage, const COM_INSTANCE& texts, bool a, bool b, bool c, int32_t level);
  // Script method 16: the duration from the key's texts, then as Play.
  void PlayWith(const COM_INSTANCE& speaker, const COM_INSTANCE& viewport, const VYN_STRING& dialogueLanguage,
                const VYN_STRING& subtitleLanguage, const VYN_STRING& key, const COM_INSTANCE& texts, bool a, bool b,
                bool c, int32_t level);
  void PlayLine(const COM_INSTANCE& speaker, const COM_INSTANCE& viewport, const COM_INSTANCE& texts, bool a, bool b,
                bool c, int32_t level);
  // The streamed dialogue of the language (null when none, or when the
  // object found is no streamed dialogue).
  COM_INSTANCE FindDialogue(const VYN_STRING& language, const COM_INSTANCE& texts) const;
  void ShowSubtitle(const COM_INSTANCE& texts);
  void GetSubtitleText(const VYN_STRING& language, const COM_INSTANCE& texts, VYN_STRING_UNICODE& out) const;
  void Stop();
  void Pause();
  void Resume();
  bool IsPlaying();
  bool IsDialoguePlaying();
  bool IsSubtitleShown() const;

  // ---- preloading ----
  void Preload(int32_t priority, const VYN_STRING& language, const COM_INSTANCE& texts, bool flag);
  void PreloadVoice(int32_t priority, const COM_INSTANCE& texts);
  bool IsPreloaded(const VYN_STRING& language, const COM_INSTANCE& texts);
  void Unpreload(const VYN_STRING& language, const COM_INSTANCE& texts);
  const std::vector<int32_t>& GetPreloadedLanguages() const { return m_preloaded; }

  // ---- data ----
  // Stored in the own texts (nothing without them).
  void SetDialogue(const VYN_STRING& language, const COM_INSTANCE& dialogue);
  void SetSubtitleObject(const VYN_STRING& language, const COM_INSTANCE& subtitle);
  void Reset();
  float GetSubtitleDuration() const { return m_subtitleDuration; }
  void SetSubtitleDuration(float ms) { m_subtitleDuration = ms; }
  bool IsDirectMode() const { return m_directMode != 0; }
  const COM_INSTANCE& GetTexts() const { return m_texts; }
  void SetTexts(const COM_INSTANCE& texts) { m_texts = texts; }
  const VYN_STRING& GetDialogueLanguage() const { return m_dialogueLanguage; }
  const VYN_STRING& GetSubtitleLanguage() const { return m_subtitleLanguage; }
  const VYN_STRING& GetDirectKey() const { return m_directKey; }
  void SetDirectKey(const VYN_STRING& key) { m_directKey = key; }
  const COM_INSTANCE& GetPlayingDialogue() const { return m_playingDialogue; }
  const COM_INSTANCE& GetSubtitle() const { return m_subtitle; }

  // Script methods 16 to 20.
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // "DLG_CHK" versions 1 to 4; false (nothing changed) when refused.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV4(KCORE::IO_STREAM* stream, void* instance);
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static SCRIPT_DIALOG* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  KSERV::LOCALIZATION_CONTAINER* OwnTexts() const;
  FLOW_DIALOG* PlayingDialogue() const;
  SCRIPT_TEXT* Subtitle() const;

  float m_subtitleDuration = 0.0f;
  std::vector<int32_t> m_preloaded;
  uint8_t m_directMode = 1;
  COM_INSTANCE m_texts;
  VYN_STRING m_dialogueLanguage;
  VYN_STRING m_subtitleLanguage;
  COM_INSTANCE m_playingDialogue;
  COM_INSTANCE m_subtitle;
  VYN_STRING m_directKey;
};

}  // namespace SINT
}  // namespace VYN
