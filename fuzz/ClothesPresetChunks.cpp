// Fuzzes what a clothes preset reads: its chunks "CPS_BNDV", "CPS_FRCS",
// "CPS_MISC" 1 to 3, "CPS_FRZE", "CPS_COEF", "CPS_ACTC", "CPS_ENTT", and its
// stored image (vectors and arrays resolved to blocks of the input). The
// first byte picks the form. Whatever the bytes, nothing is read outside
// them; a chunk is taken whole or not at all (read twice, it gives the same
// lists); the frozen points and the driving bones never outnumber their
// counts; and the preset then applied to a real cloth (a soft-body mesh with
// its solver and lattice), suspended, its forces reset and applied again,
// changes the cloth without fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Physic/PhysicManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Motion/ClothesPreset.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"
#include "TestKit/Sources/MeshChunkWriter.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::CLOTHES_PRESET;

struct CHUNK_FORM {
  void (CLOTHES_PRESET::*read)(KCORE::IO_STREAM&, int32_t);
  int32_t version;
};
constexpr CHUNK_FORM kChunks[] = {
    {&CLOTHES_PRESET::ReadBounds, 1},       {&CLOTHES_PRESET::ReadForces, 1},
    {&CLOTHES_PRESET::ReadMisc, 1},         {&CLOTHES_PRESET::ReadMisc, 2},
    {&CLOTHES_PRESET::ReadMisc, 3},         {&CLOTHES_PRESET::ReadFrozen, 1},
    {&CLOTHES_PRESET::ReadCoefficients, 1}, {&CLOTHES_PRESET::ReadActuators, 1},
    {&CLOTHES_PRESET::ReadEntities, 1},
};
constexpr size_t kChunkCount = sizeof(kChunks) / sizeof(kChunks[0]);

// The sizes of every list, to compare two reads.
std::vector<size_t> Sizes(const CLOTHES_PRESET& preset) {
  return {preset.GetBoxes().size(),         preset.GetSpheres().size(),      preset.GetCylinders().size(),
          preset.GetPlanes().size(),        preset.GetScalarForces().size(), preset.GetDirectionalForces().size(),
          preset.GetFrozenPoints().size(),  preset.GetDrivingBones().size()};
}

void CheckCounts(const CLOTHES_PRESET& preset) {
  if (preset.GetFrozenPointCount() <= 0 && !preset.GetFrozenPoints().empty()) __builtin_trap();
  if (preset.GetFrozenPointCount() > 0 && preset.GetFrozenPoints().size() > size_t(preset.GetFrozenPointCount()))
    __builtin_trap();
  if (preset.GetDrivingBones().size() > size_t(preset.GetDrivingBoneCount() > 0 ? preset.GetDrivingBoneCount() : 0))
    __builtin_trap();
  for (const CLOTHES_PRESET::ENTITY_RECORD& record : preset.GetEntities())
    if (!record.entity.IsNull() && !COM_HANDLE::IsHandleAddress(record.entity.GetHandle())) __builtin_trap();
}

// A 3 x 3 cloth with its solver, made once; the physics manager is kept.
COM_INSTANCE& Cloth() {
  static COM_INSTANCE* cloth = [] {
    M3D::PHYSIC_MANAGER::InstallHooks();
    auto* reference = new COM_INSTANCE();
    reference->CreateNewFromDescriptor(M3D::MESH::GetClassDescriptor(), VYN_STRING(""));
    auto* mesh = dynamic_cast<M3D::MESH*>(reference->GetCommunicator(0));
    std::vector<uint8_t> info = TEST::MeshInfoChunk(4, TEST::MESH_INFO_CHUNK{});
    std::vector<uint8_t> soft = TEST::MeshSoftChunk(2, TEST::ClothGrid(3, 3, 1.0f));
    KCORE::MEM_STREAM infoStream(info.data(), int32_t(info.size()));
    KCORE::MEM_STREAM softStream(soft.data(), int32_t(soft.size()));
    if (mesh == nullptr || !mesh->ReadInfo(infoStream, 4) || !mesh->ReadSoft(softStream, 2)) __builtin_trap();
    M3D::PHYSIC_MANAGER::Instance()->RegisterEntity(&MATRIX::IDENTITY, *reference, 1, false);
    if (mesh->GetSoftBody()->GetSolver() == nullptr) __builtin_trap();
    return reference;
  }();
  return *cloth;
}

// Applies the preset to the cloth and runs every method once more.
void ApplyToCloth(CLOTHES_PRESET& preset) {
  // What the data named as mesh is put aside: the cloth takes its place.
  preset.SetMesh(Cloth());
  if (preset.GetMesh().IsNull()) __builtin_trap();
  for (int32_t n = CLOTHES_PRESET::METHOD_APPLY; n <= CLOTHES_PRESET::METHOD_CLEAR_COLLIDERS; ++n)
    preset.CallMethod(n, nullptr, nullptr);
  preset.Apply();
  auto* mesh = dynamic_cast<M3D::MESH*>(Cloth().GetCommunicator(0));
  KSERV::PHYSICAL_PARTICLE_SOLVER* solver = mesh->GetSoftBody()->GetSolver();
  if (solver->GetGravityCount() > 5 || solver->GetWindCount() > 5) __builtin_trap();
  solver->SetNotSeen(false);
  solver->Step(0.0125f, true);
  preset.ClearColliders();
  preset.SetMesh(COM_INSTANCE());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 13)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const size_t form = data[0] % (kChunkCount + 1);
  CLOTHES_PRESET preset(CLOTHES_PRESET::GetClassDescriptor(), nullptr);
  if (form < kChunkCount) {
    const CHUNK_FORM& chunk = kChunks[form];
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    (preset.*chunk.read)(stream, chunk.version);
    CheckCounts(preset);
    const std::vector<size_t> once = Sizes(preset);
    const size_t entities = preset.GetEntities().size();
    KCORE::MEM_STREAM again(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    (preset.*chunk.read)(again, chunk.version);
    if (Sizes(preset) != once) __builtin_trap();
    // Entity records are appended: twice as many, or none both times.
    if (preset.GetEntities().size() != 2 * entities) __builtin_trap();
  } else {
    SetComInstanceReleaseDisabled(true);
    VYN::FUZZ::DecodeStoredImage(preset, CLOTHES_PRESET::CLASS_ID, bytes);
    SetComInstanceReleaseDisabled(false);
    preset.InstanciateReferences(0);
    CheckCounts(preset);
  }
  ApplyToCloth(preset);
  preset.ReleaseReferences();
  return 0;
}
