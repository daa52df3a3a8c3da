// The skeleton's per-frame lights: gathering with the cap of counted lights,
// the cross-fade between light sets, the screen coverage and the shadow fade
// it drives, and the LOD distance.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/LightAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

// Lights are collected from the zone into parallel lists of nodes and records, which the display
// code lends to the meshes or copies into the groups. UpdateLighting runs the chain: the box
// first, then the gather that tests lights against it, then the screen coverage that gives the
// shadow strength handed to the node. A gather is done once until m_lightsGathered is cleared, so
// a second caller finds the lists ready. A transition takes a snapshot of the lists, and the
// gathers that follow blend it into the new lights until the fade time has run out.
VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Counted lights a skeleton takes before newcomers must replace one.
constexpr int32_t SKELETON_LIGHT_CAP = 4;
// A light taking part in shadow building.
constexpr uint32_t LIGHT_FLAG_SHADOW_BUILDING = 0x4;
// Display hands these bits to each item, which copies them into the node's flags at the same
// values, 0x80 and 0x2000.
constexpr uint32_t ITEM_FLAG_SHADOWS = 128;
constexpr uint32_t ITEM_FLAG_SHADOW_MARK = 0x2000;

LIGHT_ABC* SkeletonLightOf(NODE* node) {
  return node != nullptr ? KCOM::OfClass<LIGHT_ABC>(node->GetEntity()) : nullptr;
}

COLOR_FLOAT ScaledColour(const COLOR_FLOAT& c, float k) { return COLOR_FLOAT(c.a * k, c.r * k, c.g * k, c.b * k); }

COLOR_FLOAT BlendedColour(const COLOR_FLOAT& now, float k, const COLOR_FLOAT& before, float t) {
  return COLOR_FLOAT(now.a * k + before.a * t, now.r * k + before.r * t, now.g * k + before.g * t,
                     now.b * k + before.b * t);
}

// Every colour of the record times k, its packed shadow colour scaled by k.
void ScaleLightRecord(KCORE::LIGHT_SOURCE& record, float k) {
  record.SetAmbient(ScaledColour(record.GetAmbient(), k));
  record.SetDiffuse(ScaledColour(record.GetDiffuse(), k));
  record.SetSpecular(ScaledColour(record.GetSpecular(), k));
  record.SetPackedColor(COLOR::Scale(record.GetPackedColor(), k));
}

// The fade of one light set: the new records times k, then the previous
// lights whose node is still loaded, times t.
void CrossFadeLightSet(std::vector<COM_INSTANCE>& nodes, std::vector<KCORE::LIGHT_SOURCE>& records,
                       const std::vector<COM_INSTANCE>& previousNodes,
                       const std::vector<KCORE::LIGHT_SOURCE>& previousRecords, float k, float t) {
  // The records are copies, so scaling them leaves the lights themselves unchanged.
  for (KCORE::LIGHT_SOURCE& record : records) ScaleLightRecord(record, k);
  // Node i and record i belong together; taking the shorter length keeps the pairs matched.
  const size_t n = std::min(previousNodes.size(), previousRecords.size());
  for (size_t i = 0; i < n; ++i) {
    // A light can be unloaded while the fade runs; it then stops contributing from the next gather
    // on.
    const COM_HANDLE* handle = previousNodes[i].GetHandle();
    if (handle == nullptr || !handle->IsLoaded() || handle->GetInstance() == nullptr) continue;
    // Old lights join after the cap was applied, so a fading set can be longer than usual. A light
    // present in both sets appears twice, at k and at t, and since k + t is 1 an unchanged colour
    // adds up to its full value.
    nodes.push_back(previousNodes[i]);
    records.push_back(previousRecords[i]);
    ScaleLightRecord(records.back(), t);
  }
}

}  // namespace

void SKELETON::GatherLights(void* context) {
  NODE* node = context != nullptr ? static_cast<VYN::DISPLAY_PARAMETERS*>(context)->GetPointer<NODE>(0) : nullptr;
  NODE* zoneNode = node != nullptr ? node->FindZoneFatherNode() : nullptr;
  ZONE* zone = zoneNode != nullptr ? KCOM::OfClass<ZONE>(zoneNode->GetEntity()) : nullptr;
  KCORE::TIME* time = KCORE::TIME::Instance();
  GatherLights(node, zone, time != nullptr ? time->GetMainClock().GetDeltaMs() : 0.0f);
}

void SKELETON::GatherLights(NODE* node, ZONE* zone, float frameMs) {
  if (m_lightsGathered) return;
  m_dynamicLightNodes.clear();
  m_staticLightNodes.clear();
  m_shadowLightNodes.clear();
  m_dynamicLightRecords.clear();
  m_staticLightRecords.clear();
  // Raised before the zone is tested, so a call without a zone leaves the lists empty, still
  // counts as the gather and does not advance the fade.
  m_lightsGathered = true;
  if (zone == nullptr) return;
  const VECTOR& centre = m_box.GetCenter();
  const bool fading = m_lightFadeRemaining > 0.0f && m_lightFadeDuration > 0.0f;
  // t is the share of the previous lights and k that of the new ones. With 250 ms left of a 1000
  // ms fade, t is 0.25 and k is 0.75.
  const float t = fading ? m_lightFadeRemaining / m_lightFadeDuration : 0.0f;
  const float k = 1.0f - t;

  if (m_needsDynamicLights && m_dynamicLightSwitch) {
    m_dynamicAmbient = zone->GetDynamicAmbient();
    int32_t count = 0;
    for (NODE* lightNode : zone->GetContainer(ZONE::LIGHTS)) {
      LIGHT_ABC* light = SkeletonLightOf(lightNode);
      if (light == nullptr) continue;
      // Its reach test refills the list.
      if (!light->CastsDynamicShadow()) light->GetShadowReceivers().clear();
      if (!light->IsSwitchedOn()) continue;
      const bool buildsShadows = (light->GetFlags() & LIGHT_FLAG_SHADOW_BUILDING) != 0;
      if (!light->Reaches(node, m_box, lightNode->GetGlobalMatrix())) {
        // A directional light that builds shadows is kept for them even when its reach test fails,
        // though it does not light the skeleton.
        if (buildsShadows && KCOM::OfClass<DIRECTIONAL_LIGHT>(light) != nullptr)
          m_shadowLightNodes.emplace_back(lightNode);
        continue;
      }
      const KCORE::LIGHT_SOURCE& record = light->GetRecord();
      // Counted before the test below, so with the cap at 4 the first three lights that reach the
      // skeleton are appended, and a counted fourth has to replace one already taken.
      ++count;
      if (!record.IsCounted() || count < SKELETON_LIGHT_CAP) {
        m_dynamicLightNodes.emplace_back(lightNode);
        m_dynamicLightRecords.push_back(record);
      } else {
        // A newcomer that is not a point light gets the greatest strength, so it displaces
        // whichever replaceable light is weakest at the box centre.
        const float strength =
            record.GetType() == KCORE::LIGHT_SOURCE::POINT ? record.GetIntensityAt(centre) : FLT_MAX;
        // The list's size stands for no candidate found; the newcomer is then dropped.
        size_t weakest = m_dynamicLightRecords.size();
        float least = strength;
        for (size_t i = 0; i < m_dynamicLightRecords.size(); ++i) {
          const KCORE::LIGHT_SOURCE& taken = m_dynamicLightRecords[i];
          if (!taken.IsCounted() || taken.GetType() != KCORE::LIGHT_SOURCE::POINT ||
              (taken.GetPackedColor().value & 0x00FFFFFFu) != 0)
            continue;
          const float intensity = taken.GetIntensityAt(centre);
          // Only a strictly weaker light gives way. With taken intensities 0.8, 0.3 and 0.5, a
          // newcomer at 0.4 replaces the second, while one at 0.2 replaces none.
          if (intensity < least) {
            least = intensity;
            weakest = i;
          }
        }
        if (weakest < m_dynamicLightRecords.size()) {
          m_dynamicLightNodes[weakest] = COM_INSTANCE(lightNode);
          m_dynamicLightRecords[weakest] = record;
        }
        // The count goes back whether or not a place was taken, so the next counted light meets
        // the cap again.
        --count;
      }
      // This also holds for a light the cap has just dropped: it can still build shadows.
      if (buildsShadows) m_shadowLightNodes.emplace_back(lightNode);
    }
    if (fading) {
      m_dynamicAmbient = BlendedColour(m_dynamicAmbient, k, m_previousDynamicAmbient, t);
      CrossFadeLightSet(m_dynamicLightNodes, m_dynamicLightRecords, m_previousDynamicNodes, m_previousDynamicRecords,
                        k, t);
    }
  }

  if (m_needsStaticLights) {
    m_staticAmbient = zone->GetStaticAmbient();
    // The second list has no cap; every light that is on and reaches the box is taken.
    for (NODE* lightNode : zone->GetContainer(ZONE::SECOND_LIGHTS)) {
      LIGHT_ABC* light = SkeletonLightOf(lightNode);
      if (light == nullptr || !light->IsSwitchedOn() || !light->Reaches(node, m_box, lightNode->GetGlobalMatrix()))
        continue;
      m_staticLightNodes.emplace_back(lightNode);
      m_staticLightRecords.push_back(light->GetRecord());
    }
    if (fading) {
      m_staticAmbient = BlendedColour(m_staticAmbient, k, m_previousStaticAmbient, t);
      CrossFadeLightSet(m_staticLightNodes, m_staticLightRecords, m_previousStaticNodes, m_previousStaticRecords, k,
                        t);
    }
  }

  if (m_lightFadeRemaining > 0.0f) {
    // Run down after the blend, so the first gather of a fade still has t at 1 and shows only the
    // previous lights.
    m_lightFadeRemaining -= frameMs;
    if (m_lightFadeRemaining <= 0.0f) m_lightFadeRemaining = 0.0f;
  }
}

void SKELETON::StartLightingTransition(float ms) {
  // A fade of no length would never run down (and a negative one would
  // block every later transition).
  if (m_lightFadeRemaining != 0.0f || !(ms > 0.0f)) return;
  m_lightFadeRemaining = ms;
  m_lightFadeDuration = ms;
  auto loaded = [](const std::vector<COM_INSTANCE>& nodes, const std::vector<KCORE::LIGHT_SOURCE>* records,
                   std::vector<COM_INSTANCE>& nodesOut, std::vector<KCORE::LIGHT_SOURCE>* recordsOut) {
    nodesOut.clear();
    if (recordsOut != nullptr) recordsOut->clear();
    // Nodes already unloaded are left out together with their records, which keeps the two
    // snapshots in step.
    for (size_t i = 0; i < nodes.size(); ++i) {
      const COM_HANDLE* handle = nodes[i].GetHandle();
      if (handle == nullptr || !handle->IsLoaded()) continue;
      nodesOut.push_back(nodes[i]);
      if (recordsOut != nullptr && records != nullptr && i < records->size()) recordsOut->push_back((*records)[i]);
    }
  };
  loaded(m_dynamicLightNodes, &m_dynamicLightRecords, m_previousDynamicNodes, &m_previousDynamicRecords);
  loaded(m_staticLightNodes, &m_staticLightRecords, m_previousStaticNodes, &m_previousStaticRecords);
  loaded(m_shadowLightNodes, nullptr, m_previousShadowNodes, nullptr);
  m_previousDynamicAmbient = m_dynamicAmbient;
  m_previousStaticAmbient = m_staticAmbient;
}

float SKELETON::ShadowStrengthForCoverage(float coverage, float threshold) {
  // At or below the threshold the strength is full; above it, it climbs as a square over 5 points
  // of coverage. With a threshold of 10, a coverage of 12.5 gives 0.5 squared, or 0.25, and 15 or
  // more gives 1.
  if (!(coverage > threshold)) return 1.0f;
  const float d = std::min(coverage - threshold, 5.0f) / 5.0f;
  return d * d;
}

float SKELETON::UpdateShadowFade(float coverage) {
  if (!m_fadeShadowsByCoverage) {
    // Full coverage is stored when the fade is off, so no earlier measurement lingers in the
    // field.
    m_screenCoverage = 100.0f;
    return 1.0f;
  }
  m_screenCoverage = coverage;
  return ShadowStrengthForCoverage(coverage, m_coverageThreshold);
}

float SKELETON::ScreenCoverage(const KCORE::AABB& box, const MATRIX& viewProjection) {
  VECTOR corners[8];
  box.GetCorners(corners);
  // The extents start outside the clamped range of -1 to 1, so the first corner in front sets all
  // four.
  float minX = 2.0f, maxX = -2.0f, minY = 2.0f, maxY = -2.0f;
  bool seen = false;
  for (const VECTOR& corner : corners) {
    const float in[4] = {corner.x, corner.y, corner.z, 1.0f};
    float out[4];
    viewProjection.Transform4(in, out);
    // The camera looks down its -z: in front of it the projection's w (the
    // view z) is negative.
    if (!(out[3] < 0.0f)) continue;
    // Clamping counts only the part on screen: a box wholly to one side collapses to zero width
    // and covers nothing.
    const float x = std::clamp(out[0] / out[3], -1.0f, 1.0f);
    const float y = std::clamp(out[1] / out[3], -1.0f, 1.0f);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    seen = true;
  }
  // Without a corner in front the untouched extents would read as the
  // whole screen four times over.
  if (!seen) return 0.0f;
  // The full screen spans 2 by 2, so a quarter of the area times 100 is a percentage. An x range
  // of -0.5 to 0.5 over the full height gives 1 * 2 * 25 = 50.
  return std::fabs(maxX - minX) * std::fabs(maxY - minY) * 100.0f * 0.25f;
}

float SKELETON::ComputeScreenCoverage(NODE* node) const {
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer();
  NODE* cameraNode = manager != nullptr ? manager->GetCurrentCameraNode() : nullptr;
  const CAMERA* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  if (cameraNode == nullptr || camera == nullptr) return 0.0f;
  KCORE::AABB box;
  ComputeBoundingBox(box, node);
  MATRIX view;
  view.SetInverseAffine(cameraNode->GetGlobalMatrix());
  MATRIX projection;
  projection.SetPerspective(camera->GetFocalAngle(), camera->GetNearDistance(), camera->GetFarDistance(),
                            camera->GetAspectRatio());
  // The product is left in view: points go through the camera's inverse first, then through the
  // projection.
  view.Mul(projection);
  return ScreenCoverage(box, view);
}

void SKELETON::UpdateLighting(void* context) {
  if (GetSkinObject() == nullptr) return;
  auto* parameters = static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  NODE* node = parameters != nullptr ? parameters->GetPointer<NODE>(0) : nullptr;
  // The box must be current before the gather, whose reach tests and intensities are taken against
  // it.
  UpdateBoundingVolume(node);
  GatherLights(context);
  const float strength = UpdateShadowFade(m_fadeShadowsByCoverage ? ComputeScreenCoverage(node) : 100.0f);
  if (node == nullptr || parameters == nullptr) return;
  std::vector<NODE*> shadowLights;
  shadowLights.reserve(m_shadowLightNodes.size());
  for (const COM_INSTANCE& light : m_shadowLightNodes)
    if (NODE* lightNode = NODE::From(light)) shadowLights.push_back(lightNode);
  node->ComputeEntityLighting(m_box, shadowLights, parameters->GetFrustum(), 1, strength);
}

uint32_t SKELETON::GetItemDrawFlags() const {
  if (!m_shadowsEnabled) return 0;
  if (m_fadeShadowsByCoverage && m_coverageThreshold > m_screenCoverage) return 0;
  // With both bits the result is 0x2080. The mark is never sent without the shadow bit.
  return ITEM_FLAG_SHADOWS | (m_shadowMark ? ITEM_FLAG_SHADOW_MARK : 0u);
}

float SKELETON::GetLodDistance(NODE* node) {
  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer();
  NODE* cameraNode = manager != nullptr ? manager->GetCurrentCameraNode() : nullptr;
  if (node == nullptr || cameraNode == nullptr) return 0.0f;
  const VECTOR eye = cameraNode->GetGlobalPosition();
  VECTOR target = node->GetGlobalPosition();
  // The distance is measured to a point 100 units above the node's origin.
  target.y += 100.0f;
  const float dx = target.x - eye.x;
  const float dy = target.y - eye.y;
  const float dz = target.z - eye.z;
  const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  const CAMERA* camera = manager->GetCurrentCamera();
  const float phi = camera != nullptr ? camera->GetFocalAngle() : 1.0471975f;
  // k is 0 at an angle of 1.0471975 and leaves the distance as it is. An angle of about 0.5236
  // gives k = 1 and divides it by 2.75; about 1.5708 gives k = -1 and multiplies it by 2.4. A
  // narrower view thus makes the skeleton count as nearer.
  const float k = (1.0471975f - phi) / 0.52359873f;
  return k >= 0.0f ? distance / (1.75f * k + 1.0f) : distance * (1.0f - 1.4f * k);
}

}  // namespace VYN::M3D
