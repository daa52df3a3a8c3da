/*
 * Groups several animation handles behind one handle, so that a caller can load, unload, measure
 * or configure them together. Whole-group calls walk m_components in order, resolve each reference
 * through CombinedHandle and pass over those that resolve to nothing. A walk holds m_walking while
 * it runs, which stops combinations that contain each other from recursing without end. Per-index
 * calls go through Component instead, which checks the index and then forwards to a single handle.
 * Components decoded from a stored image hold packed ids until InstanciateReferences turns them
 * into references.
 */
#include "GameLayer/Sources/Motion/AnimComb.h"

#include <algorithm>

#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor takes this function's address, while the function's body
// in turn names the descriptor.
void InitAnimCombClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_animCombDescriptor(VYN_STRING(""), ANIM_COMB::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(ANIM_COMB)), &InitAnimCombClass,
                                                   VYN_STRING(""), ANIM_ABC::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_animCombImage(KCORE::IMAGE_FAMILY_CLASS, ANIM_COMB::CLASS_ID,
                                                     ANIM_COMB::IMAGE_SIZE, "ANIM_COMB",
                                                     &ANIM_COMB::BuildImageLayout);

void InitAnimCombClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<ANIM_COMB, &s_animCombDescriptor>(descriptor);
  // The sequence lists the version numbers themselves, here the single version 1. It is not a
  // count: make_integer_sequence with 1 would give version 0.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<ANIM_COMB>(descriptor, "ACOMB_CHK", std::integer_sequence<int32_t, 1>());
}

// Gives null for a null reference, for a handle address that fails the check and for an object
// that is not an ANIM_ABC. The address is tested before GetCommunicator is called on the
// reference, so callers need only one null test.
ANIM_ABC* CombinedHandle(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<ANIM_ABC>(reference.GetCommunicator(0));
}

// Marks a combination as being walked, so that one that holds itself,
// directly or through another combination, is walked once.
class COMB_WALK {
 public:
  // m_entered takes the flag's old value, because members are initialised before the body sets the
  // flag. The outer walk finds false and enters; a nested walk of the same combination finds true
  // and does not.
  explicit COMB_WALK(bool& busy) : m_busy(busy), m_entered(!busy) { busy = true; }
  ~COMB_WALK() {
    // Only the walk that set the flag clears it. If a nested one did, the outer walk would go on
    // unguarded and the next meeting could recurse.
    if (m_entered) m_busy = false;
  }
  bool Entered() const { return m_entered; }

 private:
  bool& m_busy;
  bool m_entered;
};

}  // namespace

ANIM_COMB::ANIM_COMB(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ANIM_ABC(descriptor, handle) {}

// m_walking is not copied and starts at false, so a copy taken during a walk is not left marked as
// busy.
ANIM_COMB::ANIM_COMB(const ANIM_COMB& other) : ANIM_ABC(other), m_components(other.m_components) {}

ANIM_COMB& ANIM_COMB::operator=(const ANIM_COMB& other) {
  if (&other == this) return *this;
  CopyFrom(other);
  m_components = other.m_components;
  return *this;
}

ANIM_COMB::~ANIM_COMB() { m_components.clear(); }

KCOM::COMMUNICATOR_DESCRIPTOR* ANIM_COMB::GetClassDescriptor() { return &s_animCombDescriptor; }

void ANIM_COMB::InstanciateReferences(int32_t value) {
  ANIM_ABC::InstanciateReferences(value);
  for (COM_INSTANCE& component : m_components) component.InstanciateFromPackedID();
}

void ANIM_COMB::ReleaseReferences() {
  m_components.clear();
  ReleaseHandles();
}

// Hands back the caller's own reference, emptied, so a player left in it from an earlier start
// cannot be taken for a new one.
COM_INSTANCE& ANIM_COMB::Start(COM_INSTANCE& player) {
  player.Clear();
  return player;
}

// Components of 40, 25 and 60 frames give 60. An empty combination gives 0, and so does one met
// again during its own walk, which cannot change the maximum.
int32_t ANIM_COMB::GetFrameCount() {
  int32_t largest = 0;
  const COMB_WALK walk(m_walking);
  if (!walk.Entered()) return largest;
  for (const COM_INSTANCE& component : m_components)
    if (ANIM_ABC* anim = CombinedHandle(component); anim != nullptr)
      largest = std::max(largest, anim->GetFrameCount());
  return largest;
}

// A component listed twice is loaded twice: the flag stops only nested walks, not repeated ones
// that follow each other.
void ANIM_COMB::LoadData(int32_t mode) {
  const COMB_WALK walk(m_walking);
  if (!walk.Entered()) return;
  for (const COM_INSTANCE& component : m_components)
    if (ANIM_ABC* anim = CombinedHandle(component); anim != nullptr) anim->LoadData(mode);
}

void ANIM_COMB::UnloadData() {
  const COMB_WALK walk(m_walking);
  if (!walk.Entered()) return;
  for (const COM_INSTANCE& component : m_components)
    if (ANIM_ABC* anim = CombinedHandle(component); anim != nullptr) anim->UnloadData();
}

bool ANIM_COMB::IsDataLoaded() {
  const COMB_WALK walk(m_walking);
  // True is the neutral answer here. With false, a combination that holds itself would never count
  // as loaded.
  if (!walk.Entered()) return true;
  for (const COM_INSTANCE& component : m_components) {
    ANIM_ABC* anim = CombinedHandle(component);
    // The early return still clears m_walking, through the destructor of walk. Components that
    // resolve to nothing do not hold the answer back, and an empty combination counts as loaded.
    if (anim != nullptr && !anim->IsDataLoaded()) return false;
  }
  return true;
}

// Components of 500 and 1200 ms give 1700. A combination met again adds 0, so its time is not
// counted twice within one nested walk.
float ANIM_COMB::GetPlayTimeMs() {
  float total = 0.0f;
  const COMB_WALK walk(m_walking);
  if (!walk.Entered()) return total;
  for (const COM_INSTANCE& component : m_components)
    if (ANIM_ABC* anim = CombinedHandle(component); anim != nullptr) total += anim->GetPlayTimeMs();
  return total;
}

// The operation name serves only the log. The warning covers the index alone; a component that
// resolves to no handle gives null without a message.
ANIM_ABC* ANIM_COMB::Component(int32_t i, const char* operation) {
  if (i < 0 || i >= GetComponentCount()) {
    LogWarning("ANIM_COMB %d : %s of component %d, out of its %d components; nothing is done", LogId(), operation, i,
               GetComponentCount());
    return nullptr;
  }
  return CombinedHandle(m_components[static_cast<size_t>(i)]);
}

// This setter and the ones after it return whether a handle was reached, not whether its value
// changed.
bool ANIM_COMB::SetComponentFlagA(int32_t i, bool on) {
  ANIM_ABC* anim = Component(i, "SetFlagA");
  if (anim != nullptr) anim->SetFlagA(on);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentFlagB(int32_t i, bool on) {
  ANIM_ABC* anim = Component(i, "SetFlagB");
  if (anim != nullptr) anim->SetFlagB(on);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentFlagC(int32_t i, bool on) {
  ANIM_ABC* anim = Component(i, "SetFlagC");
  if (anim != nullptr) anim->SetFlagC(on);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentFlagD(int32_t i, bool on) {
  ANIM_ABC* anim = Component(i, "SetFlagD");
  if (anim != nullptr) anim->SetFlagD(on);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentHoldFlag(int32_t i, bool on) {
  ANIM_ABC* anim = Component(i, "SetHoldFlag");
  if (anim != nullptr) anim->SetHoldFlag(on);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentRepeatCount(int32_t i, int32_t count) {
  ANIM_ABC* anim = Component(i, "SetRepeatCount");
  if (anim != nullptr) anim->SetRepeatCount(count);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentSpeed(int32_t i, float speed) {
  ANIM_ABC* anim = Component(i, "SetSpeed");
  if (anim != nullptr) anim->SetSpeed(speed);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentStartFrame(int32_t i, float frame) {
  ANIM_ABC* anim = Component(i, "SetStartFrame");
  if (anim != nullptr) anim->SetStartFrame(frame);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentEndFrame(int32_t i, float frame) {
  ANIM_ABC* anim = Component(i, "SetEndFrame");
  if (anim != nullptr) anim->SetEndFrame(frame);
  return anim != nullptr;
}
bool ANIM_COMB::SetComponentFactors(int32_t i, const VECTOR& factors) {
  ANIM_ABC* anim = Component(i, "SetFactors");
  if (anim != nullptr) anim->SetFactors(factors.x, factors.y, factors.z);
  return anim != nullptr;
}

// False means either that the flag is off or that no handle was reached. A caller that must tell
// them apart has to check the component first.
bool ANIM_COMB::GetComponentFlagA(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetFlagA");
  return anim != nullptr && anim->GetFlagA();
}
bool ANIM_COMB::GetComponentFlagB(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetFlagB");
  return anim != nullptr && anim->GetFlagB();
}
bool ANIM_COMB::GetComponentFlagC(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetFlagC");
  return anim != nullptr && anim->GetFlagC();
}
bool ANIM_COMB::GetComponentFlagD(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetFlagD");
  return anim != nullptr && anim->GetFlagD();
}
bool ANIM_COMB::GetComponentHoldFlag(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetHoldFlag");
  return anim != nullptr && anim->GetHoldFlag();
}
// The numeric getters answer 0 when no handle is reached, which a real setting may also hold.
int32_t ANIM_COMB::GetComponentRepeatCount(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetRepeatCount");
  return anim != nullptr ? anim->GetRepeatCount() : 0;
}
float ANIM_COMB::GetComponentSpeed(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetSpeed");
  return anim != nullptr ? anim->GetSpeed() : 0.0f;
}
float ANIM_COMB::GetComponentStartFrame(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetStartFrame");
  return anim != nullptr ? anim->GetStartFrame() : 0.0f;
}
float ANIM_COMB::GetComponentEndFrame(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetEndFrame");
  return anim != nullptr ? anim->GetEndFrame() : 0.0f;
}
VECTOR ANIM_COMB::GetComponentFactors(int32_t i) {
  const ANIM_ABC* anim = Component(i, "GetFactors");
  return anim != nullptr ? anim->GetFactors() : VECTOR(0.0f, 0.0f, 0.0f);
}

void ANIM_COMB::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<ANIM_COMB>;
  // The base fields go in first and the vector follows at offset 96. m_walking is left out because
  // it has meaning only while a walk runs.
  ANIM_ABC::BuildImageLayout(layout);
  layout.AddField(
      FIELDS::Vector<&ANIM_COMB::m_components, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(COMPONENTS_OFFSET));
}

}  // namespace VYN::SINT
