#pragma once
// GEOMETRY_MANAGER: the list of every live device geometry, so that their
// buffers go before the device is destroyed and come back after a new one is
// created. Owned by the render manager; it does not own the geometries.
//
// A device re-creation runs ReleaseAll (every geometry gives its buffers up),
// then, on the new device, RestoreAll: ordinary geometries are rebuilt from
// their own arrays at once; in databank mode the geometries that keep their
// data in the device buffer wait in the deferred list until the display's
// screen resources exist (RestoreDeferred, then ClearDeferred).
//
// Databank mode is asked through a query that the object layer installs
// (false without one). Main thread only; nothing is locked.

#include <cstdint>
#include <list>

namespace VYN {
class RENDER_CONTEXT;
}

namespace VYN::KCORE {

class GEOMETRY_DX;

class GEOMETRY_MANAGER {
 public:
  GEOMETRY_MANAGER() = default;
  ~GEOMETRY_MANAGER();
  GEOMETRY_MANAGER(const GEOMETRY_MANAGER&) = delete;
  GEOMETRY_MANAGER& operator=(const GEOMETRY_MANAGER&) = delete;

  // The manager of the render manager; null when there is none.
  static GEOMETRY_MANAGER* Instance();
  // Fills the render context's geometry hooks (release before the device
  // goes, restore after a new one is open) where they are empty, keeping
  // every other hook. The render manager calls it when it is created.
  static void InstallHooks();
  static void SetDatabankModeQuery(bool (*query)());
  static bool IsDatabankMode();

  // Appends (a geometry registered twice is listed twice).
  void Register(GEOMETRY_DX* geometry);
  // Removes the first occurrence, from both lists; nothing when absent.
  void Unregister(GEOMETRY_DX* geometry);
  void ReleaseAll();
  void RestoreAll();
  void RestoreDeferred();
  void ClearDeferred() { m_deferred.clear(); }

  uint32_t GetGeometryCount() const { return static_cast<uint32_t>(m_geometries.size()); }
  uint32_t GetDeferredCount() const { return static_cast<uint32_t>(m_deferred.size()); }
  const std::list<GEOMETRY_DX*>& GetGeometries() const { return m_geometries; }
  const std::list<GEOMETRY_DX*>& GetDeferred() const { return m_deferred; }

 private:
  std::list<GEOMETRY_DX*> m_geometries;
  std::list<GEOMETRY_DX*> m_deferred;
};

}  // namespace VYN::KCORE
