/*
 * Takes the buffers of all registered geometries down and builds them again around a change of
 * device. The render context calls the two hook functions, which find the manager through the
 * render manager and go on to ReleaseAll or RestoreAll; for a foreign context they do nothing.
 * RestoreAll rebuilds a geometry on the spot or puts it on the deferred list, which
 * RestoreDeferred works through later without emptying it. ClearDeferred therefore has to follow,
 * or the next RestoreAll adds the same geometries again.
 */
#include "KernelCore/Sources/Display/GeometryManager.h"

#include <algorithm>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::KCORE {

namespace {
bool (*g_geometryDatabankQuery)() = nullptr;

// The hooks run for the render manager's own context only.
GEOMETRY_MANAGER* ManagerOfContext(RENDER_CONTEXT* context) {
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  if (manager == nullptr || manager->GetRenderContext() != context) return nullptr;
  return manager->GetGeometryManager();
}

void ReleaseGeometryHook(RENDER_CONTEXT* context) {
  if (GEOMETRY_MANAGER* manager = ManagerOfContext(context)) manager->ReleaseAll();
}

void RestoreGeometryHook(RENDER_CONTEXT* context) {
  if (GEOMETRY_MANAGER* manager = ManagerOfContext(context)) manager->RestoreAll();
}

// The geometry keeps its vertex data only in its device buffer.
bool KeepsDeviceData(GEOMETRY_DX* geometry) {
  // Either sign is enough. RestoreAll heeds it only in databank mode.
  return (geometry->GetFlags() & GEOMETRY_ABC::FLAG_KEEP_BUFFER_RECORD) != 0 ||
         geometry->GetBufferOwner() != nullptr;
}
}  // namespace

GEOMETRY_MANAGER::~GEOMETRY_MANAGER() {
  m_geometries.clear();
  m_deferred.clear();
}

GEOMETRY_MANAGER* GEOMETRY_MANAGER::Instance() {
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  return manager != nullptr ? manager->GetGeometryManager() : nullptr;
}

void GEOMETRY_MANAGER::InstallHooks() {
  // Changes a copy of the present hooks and sets it back whole, so hooks already filled survive
  // and a second call changes nothing.
  RENDER_CONTEXT_HOOKS hooks = RENDER_CONTEXT::GetHooks();
  if (hooks.releaseGeometry == nullptr) hooks.releaseGeometry = &ReleaseGeometryHook;
  if (hooks.restoreGeometry == nullptr) hooks.restoreGeometry = &RestoreGeometryHook;
  RENDER_CONTEXT::SetHooks(hooks);
}

void GEOMETRY_MANAGER::SetDatabankModeQuery(bool (*query)()) { g_geometryDatabankQuery = query; }

bool GEOMETRY_MANAGER::IsDatabankMode() { return g_geometryDatabankQuery != nullptr && g_geometryDatabankQuery(); }

void GEOMETRY_MANAGER::Register(GEOMETRY_DX* geometry) {
  if (geometry != nullptr) m_geometries.push_back(geometry);
}

// Erases one entry from the main list but every waiting one, since list::remove takes each match.
// The geometry itself is not deleted.
void GEOMETRY_MANAGER::Unregister(GEOMETRY_DX* geometry) {
  auto it = std::find(m_geometries.begin(), m_geometries.end(), geometry);
  if (it != m_geometries.end()) m_geometries.erase(it);
  // A geometry that goes while it waits is not restored.
  m_deferred.remove(geometry);
}

void GEOMETRY_MANAGER::ReleaseAll() {
  // A release may unregister the geometry: walk a copy.
  const std::list<GEOMETRY_DX*> geometries = m_geometries;
  for (GEOMETRY_DX* geometry : geometries) geometry->ReleaseBuffers();
}

void GEOMETRY_MANAGER::RestoreAll() {
  const bool databank = IsDatabankMode();
  const std::list<GEOMETRY_DX*> geometries = m_geometries;
  for (GEOMETRY_DX* geometry : geometries) {
    if (databank && KeepsDeviceData(geometry)) {
      m_deferred.push_back(geometry);
      continue;
    }
    // The buffers have to exist before the uploads; the filled flags tell which of them had
    // content.
    geometry->RecreateBuffers();
    if (geometry->GetFlags() & GEOMETRY_ABC::FLAG_VERTICES_FILLED) geometry->UploadVertices();
    if (geometry->GetFlags() & GEOMETRY_ABC::FLAG_INDICES_FILLED) geometry->UploadIndices();
  }
}

// Without a current context nothing happens and the list keeps its entries, so the call can be
// made again.
void GEOMETRY_MANAGER::RestoreDeferred() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr) return;
  for (GEOMETRY_DX* geometry : m_deferred) {
    VERTEX_BUFFER* buffer = geometry->GetVertexBuffer();
    if (buffer == nullptr) continue;
    bool listed = false;
    if (buffer->lockedVertices != nullptr) {
      // The device buffer is refilled from the kept copy of its last lock
      // and listed again.
      context->CreateDeviceVertexBuffer(&buffer);
      listed = true;
    } else if (buffer->vertexBuffer == nullptr && geometry->GetPositionArray() != nullptr) {
      // Without a kept lock the geometry's own arrays still hold the data.
      context->CreateDeviceVertexBuffer(&buffer);
      geometry->UploadVertices();
      listed = true;
    }
    if (geometry->GetIndexCount() <= 0) continue;
    // Looked up after the creations above, since they can change the list; listed keeps a buffer
    // from being entered twice.
    const auto& live = context->GetLiveVertexBuffers();
    if (!listed && std::find(live.begin(), live.end(), buffer) == live.end()) context->ListVertexBuffer(buffer);
    if (buffer->indexBuffer == nullptr) {
      context->CreateIndexBuffer(&buffer->indexBuffer, static_cast<uint32_t>(geometry->GetIndexCount()),
                                 buffer->dynamic != 0);
      if (buffer->indexBuffer != nullptr) {
        // The capacity is recorded only if the buffer was really made, and the upload comes last
        // because it needs that buffer.
        buffer->indexCapacity = static_cast<uint32_t>(geometry->GetIndexCount());
        geometry->UploadIndices();
      }
    }
  }
}

}  // namespace VYN::KCORE
