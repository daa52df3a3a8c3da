#pragma once
// SINT::FLOW_DIALOG (class id 4091, a streamable): one spoken line of one
// language, streamed partition by partition while it plays. Its own data is
// its language code ("HEADER" version 1: a string of at most 255 bytes; the
// partitions and the slave list are the streamable's own chunks). Slave 0 is
// the voice (KSERV::SOUND_DATA); among the others the last streamed
// blend-shape animation (class 2099) is the lip movement and the last
// streamed skeletal animation (class 2098) the body movement.
//
// Play puts the voice in sound group 1 and plays it; while it plays, the lip
// animation runs as a blend-shape behaviour on the speaker's node (blended
// in unless the voice is shorter than half a second) and the body animation
// as an ANIM_MIX on the speaker; both stream cursors are slaved to the
// voice's stream handle, so mouth and body follow the sound, and hold when
// the voice is paused.
//
// A dialogue of another language than the current text language resolves
// nothing when it is loaded; it resolves its references at its next preload
// or play once the text language is its own (its handle stays loaded). Stop
// with the voice stops the voice also when the line has no speaker.
//
// Script methods 16 to 19; the class is pausable (18 and 19).
//
// SINT::FLOW_DIALOG_OFFSET (class id 4092): its partition-offset table.
//
// Stored image (32-bit layout): the streamable (100 bytes), speaker 100,
// voice stream 104, body animation 108, lip behaviour 112, language 116,
// play id 128; 132 bytes. Speaker, voice stream, body animation and lip
// behaviour are run-time state: not read, written as 0. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/Streamable.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class STREAM_HANDLE;
}  // namespace KCORE
namespace KSERV {
class SOUND_DATA;
struct SCRIPT_METHOD_SIGNATURE;
}  // namespace KSERV
namespace M3D {
class BLEND_SHAPE_ANIMATION;
}

namespace SINT {

class FLOW_DIALOG : public KCOM::STREAMABLE {
 public:
  static constexpr int32_t CLASS_ID = 4091;
  static constexpr int32_t LIP_ANIMATION_CLASS_ID = 2099;
  static constexpr int32_t BODY_ANIMATION_CLASS_ID = 2098;
  static constexpr int32_t MAX_LANGUAGE_BYTES = 255;
  // A voice shorter than this (seconds) starts the lips without blend-in.
  static constexpr float BLEND_IN_MIN_SECONDS = 0.5f;
  // Blend-in of the lips, frames.
  static constexpr float LIP_BLEND_IN_FRAMES = 10.0f;

  static constexpr uint32_t SPEAKER_OFFSET = 100;
  static constexpr uint32_t VOICE_STREAM_OFFSET = 104;
  static constexpr uint32_t BODY_ANIMATION_OFFSET = 108;
  static constexpr uint32_t LIP_BEHAVIOUR_OFFSET = 112;
  static constexpr uint32_t LANGUAGE_OFFSET = 116;
  static constexpr uint32_t PLAY_ID_OFFSET = 128;
  static constexpr uint32_t IMAGE_SIZE = 132;

  enum METHOD : int32_t {
    METHOD_PLAY_ON = 16,
    METHOD_STOP_SCRIPT,
    METHOD_PAUSE,
    METHOD_RESUME,
  };

  // Language: the current text language.
  FLOW_DIALOG(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Stops with the voice, then releases its fields.
  ~FLOW_DIALOG() override;

  // ---- communicator and streamable ----
  // The streamable's when the language is the current text language;
  // otherwise nothing is resolved until then.
  void InstanciateReferences(int32_t value) override;
  // Stops with the voice, releases the streamable's references and stream
  // data; the body animation goes.
  void ReleaseReferences() override;
  // None: a dialogue writes no partitions and makes no blocks of its own.
  KCOM::STREAMABLE_PARTITION_WRITER* CreatePartitionWriter() override { return nullptr; }
  KCORE::STREAM_BLOCK* CreateBlock(int32_t, float, float, const uint8_t*, int32_t) override { return nullptr; }
  // Stops without the voice.
  void ResetStreaming() override;
  // The language (see "HEADER").
  void ReadStreamHeader(KCORE::IO_STREAM& stream) override;
  // Resolves first when the language has become the current one.
  void Preload(int32_t priority, bool urgent) override;

  // ---- playing ----
  // 0 when there is nothing to play (no slaves, no voice), else 1.
  int32_t Play(bool a, bool b, bool c, int32_t level);
  // A new ANIM_MIX over the body animation, played on the speaker (a
  // character's whole-body mix, its mixing switched on with c) and slaved
  // to the voice stream.
  void PlayBody(const COM_INSTANCE& body, bool a, bool b, bool c);
  bool IsPlaying();
  bool IsPaused();
  void Stop(bool withVoice);
  void Pause();
  void Resume();
  // The first loaded slave that takes its data from this dialogue's
  // partitions unloads them all.
  void UnloadSharedSlave();

  // ---- settings and parts ----
  void SetSpeaker(const COM_INSTANCE& speaker) { m_speaker = speaker; }
  const COM_INSTANCE& GetSpeaker() const { return m_speaker; }
  void SetLanguage(const VYN_STRING& code) { m_language = code; }
  const VYN_STRING& GetLanguage() const { return m_language; }
  int32_t GetPlayId() const { return m_playId; }
  // The voice (slave 0) when it is sound data, loading it when needed.
  KSERV::SOUND_DATA* GetVoice() const;
  // The same without loading: null while it is not loaded.
  KSERV::SOUND_DATA* LoadedVoice() const;
  // The lip and body slaves (null references when there are none).
  COM_INSTANCE FindLipAnimation() const;
  COM_INSTANCE FindBodyAnimation() const;
  KCORE::STREAM_HANDLE* GetVoiceStream() const { return m_voiceStream; }
  const COM_INSTANCE& GetBodyAnimation() const { return m_bodyAnimation; }
  // Null once the behaviour has gone.
  M3D::BLEND_SHAPE_ANIMATION* GetLipBehaviour() const;
  // The blend-in flag the last play gave the lips.
  bool GetLipBlendIn() const { return m_lipBlendIn; }
  // False while the references wait for the text language.
  bool AreReferencesResolved() const { return !m_unresolved; }

  // Script methods 16 to 19.
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // "HEADER" version 1.
  static void ReadHeaderChunk(KCORE::IO_STREAM* stream, void* instance);
  void WriteHeader(KCORE::IO_STREAM& stream) const;

  static FLOW_DIALOG* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // Resolves the references left waiting when the language is now the
  // current one.
  void ResolveWhenLanguageMatches();
  COM_INSTANCE FindLastSlaveOfClass(int32_t classId) const;

  COM_INSTANCE m_speaker;
  KCORE::STREAM_HANDLE* m_voiceStream = nullptr;
  COM_INSTANCE m_bodyAnimation;
  M3D::BLEND_SHAPE_ANIMATION* m_lipBehaviour = nullptr;
  VYN_STRING m_language;
  int32_t m_playId = -1;
  bool m_unresolved = false;
  bool m_lipBlendIn = false;
};

class FLOW_DIALOG_OFFSET : public KCOM::OFFSET_PARTITION {
 public:
  static constexpr int32_t CLASS_ID = 4092;
  using OFFSET_PARTITION::OFFSET_PARTITION;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

}  // namespace SINT
}  // namespace VYN
