/*
 * Loads a mesh's blend targets from its chunk and deforms its geometries by the weights of a
 * controller. Loading stores the targets in m_data and sizes m_weights to match. At display,
 * TakeWeights copies the weights found for the current node, then BlendGeometry treats one
 * geometry or BlendAllGeometries the whole mesh. These two paths mark their work differently, by a
 * flag on the geometry and by m_appliedOnce on the mesh, and ResetFrame clears both.
 * AdjustGeometryRef blends nothing and lends the weights and targets by pointer instead.
 */
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor below takes its address, while its body needs
// ConstructBlendShape, which itself uses the descriptor.
void InitBlendShapeClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_blendShapeDescriptor(VYN_STRING(""), BLEND_SHAPE::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(BLEND_SHAPE)),
                                                     &InitBlendShapeClass, VYN_STRING(""),
                                                     MESH::GetClassDescriptor());

// Placement new: the memory comes from the caller and must hold sizeof(BLEND_SHAPE) bytes, the
// size given to the descriptor.
int32_t ConstructBlendShape(void* self, void*, void* arguments) {
  new (self) BLEND_SHAPE(&s_blendShapeDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor without freeing the memory, which stays the caller's. The pointer arrives as
// a communicator and is cast back through that type: the class has several bases, so a direct cast
// from void* could give a wrong address.
int32_t DestructBlendShape(void* self, void*, void*) {
  static_cast<BLEND_SHAPE*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BLEND_SHAPE();
  return 0;
}

// The version is a template argument because a reader receives only the stream and the object. The
// result of ReadBlendShape is dropped, so the caller is not told of a refusal.
template <int32_t VERSION>
void ReadBlendShapeChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* shape = dynamic_cast<BLEND_SHAPE*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && shape != nullptr) shape->ReadBlendShape(*stream, VERSION);
}

// The display manager's per-frame reset of the listed blend shapes: the
// list holds only blend shapes, each as its communicator, and each leaves it
// when it goes.
void ResetListedBlendShape(void* owner) {
  static_cast<BLEND_SHAPE*>(static_cast<KCOM::COMMUNICATOR*>(owner))->ResetFrame();
}

// Version 4 has a reader too, so that such a chunk reaches the obsolete warning in ReadBlendShape.
// The frame reset is one function for the whole class and finds its shape from the pointer it is
// given.
void InitBlendShapeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBlendShape, &DestructBlendShape);
  descriptor->AddChunkReader("BSHAPE", 2, &ReadBlendShapeChunk<2>);
  descriptor->AddChunkReader("BSHAPE", 3, &ReadBlendShapeChunk<3>);
  descriptor->AddChunkReader("BSHAPE", 4, &ReadBlendShapeChunk<4>);
  descriptor->AddChunkReader("BSHAPE", 5, &ReadBlendShapeChunk<5>);
  DISPLAY_MANAGER::SetBlendShapeFrameReset(&ResetListedBlendShape);
}

// Shared by all blend shapes: fifty version 4 chunks give one warning, not fifty.
bool s_obsoleteLogged = false;

const KCORE::REGISTERED_IMAGE_LAYOUT s_blendShapeImage(KCORE::IMAGE_FAMILY_CLASS, BLEND_SHAPE::CLASS_ID,
                                                       BLEND_SHAPE::IMAGE_SIZE, "BLEND_SHAPE",
                                                       &BLEND_SHAPE::BuildImageLayout);

}  // namespace

BLEND_SHAPE::BLEND_SHAPE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : MESH(descriptor, handle, KIND_BLEND_SHAPE) {}

BLEND_SHAPE::~BLEND_SHAPE() {
  // Listed by its node's zone or its skeleton, and freed without them having
  // let it go (a databank unloaded, an entity replaced): the next frame's
  // reset must not find it.
  if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer())
    display->RemoveBlendShape(static_cast<KCOM::COMMUNICATOR*>(this));
}

KCOM::COMMUNICATOR_DESCRIPTOR* BLEND_SHAPE::GetClassDescriptor() { return &s_blendShapeDescriptor; }

// Zero without data, which also keeps the weights field of the stored image from asking for a
// block.
int32_t BLEND_SHAPE::GetTargetCount() const { return m_data != nullptr ? m_data->GetTargetCount() : 0; }

// Works on locals and stores key, data and weights only at the end, so a refused chunk leaves the
// shape as it was. Version 2 keeps the present m_key, version 3 sets it to 0 and version 5 reads
// it ahead of the blend data.
bool BLEND_SHAPE::ReadBlendShape(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  if (version == 4) {
    // Obsolete data: reported once, read as nothing; the loading goes on.
    if (!s_obsoleteLogged) LogWarning("Blend shape version 4 obolete! Please rexport %s", "");
    s_obsoleteLogged = true;
    return false;
  }
  if (version != 2 && version != 3 && version != 5) {
    LogWarning("BLEND_SHAPE %d : \"BSHAPE\" version %d is not read", id, version);
    return false;
  }
  int32_t key = m_key;
  if (version == 3) key = 0;
  // The key needs four bytes: with a size of 10 and a position of 8 only two remain, and the chunk
  // is refused before GetInt.
  if (version == 5) {
    if (int64_t(stream.GetSize()) - stream.GetPos() < 4) {
      LogWarning("BLEND_SHAPE %d : \"BSHAPE\" version 5 is cut short", id);
      return false;
    }
    stream.GetInt(key);
  }
  // Versions 3 and 5 share one record format and differ only in where the key comes from. Format,
  // trailing word and geometry count are set before Read, which receives nothing but the stream.
  const int32_t kind = version == 2 ? 2 : 3;
  auto data = std::make_unique<KCORE::BLEND_SHAPE_DATAS>();
  data->SetRecordFormat(kind);
  data->SetTrailingWord(kind == 3);
  data->SetGeometries(GetGeometryCount(), nullptr);
  // Steps are resolved through the device geometries below (or after a
  // deferred load), never through console forms.
  KCORE::BLEND_SHAPE_DATAS::SetKeepConsoleReferences(true);
  // The setting around this call is static, so it is shared by all blend data. It is switched back
  // before the result is tested, otherwise a failed read would leave it on for the next one.
  const bool read = data->Read(stream);
  KCORE::BLEND_SHAPE_DATAS::SetKeepConsoleReferences(false);
  if (!read) {
    LogWarning("BLEND_SHAPE %d : \"BSHAPE\" version %d refused", id, version);
    return false;
  }
  // When preloading is off the steps stay unresolved here, and InstanciateReferences resolves them
  // once the mesh has restored its geometries.
  if (!FILES_MANAGER::IsNoPreload()) {
    std::vector<KCORE::GEOMETRY_ABC*> geometries;
    for (int32_t g = 0; g < GetGeometryCount(); ++g) geometries.push_back(GetGeometry(g));
    data->ResolveSteps(geometries.data(), int32_t(geometries.size()));
  }
  // No refusal comes after this point. The weights start at zero, one for each target, so nothing
  // is deformed until a controller supplies values.
  m_key = key;
  m_data = std::move(data);
  m_weights.assign(size_t(m_data->GetTargetCount()), 0.0f);
  return true;
}

// The mesh goes first, because the steps are resolved against the geometries that GetGeometry
// returns after its restore.
void BLEND_SHAPE::InstanciateReferences(int32_t value) {
  MESH::InstanciateReferences(value);
  // Steps left by a deferred load are resolved; every reference is checked
  // against the restored geometries.
  if (m_data == nullptr) return;
  std::vector<KCORE::GEOMETRY_ABC*> geometries;
  for (int32_t g = 0; g < GetGeometryCount(); ++g) geometries.push_back(GetGeometry(g));
  m_data->ResolveSteps(geometries.data(), int32_t(geometries.size()));
}

// The controller is looked up by the node being displayed and by m_key, so the weights belong to
// that node, and the next successful call overwrites them. On false m_weights is untouched.
bool BLEND_SHAPE::TakeWeights(VYN::DISPLAY_PARAMETERS* parameters) {
  NODE* node = parameters != nullptr ? parameters->GetPointer<NODE>(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE) : nullptr;
  const BLEND_SHAPE_CONTROLLER* controller = ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(node, m_key);
  if (controller == nullptr || m_data == nullptr) return false;
  // Up to the smaller of the two target counts.
  const size_t count = std::min(m_weights.size(), size_t(std::max(controller->GetTargetCount(), 0)));
  // With 5 weights here and 3 targets in the controller, entries 0 to 2 are copied and entries 3
  // and 4 keep their former values. A negative controller count was raised to 0 beforehand, since
  // as a size_t it would become huge and the copy would read past the controller's array.
  std::copy(controller->GetWeights(), controller->GetWeights() + count, m_weights.begin());
  return true;
}

// Lends the controller's own array and m_data rather than copies, so the reference must not be
// used after either is gone. The count is limited to the targets both sides have. Without a
// controller or data the reference is left unchanged.
void BLEND_SHAPE::AdjustGeometryRef(VYN::DISPLAY_PARAMETERS* parameters, KCORE::GEOMETRY_REF& reference) {
  NODE* node = parameters != nullptr ? parameters->GetPointer<NODE>(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE) : nullptr;
  const BLEND_SHAPE_CONTROLLER* controller = ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(node, m_key);
  if (controller == nullptr || m_data == nullptr) return;
  reference._prBlendShapeWeights = controller->GetWeights();
  reference._nBlendShapeCount = std::min(controller->GetTargetCount(), m_data->GetTargetCount());
  reference._pBlendShapeData = m_data.get();
}

void BLEND_SHAPE::PrepareGeometry(VYN::DISPLAY_PARAMETERS* parameters, int32_t i) {
  if (TakeWeights(parameters)) BlendGeometry(i);
}

void BLEND_SHAPE::PrepareGeometries(void* parameters) {
  if (TakeWeights(static_cast<VYN::DISPLAY_PARAMETERS*>(parameters))) BlendAllGeometries();
}

// Targets are added on top of the working positions, so each blend has to start from the base
// again. Without this step the deformation would pile up from frame to frame.
void BLEND_SHAPE::RestoreBase(KCORE::GEOMETRY_ABC& geometry) {
  geometry.SetFlags(geometry.GetFlags() | GEOMETRY_MORPHED);
  geometry.PrepareMorphArrays();
}

void BLEND_SHAPE::BlendGeometry(int32_t g) {
  KCORE::GEOMETRY_ABC* geometry = GetGeometry(g);
  if (geometry == nullptr || m_data == nullptr) return;
  // Already blended since the last reset: leaving before RestoreBase keeps the finished positions.
  if ((geometry->GetFlags() & GEOMETRY_BLENDED) != 0) return;
  RestoreBase(*geometry);
  // The loop stops at the shorter of the target list and the weights. With weights 0.5, 0 and
  // 0.25, target 1 is skipped and a position becomes base + 0.5 x delta 0 + 0.25 x delta 2.
  for (int32_t t = 0; t < m_data->GetTargetCount() && size_t(t) < m_weights.size(); ++t) {
    const float weight = m_weights[size_t(t)];
    if (weight == 0.0f) continue;
    geometry->AddBlendTarget(weight, m_data->GetCount(t, g), m_data->GetRecords(t, g), nullptr, 0, nullptr, true);
  }
  // EndMorph runs once, after the last target, and only for primitive kind 3. The blended flag is
  // set for the other kinds too.
  if (geometry->GetPrimitiveKind() == 3) geometry->EndMorph();
  geometry->SetFlags(geometry->GetFlags() | GEOMETRY_BLENDED);
}

// Tests m_appliedOnce and not the geometry flags, so it also covers geometries BlendGeometry has
// already treated. Restoring them all first keeps their targets from being added twice.
void BLEND_SHAPE::BlendAllGeometries() {
  if (m_appliedOnce || m_data == nullptr) return;
  const int32_t count = GetGeometryCount();
  for (int32_t g = 0; g < count; ++g)
    if (KCORE::GEOMETRY_ABC* geometry = GetGeometry(g)) RestoreBase(*geometry);
  // Targets are the outer loop, so one test of a zero weight skips that target for the whole mesh.
  for (int32_t t = 0; t < m_data->GetTargetCount() && size_t(t) < m_weights.size(); ++t) {
    const float weight = m_weights[size_t(t)];
    if (weight == 0.0f) continue;
    for (int32_t g = 0; g < count; ++g)
      if (KCORE::GEOMETRY_ABC* geometry = GetGeometry(g))
        geometry->AddBlendTarget(weight, m_data->GetCount(t, g), m_data->GetRecords(t, g), nullptr, 0, nullptr, true);
  }
  // The kind of geometry 0 decides for the whole mesh, whereas BlendGeometry asks each geometry
  // for its own.
  KCORE::GEOMETRY_ABC* first = GetGeometry(0);
  if (first != nullptr && first->GetPrimitiveKind() == 3) {
    for (int32_t g = 0; g < count; ++g) {
      KCORE::GEOMETRY_ABC* geometry = GetGeometry(g);
      if (geometry == nullptr) continue;
      geometry->EndMorph();
      geometry->SetFlags(geometry->GetFlags() | GEOMETRY_BLENDED);
    }
  }
  m_appliedOnce = true;
}

// Both marks are cleared together, since either one left standing would block its own path in the
// next frame. GEOMETRY_MORPHED stays set: flags 0xA become 0x2.
void BLEND_SHAPE::ResetFrame() {
  m_appliedOnce = false;
  for (int32_t g = 0; g < GetGeometryCount(); ++g)
    if (KCORE::GEOMETRY_ABC* geometry = GetGeometry(g)) geometry->SetFlags(geometry->GetFlags() & ~GEOMETRY_BLENDED);
}

// The four fields follow the mesh's own at +0, +4, +8 and +12, which makes up the 16 bytes
// IMAGE_SIZE adds. The data field must be decoded before the weights field, which takes its length
// from GetTargetCount.
void BLEND_SHAPE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  MESH::BuildImageLayout(layout);
  constexpr uint32_t base = MESH::IMAGE_SIZE;
  layout.AddField(KCORE::IMAGE_FIELD{
      base, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
        // The image holds a four-byte word whatever the size of a bool, and any value but zero
        // reads as true.
        uint32_t word = 0;
        std::memcpy(&word, source, 4);
        static_cast<BLEND_SHAPE*>(live)->m_appliedOnce = word != 0;
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        const uint32_t word = static_cast<const BLEND_SHAPE*>(live)->m_appliedOnce ? 1 : 0;
        std::memcpy(destination, &word, 4);
      }});
  layout.AddField(KCORE::IMAGE_FIELD{
      base + 4, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto& shape = *static_cast<BLEND_SHAPE*>(live);
        // The old data goes first, so a zero reference or a failed decode leaves the shape without
        // data and not with stale targets.
        shape.m_data.reset();
        uint32_t stored = 0;
        std::memcpy(&stored, source, 4);
        if (stored == 0) return;
        auto data = std::make_unique<KCORE::BLEND_SHAPE_DATAS>();
        if (KCORE::BLEND_SHAPE_DATAS::GetImageLayout().DecodeNested(data.get(), stored, context))
          shape.m_data = std::move(data);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto& shape = *static_cast<const BLEND_SHAPE*>(live);
        // Stays 0 when there is no data to encode, which the decoder above takes as none.
        uint32_t first = 0;
        if (shape.m_data != nullptr && context != nullptr)
          context->EncodeNested(KCORE::BLEND_SHAPE_DATAS::GetImageLayout(), shape.m_data.get(), first);
        std::memcpy(destination, &first, 4);
      }});
  // The weights: as many as the data has targets, zero when not stored.
  layout.AddField(KCORE::IMAGE_FIELD{
      base + 8, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto& shape = *static_cast<BLEND_SHAPE*>(live);
        const int32_t count = shape.GetTargetCount();
        shape.m_weights.assign(size_t(count), 0.0f);
        uint32_t stored = 0;
        std::memcpy(&stored, source, 4);
        // Three targets ask for a block of 12 bytes. If it cannot be resolved, the zeros just
        // assigned remain, still one for each target.
        const uint8_t* weights =
            stored != 0 && count > 0 && context != nullptr ? context->ResolveBlock(stored, uint32_t(count) * 4) : nullptr;
        if (weights != nullptr) std::memcpy(shape.m_weights.data(), weights, size_t(count) * 4);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto& shape = *static_cast<const BLEND_SHAPE*>(live);
        uint32_t first = 0, end = 0;
        if (!shape.m_weights.empty() && context != nullptr)
          context->EncodeBlock(shape.m_weights.data(), uint32_t(shape.m_weights.size() * 4), first, end);
        std::memcpy(destination, &first, 4);
      }});
  layout.AddField(KCORE::IMAGE_FIELDS<BLEND_SHAPE>::Value<&BLEND_SHAPE::m_key>(base + 12));
}

}  // namespace VYN::M3D
