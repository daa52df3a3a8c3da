/*
 * Implements a camera bank whose elements pair a shot with a test path: it creates elements, finds
 * one by its shot, narrows a list of matches and loads its settings from chunks or images.
 * FilterMatches works on indices that an earlier collecting pass left in the base bank's match
 * list, and on the crossings that pass recorded in each test path. It changes both, so filtering
 * again with other arguments needs a new collecting pass first.
 */
#include "GameLayer/Sources/CameraBank/ShotBank.h"

#include <algorithm>
#include <cmath>

#include "GameLayer/Sources/CameraBank/CamBankRecords.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

void InitShotBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_shotBankDescriptor(VYN_STRING(""), SHOT_BANK::CLASS_ID, nullptr,
                                                             static_cast<int32_t>(sizeof(SHOT_BANK)),
                                                             &InitShotBankClass, VYN_STRING(""),
                                                             CAM_BANK_ABC::GetClassDescriptor());

void InitShotBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SHOT_BANK, &s_shotBankDescriptor>(descriptor);
  // ReadChunk serves all four versions. A fifth would need a case both there and in
  // ShotBankChunkSize, because their default branches would treat it as version 4.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<SHOT_BANK>(descriptor, "SBC_CHK",
                                                       std::integer_sequence<int32_t, 1, 2, 3, 4>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_shotBankImage(KCORE::IMAGE_FAMILY_CLASS, SHOT_BANK::CLASS_ID,
                                                     SHOT_BANK::IMAGE_SIZE, "SHOT_BANK", &SHOT_BANK::BuildImageLayout);

// The bytes "SBC_CHK" holds in each version (floats, then the bool).
int32_t ShotBankChunkSize(int32_t version) {
  // The sizes are 9, 25, 13 and 21 bytes, so a later version is not always longer. ReadChunk works
  // the float count back out of them, so each must stay four times the floats plus one.
  switch (version) {
    case 1: return 2 * 4 + 1;
    case 2: return 6 * 4 + 1;
    case 3: return 3 * 4 + 1;
    default: return 5 * 4 + 1;
  }
}

// True when the test path runs across the direction at parameter t: its
// horizontal heading there makes a cross product with the direction of
// squared length 0.25 at least.
bool RunsAcross(CSSHOT& path, float t, const VECTOR& direction) {
  // Near the ends of the path the step becomes one-sided: t = 0.02 compares the positions at 0 and
  // 0.07.
  const VECTOR before = path.EvaluatePosition(std::clamp(t - SHOT_BANK::HEADING_STEP, 0.0f, 1.0f));
  const VECTOR after = path.EvaluatePosition(std::clamp(t + SHOT_BANK::HEADING_STEP, 0.0f, 1.0f));
  VECTOR heading = after - before;
  heading.y = 0.0f;
  // A path that stands still or runs straight up has almost no horizontal heading. Normalising it
  // would divide by nearly zero; left as it is, its cross product stays tiny for a unit direction
  // and the crossing is dropped.
  if (heading.GetLength() >= 0.000001f) heading.Normalize(1.0f);
  VECTOR cross;
  cross.Cross(direction, heading);
  // For a unit horizontal direction this is the squared sine of the angle: 45 degrees gives 0.5
  // and passes, 20 degrees gives about 0.12 and fails. The direction is not normalised here, so a
  // longer one lets smaller angles through.
  return cross.GetSquareLength() >= SHOT_BANK::MIN_CROSS_SQUARED;
}

}  // namespace

SHOT_BANK::SHOT_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_BANK_ABC(descriptor, handle) {}

SHOT_BANK::~SHOT_BANK() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SHOT_BANK::GetClassDescriptor() { return &s_shotBankDescriptor; }

SHOT_BANK* SHOT_BANK::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SHOT_BANK>(reference.GetCommunicator(0));
}

void SHOT_BANK::CreateElement(COM_INSTANCE& element) {
  COM_HANDLE* handle = SHOT_BANK_ELM::GetClassDescriptor()->CreateInstance();
  // When no instance can be made, the caller's reference is reset to null instead of keeping its
  // earlier object.
  element = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

bool SHOT_BANK::Contains(const COM_INSTANCE& shot) {
  if (shot.IsNull()) return false;
  const int32_t count = GetElementCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* element = KCOM::OfClass<SHOT_BANK_ELM>(GetElement(i));
    if (element == nullptr) continue;
    const COM_INSTANCE* own = element->GetShotRef();
    // Handles are compared, so a separate copy of the same shot does not count as contained.
    if (!own->IsNull() && own->GetHandle() == shot.GetHandle()) return true;
  }
  return false;
}

SHOT_BANK_ELM* SHOT_BANK::GetShotMatch(int32_t index) { return KCOM::OfClass<SHOT_BANK_ELM>(GetMatch(index)); }

bool SHOT_BANK::FilterMatches(const PLANE& plane, const VECTOR& direction, bool wantedSide) {
  std::vector<int32_t>& matches = Matches();
  // Runs backwards so that erasing an entry does not shift those still to be visited. The test
  // comes before the decrement takes effect in the body, so the unsigned index ends at 0 without
  // wrapping into the loop.
  for (size_t m = matches.size(); m-- > 0;) {
    auto* element = KCOM::OfClass<SHOT_BANK_ELM>(GetElement(matches[m]));
    CSSHOT* path = element != nullptr ? element->GetCsShot() : nullptr;
    bool kept = false;
    if (path != nullptr) {
      for (int32_t j = path->GetPlaneCrossingCount(); j-- > 0;) {
        const CSSHOT_CROSSING* crossing = path->GetPlaneCrossingRecord(j);
        // The side test comes first, which spares evaluating the path for crossings already ruled
        // out. The record is not used again after its removal.
        if (plane.IsInFront(crossing->point) != wantedSide || !RunsAcross(*path, crossing->parameter, direction)) {
          path->RemovePlaneCrossing(j);
          continue;
        }
        // One crossing is enough to keep the match, but the loop goes on so that unsuitable
        // crossings are removed too.
        kept = true;
      }
    }
    // The order of the remaining matches is kept: {4, 7, 9} becomes {4, 9} when element 7 fails.
    if (!kept) matches.erase(matches.begin() + static_cast<std::ptrdiff_t>(m));
  }
  return !matches.empty();
}

void SHOT_BANK::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  if (BankChunkBytesLeft(stream) < ShotBankChunkSize(version)) {
    LogWarning("SHOT_BANK %d : \"SBC_CHK\" version %d is cut short (%d bytes); it is not applied", LogId(), version,
               BankChunkBytesLeft(stream));
    return;
  }
  float f[6] = {};
  // For version 2 this is (25 - 1) / 4 = 6, which fills the array exactly; a version with more
  // floats needs a larger array.
  const int32_t floats = (ShotBankChunkSize(version) - 1) / 4;
  for (int32_t i = 0; i < floats; ++i) stream.GetFloat(f[i]);
  // Must follow the loop: the bool lies behind all the floats, including those no case uses.
  const bool forceChanged = ReadBankChunkBool(stream);
  switch (version) {
    case 1:
      SetBaseBlendFactor(f[0]);
      m_shotHoldTime = f[1];
      break;
    case 2:
      SetBaseBlendFactor(f[0]);
      m_shotHoldTime = f[1];
      m_shotNearDistance = f[1];
      m_shotFarDistance = f[2];
      SetMinDistance(f[3]);
      SetMaxDistance(f[4]);
      break;
    // The single stored distance sets both limits: floats 3000, 150, 7 give a hold time of 3000
    // and near and far distances of 150, while 7 is dropped.
    case 3:
      m_shotHoldTime = f[0];
      m_shotNearDistance = f[1];
      m_shotFarDistance = f[1];
      break;
    default:
      m_shotHoldTime = f[0];
      m_shotNearDistance = f[1];
      m_shotFarDistance = f[1];
      m_shotBlendFactorA = f[2];
      m_shotBlendFactorB = f[3];
      break;
  }
  m_forceChanged = forceChanged;
}

void SHOT_BANK::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SHOT_BANK>;
  // The base bank describes the first 136 bytes. Five floats follow from there, 136 + 5 * 4 = 156,
  // where the bool sits.
  CAM_BANK_ABC::BuildImageLayout(layout);
  layout.AddField(FIELDS::Value<&SHOT_BANK::m_shotNearDistance>(NEAR_DISTANCE_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT_BANK::m_shotFarDistance>(FAR_DISTANCE_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT_BANK::m_shotHoldTime>(HOLD_TIME_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT_BANK::m_shotBlendFactorA>(BLEND_FACTOR_A_OFFSET));
  layout.AddField(FIELDS::Value<&SHOT_BANK::m_shotBlendFactorB>(BLEND_FACTOR_B_OFFSET));
  layout.AddField(FIELDS::Bool<&SHOT_BANK::m_forceChanged>(FORCE_CHANGED_OFFSET));
}

}  // namespace VYN::SINT
