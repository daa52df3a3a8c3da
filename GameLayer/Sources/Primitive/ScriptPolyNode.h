#pragma once
// SINT::SCRIPT_POLY_NODE (class id 4090, a container): a script entity that
// draws a closed polygon of lines through the global positions of other
// script entities (its points, in order) and redraws it every frame while
// it is enabled and has at least two points, so that the polygon follows
// them. It draws through a script primitive set that it makes for itself:
// its own node displays that set's engine primitive set (a second reference
// to it), and the corners' global positions are carried into that node's
// space, so the polygon lies on its points wherever the node stands. A
// poly node starts disabled, in opaque white, without points.
//
// Every live poly node stands in the poly-node list (construction order),
// which the script manager walks once a frame (UpdatePolyNodes) and empties
// at shutdown (ClearPolyNodes); the list's object is installed as the game
// layer's POLY_NODES at start-up. A walk calls the poly nodes present when
// it starts; one destroyed during the walk is skipped, one made during it
// waits for the next walk.
//
// A point that is no script entity, or one without a node, stands at
// (0, 0, 0). No script method of its own: game code reaches the
// operations. Stored image (32-bit layout): the script entity (180 bytes),
// enabled byte 180, colour 184, primitive set 188, points {begin, end,
// capacity} 192; 204 bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Tools/WalkedList.h"

namespace VYN::SINT {

class SCRIPT_PRIMITIVE_SET;

class SCRIPT_POLY_NODE : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4090;
  static constexpr uint32_t INITIAL_COLOUR = 0xFFFFFFFF;
  static constexpr uint32_t ENABLED_OFFSET = 180;
  static constexpr uint32_t COLOUR_OFFSET = 184;
  static constexpr uint32_t PRIMITIVE_SET_OFFSET = 188;
  static constexpr uint32_t POINTS_OFFSET = 192;
  static constexpr uint32_t IMAGE_SIZE = 204;

  // The base, the primitive set, a place at the end of the list, then a new
  // run-time node (re-zoned when moved) displaying the set's engine set.
  SCRIPT_POLY_NODE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the list, then releases the points and the primitive set.
  ~SCRIPT_POLY_NODE() override;

  // Resolves the packed ids an image left in the set and the points.
  void InstanciateReferences(int32_t value) override;

  void AddPoint(const COM_INSTANCE& entity);
  // The first point naming the same object goes; nothing when none does.
  void RemovePoint(const COM_INSTANCE& entity);
  void ClearPoints();
  int32_t GetPointCount() const { return static_cast<int32_t>(m_points.size()); }
  // The entity of the point (loaded on demand), or null (also for an index
  // out of range).
  SCRIPT_ENTITY_ABC* GetPoint(int32_t index) const;
  // The point's reference (an empty one for an index out of range).
  COM_INSTANCE GetPointReference(int32_t index) const;
  // Redraws the polygon: n points give n lines, the last back to the first.
  // Disabled or with fewer than two points: nothing, the last drawing stays.
  void Update();

  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
  COLOR GetColour() const { return m_colour; }
  void SetColour(COLOR colour) { m_colour = colour; }
  const COM_INSTANCE& GetPrimitiveSetHandle() const { return m_primitiveSet; }
  SCRIPT_PRIMITIVE_SET* GetPrimitiveSet() const;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static COM_INSTANCE Create();
  static SCRIPT_POLY_NODE* From(const COM_INSTANCE& reference);

 private:
  uint8_t m_enabled = 0;
  COLOR m_colour{INITIAL_COLOUR};
  COM_INSTANCE m_primitiveSet;
  std::vector<COM_INSTANCE> m_points;
};

// The poly-node list, as the script manager drives it.
class POLY_NODE_LIST final : public POLY_NODES {
 public:
  static POLY_NODE_LIST& Instance();
  void UpdatePolyNodes() override;
  // Empties the list without touching the poly nodes.
  void ClearPolyNodes() override;
  void Add(SCRIPT_POLY_NODE* node);
  void Remove(SCRIPT_POLY_NODE* node);
  // The poly nodes listed, in order (places emptied during a walk left out).
  std::vector<SCRIPT_POLY_NODE*> GetNodes() const;

 private:
  KCORE::WALKED_LIST<SCRIPT_POLY_NODE> m_nodes;
};

// The per-frame walk and the shutdown clear of the poly-node list.
void UpdatePolyNodes();
void ClearPolyNodes();

}  // namespace VYN::SINT
