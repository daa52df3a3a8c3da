#pragma once
// SINT::ANIM_ACTION_SHOT (class id 4138, a communicator): one entry of an
// anim action's camera path. It holds a keyed camera shot (SINT::SHOT), the
// share of the camera progress the entry covers (length, percent) and the
// two factors on the unroller's step at which the camera progress may move
// along it: forward when it rises, backward when it falls. The unroller
// keeps the entries in camera order and evaluates the shot of the entry
// that holds its camera progress.
//
// Setters check: SetShot takes only a SINT::SHOT (anything else, null
// included, is refused with a warning); SetLength refuses 0 or less (and a
// length that is no number) with a warning; the rate setters
// ignore 0 or less (and no number) silently.
//
// Chunk "AAC_SHOT" version 1: the shot embedded (int32 class id, 0 for
// none, then its chunks); float length; float forward rate; float backward
// rate. The shot, length and rates are stored as read, without the
// setters' checks (the unroller evaluates an entry whose length is not
// above 0 at its start, and a rate that is no number limits nothing).
// Afterwards the shot, when there is one, is adjusted for anim actions:
// every speed point gets the speed 0.1 and its duration becomes 1000 ms. A
// chunk cut short, or one embedding another class than a shot, leaves the
// entry as it was (warned).
//
// Stored image (32-bit layout): the communicator (20 bytes), shot 20
// (packed id), length 24, forward rate 28, backward rate 32; 36 bytes.
// Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM

namespace SINT {

class SHOT;

class ANIM_ACTION_SHOT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4138;
  static constexpr float DEFAULT_LENGTH = -1.0f;
  static constexpr float DEFAULT_FORWARD_RATE = 1.0f;
  static constexpr float DEFAULT_BACKWARD_RATE = 0.4f;
  // The adjustment of a loaded shot.
  static constexpr float LOADED_SPEED = 0.1f;
  static constexpr float LOADED_DURATION_MS = 1000.0f;

  static constexpr uint32_t SHOT_OFFSET = 20;
  static constexpr uint32_t LENGTH_OFFSET = 24;
  static constexpr uint32_t FORWARD_RATE_OFFSET = 28;
  static constexpr uint32_t BACKWARD_RATE_OFFSET = 32;
  static constexpr uint32_t IMAGE_SIZE = 36;

  ANIM_ACTION_SHOT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ANIM_ACTION_SHOT() override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The entry a reference names (loaded on demand); null for a null
  // reference or another class.
  static ANIM_ACTION_SHOT* From(const COM_INSTANCE& reference);
  // A new dynamic entry; null reference when the class is not initialised.
  static COM_INSTANCE Create();

  // ---- communicator ----
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // ---- the entry ----
  // False (reported) unless the reference names a SINT::SHOT.
  bool SetShot(const COM_INSTANCE& shot);
  // False (reported) for 0 or less.
  bool SetLength(float length);
  // Ignored for 0 or less.
  void SetForwardRate(float rate);
  void SetBackwardRate(float rate);
  const COM_INSTANCE& GetShotReference() const { return m_shot; }
  // The shot, loaded on demand; null without one.
  SHOT* GetShot() const;
  float GetLength() const { return m_length; }
  float GetForwardRate() const { return m_forwardRate; }
  float GetBackwardRate() const { return m_backwardRate; }
  // Adds nothing: the entry's shot is not a child of the action.
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER& container) const {}
  // Every field.
  void CopyFrom(const ANIM_ACTION_SHOT& other);

  // ---- chunks ----
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:

  COM_INSTANCE m_shot;
  float m_length = DEFAULT_LENGTH;
  float m_forwardRate = DEFAULT_FORWARD_RATE;
  float m_backwardRate = DEFAULT_BACKWARD_RATE;
};

}  // namespace SINT
}  // namespace VYN
