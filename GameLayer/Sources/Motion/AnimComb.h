#pragma once
// SINT::ANIM_COMB (class id 4023): an animation handle that combines other
// handles, its components. It starts nothing itself; its frame count is its
// longest component's, its play time the sum of theirs, and loading,
// unloading and the loaded test go to every component in order. Each
// setting of a component can be set and read through its index; an index
// outside the components is warned and changes nothing (the getters then
// answer false, 0 or a zero vector).
//
// Chunk "ACOMB_CHK" version 1 carries nothing: a stored combination loads
// with no components.
//
// Stored image (32-bit layout): the animation handle (96 bytes), the
// components vector at 96 (elements: the components' packed ids); 112
// bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Motion/AnimAbc.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE

namespace SINT {

class ANIM_COMB : public ANIM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4023;
  static constexpr uint32_t COMPONENTS_OFFSET = 96;
  static constexpr uint32_t IMAGE_SIZE = 112;

  ANIM_COMB(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // The settings and the components (references, not copies).
  ANIM_COMB(const ANIM_COMB& other);
  ANIM_COMB& operator=(const ANIM_COMB& other);
  ~ANIM_COMB() override;

  // ---- communicator ----
  // The components' packed ids become references.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  // ---- animation handle ----
  // Nothing is started: the player comes back null.
  COM_INSTANCE& Start(COM_INSTANCE& player) override;
  int32_t GetFrameCount() override;
  void LoadData(int32_t mode) override;
  void UnloadData() override;
  bool IsDataLoaded() override;
  int32_t GetKind() override { return KIND_COMBINATION; }
  void StartAndKeep() override {}
  float GetPlayTimeMs() override;

  // ---- components ----
  int32_t GetComponentCount() const { return static_cast<int32_t>(m_components.size()); }
  void AddComponent(const COM_INSTANCE& component) { m_components.push_back(component); }
  const COM_INSTANCE& GetComponent(int32_t i) const { return m_components[static_cast<size_t>(i)]; }
  void ClearComponents() { m_components.clear(); }

  bool SetComponentFlagA(int32_t i, bool on);
  bool SetComponentFlagB(int32_t i, bool on);
  bool SetComponentFlagC(int32_t i, bool on);
  bool SetComponentFlagD(int32_t i, bool on);
  bool SetComponentHoldFlag(int32_t i, bool on);
  bool SetComponentRepeatCount(int32_t i, int32_t count);
  bool SetComponentSpeed(int32_t i, float speed);
  bool SetComponentStartFrame(int32_t i, float frame);
  bool SetComponentEndFrame(int32_t i, float frame);
  bool SetComponentFactors(int32_t i, const VECTOR& factors);
  bool GetComponentFlagA(int32_t i);
  bool GetComponentFlagB(int32_t i);
  bool GetComponentFlagC(int32_t i);
  bool GetComponentFlagD(int32_t i);
  bool GetComponentHoldFlag(int32_t i);
  int32_t GetComponentRepeatCount(int32_t i);
  float GetComponentSpeed(int32_t i);
  float GetComponentStartFrame(int32_t i);
  float GetComponentEndFrame(int32_t i);
  VECTOR GetComponentFactors(int32_t i);

  // "ACOMB_CHK" version 1: reads nothing.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {}

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The component handle at i; null, warned, for an index outside the
  // components or a component that is no handle.
  ANIM_ABC* Component(int32_t i, const char* operation);

  std::vector<COM_INSTANCE> m_components;
  // Set while a walk of the components runs (a combination met again is
  // passed over).
  bool m_walking = false;
};

}  // namespace SINT
}  // namespace VYN
