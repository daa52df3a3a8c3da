#include "3DEngine/Sources/SceneGraph/RayCaster/RayCaster.h"

#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

namespace VYN::M3D {

namespace {

void InitRayCasterClass(KCOM::CLASS_DESCRIPTOR* descriptor);

int32_t ConstructRayCaster(void* self, void*, void*) {
  new (self) RAY_CASTER();
  return 0;
}

int32_t DestructRayCaster(void* self, void*, void*) {
  static_cast<RAY_CASTER*>(self)->~RAY_CASTER();
  return 0;
}

template <int32_t N>
int32_t RayCasterMethod(void* self, void* result, void* arguments) {
  auto* caster = static_cast<RAY_CASTER*>(self);
  if (caster == nullptr) return 0;
  KSERV::ARGUMENT_READER reader(arguments);
  switch (N) {
    case 7: {
      const int32_t x = reader.Int();
      const int32_t y = reader.Int();
      caster->Pick(x, y, reader.Bool());
      break;
    }
    case 8: KSERV::StoreBoolResult(result, caster->HasHit()); break;
    case 9: KSERV::StoreVectorResult(result, caster->GetHitPointIfHit()); break;
    case 10:
      if (result != nullptr) new (result) COM_INSTANCE(caster->GetHitNode());
      break;
    case 11: KSERV::StoreResult(result, caster->GetDistance()); break;
    case 12: KSERV::StoreVectorResult(result, caster->GetHitNormal()); break;
    case 13: {
      const int32_t x = reader.Int();
      const int32_t y = reader.Int();
      const COM_INSTANCE viewport = reader.Object();
      caster->PickInViewport(x, y, viewport, reader.Bool());
      break;
    }
    default: break;
  }
  return 0;
}

KCOM::CLASS_DESCRIPTOR s_rayCasterDescriptor(VYN_STRING("RAY_CASTER"), RAY_CASTER::CLASS_ID, nullptr,
                                             static_cast<int32_t>(sizeof(RAY_CASTER)), &InitRayCasterClass,
                                             VYN_STRING(""), nullptr);

void InitRayCasterClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructRayCaster, &DestructRayCaster);
  KSERV::AddScriptMethod(descriptor, 7, &RayCasterMethod<7>);
  KSERV::AddScriptMethod(descriptor, 8, &RayCasterMethod<8>);
  KSERV::AddScriptMethod(descriptor, 9, &RayCasterMethod<9>, GetVectorType());
  KSERV::AddScriptMethod(descriptor, 10, &RayCasterMethod<10>, NODE::GetClassDescriptor());
  KSERV::AddScriptMethod(descriptor, 11, &RayCasterMethod<11>);
  KSERV::AddScriptMethod(descriptor, 12, &RayCasterMethod<12>, GetVectorType());
  KSERV::AddScriptMethod(descriptor, 13, &RayCasterMethod<13>);
}

}  // namespace

RAY_CASTER::RAY_CASTER() : m_query(new RAY_CAST_PARAMETERS()) { ResetQuery(); }

RAY_CASTER::~RAY_CASTER() {
  delete m_query.Get();
  m_query = nullptr;
}

KCOM::CLASS_DESCRIPTOR* RAY_CASTER::GetClassDescriptor() { return &s_rayCasterDescriptor; }

void RAY_CASTER::ResetQuery() {
  RAY_CAST_PARAMETERS& q = *m_query;
  q.mode = 0;
  q.hitObject.Clear();
  q.reference1.Clear();
  q.reference2.Clear();
  q.bestDistance = RAY_CAST_PARAMETERS::NO_HIT;
  q.hitIndex1 = -1;
  q.hitIndex2 = -1;
  q.hitNormal = VECTOR(0.0f, 0.0f, 0.0f);
}

void RAY_CASTER::Pick(int32_t x, int32_t y, bool option) {
  ResetQuery();
  if (option) m_query->mode |= OPTION_FLAG;
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer()) manager->Pick(x, y, m_query.Get());
}

void RAY_CASTER::PickInViewport(int32_t x, int32_t y, const COM_INSTANCE& viewport, bool option) {
  ResetQuery();
  if (option) m_query->mode |= OPTION_FLAG;
  if (DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstancePointer())
    manager->PickInViewport(viewport, x, y, m_query.Get());
}

bool RAY_CASTER::HasHit() const { return !m_query->hitObject.IsNull(); }

VECTOR RAY_CASTER::GetHitPoint(const RAY_CAST_PARAMETERS& query) {
  return query.ray.origin + query.ray.direction * query.bestDistance;
}

VECTOR RAY_CASTER::GetHitPointIfHit() const { return HasHit() ? GetHitPoint(*m_query) : VECTOR(0.0f, 0.0f, 0.0f); }

const COM_INSTANCE& RAY_CASTER::GetHitNode() const { return m_query->hitObject; }

float RAY_CASTER::GetDistance() const { return m_query->bestDistance; }

VECTOR RAY_CASTER::GetHitNormal() const { return HasHit() ? m_query->hitNormal : VECTOR(0.0f, 0.0f, 0.0f); }

}  // namespace VYN::M3D
