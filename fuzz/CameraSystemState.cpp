// Fuzzes what a zone camera system reads from a save (a user file): its
// saved placement, on a fresh system driving a fresh script camera placed
// at a known matrix. Whatever the bytes, nothing is read outside them and
// the camera's matrix stays finite; a refused record (cut short, a mode
// outside the four, a value not finite or beyond range, a rotation of no
// length) leaves the camera and the system's cut as they were; a taken one
// clears the cut, and the system writes it back whole and reads that again
// to the same camera.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "FuzzClasses.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace {

using namespace VYN;
using SINT::SCRIPT_CAMERA;
using SINT::ZONE_SYSTEM;

// The zone system's whole record: the placement and its roll and framing.
constexpr size_t kRecordBytes = ZONE_SYSTEM::PLACEMENT_BYTES + 5 * 4;

bool FiniteMatrix(const MATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

bool SameMatrix(const MATRIX& a, const MATRIX& b, float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance * (1.0f + std::fabs(b.m[r][c])))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size > (1u << 10)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  COM_INSTANCE systemReference;
  if (!systemReference.CreateNewFromDescriptor(ZONE_SYSTEM::GetClassDescriptor(), VYN_STRING("")))
    __builtin_trap();
  ZONE_SYSTEM* system = ZONE_SYSTEM::From(systemReference);
  COM_INSTANCE cameraReference = SCRIPT_CAMERA::Create();
  SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(cameraReference);
  if (system == nullptr || camera == nullptr || camera->GetNode() == nullptr) __builtin_trap();
  system->SetCamera(cameraReference);
  MATRIX place = MATRIX::IDENTITY;
  place.SetTranslation(VECTOR(1.0f, 2.0f, 3.0f));
  M3D::NODE* node = camera->GetNode();
  node->SetGlobalMatrix(place);
  if (!system->IsChanged()) __builtin_trap();

  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  system->ReadState(stream);
  const MATRIX after = node->GetGlobalMatrix();
  if (!FiniteMatrix(after)) __builtin_trap();
  if (system->IsChanged()) {
    // Refused: nothing moved.
    if (!SameMatrix(after, place, 0.0f)) __builtin_trap();
  } else {
    if (bytes.size() < kRecordBytes) __builtin_trap();
    KCORE::MEM_STREAM out(128);
    out.SetWriteMode(true);
    system->WriteState(out);
    if (static_cast<size_t>(out.GetSize()) != kRecordBytes) __builtin_trap();
    node->SetGlobalMatrix(place);
    system->SetChanged(true);
    KCORE::MEM_STREAM back(out.GetBuffer(), out.GetSize());
    system->ReadState(back);
    if (system->IsChanged()) __builtin_trap();
    if (!SameMatrix(node->GetGlobalMatrix(), after, 1e-4f)) __builtin_trap();
  }
  system->SetCamera(COM_INSTANCE());
  return 0;
}
