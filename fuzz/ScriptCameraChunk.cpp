// Fuzzes what a script camera reads: "SPCM_CHK" version 1 on a fresh camera
// (the first byte picks whether the camera keeps its engine camera), and
// the camera's and the camera icon's stored images decoded through their
// registered layouts. Whatever the bytes, nothing is read outside them; a
// chunk is applied whole or not at all, so the projection stays finite with
// an aspect ratio and a near distance above 0 and a far distance beyond the
// near one; and the camera can still be placed, followed and turned.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::CAMERA_PROJECTION;
using SINT::SCRIPT_CAMERA;
using SINT::SCRIPT_CAMERA_ICO;

bool Sound(const CAMERA_PROJECTION& p) {
  return std::isfinite(p.focalAngle) && std::isfinite(p.aspectRatio) && std::isfinite(p.nearDistance) &&
         std::isfinite(p.farDistance) && p.aspectRatio > 0.0f && p.nearDistance > 0.0f &&
         p.farDistance > p.nearDistance;
}

void Exercise(SCRIPT_CAMERA& camera) {
  KCORE::AABB box;
  camera.GetZoneTestBox(box);
  camera.SetGlobalPositionXYZ(1.0f, 2.0f, 3.0f);
  camera.RotateZ(-0.25f);
  camera.LookAtCoordinates(0.0f, 0.0f, 0.0f);
  camera.UpdateAttachment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const uint8_t form = data[0] % 4;
  if (form >= 2) {
    {
      SCRIPT_CAMERA camera(SCRIPT_CAMERA::GetClassDescriptor(), nullptr);
      SCRIPT_CAMERA_ICO icon(SCRIPT_CAMERA_ICO::GetClassDescriptor(), nullptr);
      SCRIPT_CAMERA& object = form == 2 ? camera : icon;
      // The run-time nodes go first; packed ids of the image are never bound
      // here, and nothing they hold is released.
      camera.SetNodeReference(COM_INSTANCE());
      icon.SetNodeReference(COM_INSTANCE());
      SetComInstanceReleaseDisabled(true);
      VYN::FUZZ::DecodeStoredImage(object, form == 2 ? SCRIPT_CAMERA::CLASS_ID : SCRIPT_CAMERA_ICO::CLASS_ID, bytes);
      object.ReleaseHandles();
      object.SetNodeReference(COM_INSTANCE());
      object.SetTarget(COM_INSTANCE());
      SetComInstanceReleaseDisabled(false);
      if (SCRIPT_CAMERA_ICO::GetCameraIconCount() != 1) __builtin_trap();
    }
    if (SCRIPT_CAMERA_ICO::GetCameraIconCount() != 0) __builtin_trap();
    return 0;
  }
  {
    COM_INSTANCE reference = SCRIPT_CAMERA::Create();
    SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(reference);
    if (camera == nullptr) __builtin_trap();
    const bool withEngineCamera = form == 0;
    if (!withEngineCamera) camera->SetEntityHandle(COM_INSTANCE());
    CAMERA_PROJECTION before{};
    camera->GetProjection(before);
    const MATRIX placed = camera->GetNode()->GetGlobalMatrix();
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    SCRIPT_CAMERA::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(camera));
    CAMERA_PROJECTION after{};
    const bool has = camera->GetProjection(after);
    if (has != withEngineCamera) __builtin_trap();
    if (has && !Sound(after)) __builtin_trap();
    MATRIX decoded;
    CAMERA_PROJECTION wanted{};
    const char* reason = nullptr;
    const bool accepted = SCRIPT_CAMERA::DecodeChunk(bytes.data(), static_cast<uint32_t>(bytes.size()), decoded,
                                                     wanted, reason);
    if (accepted != (reason == nullptr)) __builtin_trap();
    if (has) {
      const CAMERA_PROJECTION& expected = accepted ? wanted : before;
      if (after.focalAngle != expected.focalAngle || after.aspectRatio != expected.aspectRatio ||
          after.nearDistance != expected.nearDistance || after.farDistance != expected.farDistance)
        __builtin_trap();
    }
    // Nothing applied without an engine camera or when refused.
    if ((!has || !accepted) && !camera->GetNode()->GetGlobalMatrix().IsEqual(placed)) __builtin_trap();
    Exercise(*camera);
  }
  return 0;
}
