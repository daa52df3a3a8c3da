#pragma once
// SINT::SCRIPT_WAY_POINT (class id 4122, a container): a script entity that
// marks one point of the path-finding graph. Its state lives in its node's
// engine entity, an M3D::WAY_POINT (class 2108): the radius (0 when new)
// and the links that touch it (records the way-point graph owns). Raw
// 32-bit link values that the graph hands over are kept in a list of the
// way point's own, beside the link records, never in a record's slot.
//
// A way point made at run time (through its descriptor) gets a new node
// with a new engine way point; one that comes from a databank keeps the
// node its data names ("GLOW" makes one when it names none).
//
// Chunk "GLOW" version 0: radius (float32) and the node's global position
// (three float32). A chunk cut short is refused (warned) and changes
// nothing. Script methods 118 (SetRadius) and 119 (GetRadius). Without an
// engine way point, setting the radius does nothing and the radius reads 0.
//
// Stored image (32-bit layout): the script entity's 180 bytes; 184 bytes
// (the last word unused). Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"

namespace VYN {
namespace M3D {
class WAY_POINT;
class WAY_POINT_LINK;
}  // namespace M3D
namespace SINT {

class SCRIPT_WAY_POINT : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4122;
  static constexpr uint32_t IMAGE_SIZE = 184;

  enum METHOD : int32_t {
    METHOD_SET_RADIUS = FIRST_OWN_METHOD,
    METHOD_GET_RADIUS,
  };

  // A run-time way point (not from a databank) gets its node and engine way
  // point here.
  SCRIPT_WAY_POINT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_WAY_POINT() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetDescriptor();
  // The loaded way point a reference names, or null.
  static SCRIPT_WAY_POINT* From(const COM_INSTANCE& reference);

  // The base's release, its handles, then the node reference.
  void ReleaseReferences() override;

  // The engine way point of the node, or null.
  M3D::WAY_POINT* GetWayPoint();
  void SetRadius(float radius);
  float GetRadius();
  // Appends the record to the engine way point's links (not owned).
  void AddLink(M3D::WAY_POINT_LINK* link);
  // Empties the links and the raw values; frees no record.
  void ClearLinks();
  void AddLinkValue(uint32_t value);
  const std::vector<uint32_t>& GetLinkValues() const { return m_linkValues; }
  int32_t GetLinkCount();

  // ---- stored data ----
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- script methods ----
  void CallWayPointMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  // Run-time only: raw values of the graph's links.
  std::vector<uint32_t> m_linkValues;
};

}  // namespace SINT
}  // namespace VYN
