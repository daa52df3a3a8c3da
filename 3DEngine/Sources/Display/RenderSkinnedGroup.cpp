/*
 * Turns a skin binding's setup into one render group, which the constructor configures completely.
 * The later calls only clear its lights or prepared mark, swap shaders or hand the group out. The
 * light records are kept as plain pointers, so the vectors they point to must outlive any use of
 * them.
 */
#include "3DEngine/Sources/Display/RenderSkinnedGroup.h"

#include <algorithm>

#include "KernelCore/Sources/Math/ParticleExchanger.h"

namespace VYN::M3D {

RENDER_SKINNED_GROUP::RENDER_SKINNED_GROUP(const SKINNED_GROUP_SETUP& setup) {
  const int32_t count = int32_t(setup.geometries.size());
  // Init comes first because it gives the group its elements; the shader and flag calls below
  // address them by index.
  m_group.Init(count, setup.geometries.data());
  m_group.AllocateMatrices(int32_t(setup.matrixSources.size()));
  m_group.SetSkinClusters(setup.matrixSources);
  m_group.SetTwoSided(setup.doubleSided);
  m_group.SetShaderOption(setup.staticLitOption);
  m_lightRecords[0] = setup.dynamicLights;
  m_lightRecords[1] = setup.staticLights;
  // Stops at the shorter of the two lists, so geometries without a setup element keep the state
  // Init gave them.
  for (int32_t i = 0; i < count && i < int32_t(setup.elements.size()); ++i) {
    const SKINNED_GROUP_ELEMENT& element = setup.elements[size_t(i)];
    m_group.SetElementShader(element.shader, i);
    KCORE::SKINNED_GROUP_REF::ELEMENT_FLAGS& flags = *m_group.GetElementFlags(i);
    flags.lightSetA = element.dynamicLit ? 1 : 0;
    flags.lightSetB = element.staticLit ? 1 : 0;
    flags.transparent = element.blended ? 1 : 0;
    if (element.alphaTest) {
      flags.alphaTest = 1;
      flags.alphaRef = element.alphaReference;
      flags.alphaFunc = element.alphaComparison;
    }
  }
  if (setup.blendWeightCount > 0) {
    m_group.AllocateWeights(setup.blendWeightCount);
    m_group.SetBlendShapeData(setup.blendData);
  }
  if (const KCORE::PARTICLE_EXCHANGER* exchanger = setup.exchanger) {
    // Geometry i takes the exchanger's group i; the others exchange nothing.
    m_exchange.assign(size_t(std::max(count, 0)), KCORE::SKINNED_VERTEX_EXCHANGE{});
    // With three geometries and an exchanger of two groups, records 0 and 1 are filled and record
    // 2 stays zeroed, with a count of 0.
    for (int32_t i = 0; i < count && i < exchanger->GetGroupCount(); ++i) {
      KCORE::SKINNED_VERTEX_EXCHANGE& e = m_exchange[size_t(i)];
      e.count = exchanger->GetEntryCount(i);
      e.vertices = exchanger->GetFirstValues(i);
      e.positions = const_cast<VECTOR**>(exchanger->GetPositionRefs(i));
      e.normals = const_cast<VECTOR**>(exchanger->GetSecondVectorRefs(i));
      e.weights = const_cast<float**>(exchanger->GetValueRefs(i));
    }
    // The group receives a pointer into m_exchange, so that vector must not be resized afterwards.
    if (!m_exchange.empty()) m_group.SetVertexExchange(m_exchange.data());
  }
}

// Empties the group's own light lists; the records returned by GetLightRecords are untouched.
void RENDER_SKINNED_GROUP::ClearLights() {
  m_group.GetLightsA().clear();
  m_group.GetLightsB().clear();
}

void RENDER_SKINNED_GROUP::ReplaceShader(const KCORE::SHADER_ABC* old, KCORE::SHADER_ABC* replacement) {
  m_group.ReplaceShader(const_cast<KCORE::SHADER_ABC*>(old), replacement);
}

// The group is allocated with new, and releasing it falls to whoever receives it.
SKINNED_GROUP* RENDER_SKINNED_GROUP::Make(const SKINNED_GROUP_SETUP& setup) { return new RENDER_SKINNED_GROUP(setup); }

}  // namespace VYN::M3D
