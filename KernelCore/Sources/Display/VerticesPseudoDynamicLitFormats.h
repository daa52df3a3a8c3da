/*
 * Defines a class template that keeps references beside the base's weights, and thin classes that
 * fix its reference width, format number and console flag. Each thin class overrides just the
 * setter of its own form and passes the entry to Store, while the base's empty setters swallow
 * calls meant for other forms. Resize must come before the setters, because Store drops an index
 * past the end.
 */
#pragma once
// The four storage formats of pre-computed per-vertex lighting.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitAbc.h"

namespace VYN::KCORE {

// References of type REF; console forms convert colour-offset steps.
template <typename REF, int32_t FORMAT, bool CONSOLE>
class VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES : public VERTICES_PSEUDO_DYNAMIC_LIT_ABC {
 public:
  VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES() = default;
  // During construction this call resolves to this template's CopyFrom, so references are copied
  // along with the weights.
  VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other) { CopyFrom(other); }

  int32_t GetFormat() const override { return FORMAT; }
  uint32_t GetReference(uint32_t i) const override { return i < m_references.size() ? m_references[i] : 0; }
  const REF* GetReferences() const { return m_references.data(); }
  void CopyFrom(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other) override;
  void Resize(uint32_t n) override;
  void Apply(GEOMETRY_ABC& geometry, uint32_t oldColour, uint32_t newColour) override;
  bool Read(IO_STREAM& stream, GEOMETRY_PS2* console) override;
  void Write(IO_STREAM& stream) const override;

 protected:
  // The vector's size also guards the write to m_bytes, which relies on both having one length;
  // SetBytes replaces the weights alone.
  void Store(uint32_t i, REF reference, uint8_t weight) {
    if (i < m_references.size()) m_references[i] = reference, m_bytes[i] = weight;
  }

 private:
  // Entry i belongs with m_bytes[i]. Values are steps from the entry before: 4, 6 means vertices 4
  // and 10.
  std::vector<REF> m_references;
};

class VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PC : public VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<uint16_t, 1, false> {
 public:
  using VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES::VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES;
  void SetEntryPC(uint32_t i, uint16_t reference, uint8_t weight) override { Store(i, reference, weight); }
};

class VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PCPACKED : public VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<uint8_t, 2, false> {
 public:
  using VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES::VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES;
  void SetEntryPCPacked(uint32_t i, uint8_t reference, uint8_t weight) override { Store(i, reference, weight); }
};

class VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PS2 : public VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<uint16_t, 3, true> {
 public:
  using VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES::VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES;
  void SetEntryPS2(uint32_t i, uint16_t reference, uint8_t weight) override { Store(i, reference, weight); }
};

class VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PS2PACKED : public VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<uint8_t, 4, true> {
 public:
  using VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES::VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES;
  void SetEntryPS2Packed(uint32_t i, uint8_t reference, uint8_t weight) override { Store(i, reference, weight); }
};

}  // namespace VYN::KCORE
