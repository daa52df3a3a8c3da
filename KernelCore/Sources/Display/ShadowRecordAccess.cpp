/*
 * Gives the lighting code its default way to shadow records: requests are forwarded to whichever
 * render pipeline is current, and a SHADOW_LIGHT_SETUP is written into a record through its
 * setters. Get hands out the installed access if there is one, otherwise a static object built on
 * first use, so its result is not null. Fill, SetFrustum and SetReceiver share a record's two
 * spare bytes, and IsFrustumSet reads the first back.
 */
#include "KernelCore/Sources/Display/ShadowRecordAccess.h"

#include "KernelCore/Sources/Display/RenderPipelineAbc.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("KernelCore");

namespace VYN::KCORE {

namespace {

// The render pipeline's pools: shadow maps by the light's key, projected
// lights from the unkeyed pool. The record's first spare byte is the
// frustum-set byte, its second the receiver byte; a light that only
// projects makes the map additive.
class PIPELINE_SHADOW_RECORDS final : public SHADOW_RECORD_ACCESS {
 public:
  SHADOW_MAP_REF* GetShadowMapRecord(const COM_INSTANCE& light) override {
    RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent();
    return pipeline != nullptr ? pipeline->GetKeyedShadowMapReference(&light, false) : nullptr;
  }
  SHADOW_MAP_REF* GetProjectedLightRecord(const COM_INSTANCE& light) override {
    RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent();
    return pipeline != nullptr ? pipeline->GetUnkeyedShadowMapReference(&light, true) : nullptr;
  }
  void Fill(SHADOW_MAP_REF* record, const SHADOW_LIGHT_SETUP& setup) override {
    if (record == nullptr) return;
    record->SetLightView(setup.view);
    record->SetLightPosition(setup.position);
    record->SetShadowTarget(setup.secondPosition);
    record->SetCasterColor(setup.colour);
    record->SetProjection(setup.fieldOfView, setup.nearDistance, setup.farDistance, setup.fourth);
    record->SetReceiverIntensity(setup.intensity);
    record->SetSelfShadowIntensity(setup.secondValue);
    record->SetAdditive(setup.lightKind != 0);
    // Only a projected light rewrites the spare bytes. A setup whose frustumSet is 0 clears the
    // mark, so IsFrustumSet reports false until SetFrustum stores a frustum again.
    if (setup.shadowMap) {
      record->SetProjectionTexture(setup.projectionTexture);
    } else {
      record->SetSpare(0, setup.frustumSet);
      record->SetSpare(1, setup.receiver);
    }
  }
  bool IsFrustumSet(SHADOW_MAP_REF* record) override { return record != nullptr && record->GetSpare(0) != 0; }
  void SetFrustum(SHADOW_MAP_REF* record, const FRUSTRUM& frustum) override {
    if (record == nullptr) return;
    record->GetFrustum().Assign(frustum);
    record->SetSpare(0, 1);
  }
  void SetReceiver(SHADOW_MAP_REF* record, bool on) override {
    if (record != nullptr) record->SetSpare(1, on ? 1 : 0);
  }
};

SHADOW_RECORD_ACCESS* s_shadowRecordAccess = nullptr;

}  // namespace

SHADOW_RECORD_ACCESS* SHADOW_RECORD_ACCESS::Get() {
  static PIPELINE_SHADOW_RECORDS s_pipelineRecords;
  return s_shadowRecordAccess != nullptr ? s_shadowRecordAccess : &s_pipelineRecords;
}

// The pointer is kept without taking ownership, so an installed object has to outlive its use and
// be replaced, or reset with null, before it is destroyed.
void SHADOW_RECORD_ACCESS::Install(SHADOW_RECORD_ACCESS* access) { s_shadowRecordAccess = access; }

}  // namespace VYN::KCORE
