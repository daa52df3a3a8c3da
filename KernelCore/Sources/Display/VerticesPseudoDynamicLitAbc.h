#pragma once
// VERTICES_PSEUDO_DYNAMIC_LIT_ABC: pre-computed per-vertex lighting. For one
// light and one geometry, the vertices the light reaches (delta-coded
// references) with an 8-bit weight each; when the light's colour changes,
// every listed vertex colour moves by weight x (new - old) / 256. The base
// holds the weights (entry count and bytes); the four storage formats add the
// references: 1 PC (16-bit vertex steps), 2 PC packed (8-bit), 3 console
// (16-bit colour-offset steps converted on reading), 4 console packed.

#include <cstdint>

#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN::KCORE {

class GEOMETRY_ABC;
class GEOMETRY_PS2;
class IO_STREAM;

class VERTICES_PSEUDO_DYNAMIC_LIT_ABC : public VIRTUAL_OBJECT {
 public:
  // Count 0, no array.
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC() = default;
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other) { CopyFrom(other); }
  // Assigning an object to itself keeps its array; otherwise CopyFrom. Only
  // the count and the bytes are assigned.
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC& operator=(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other);
  ~VERTICES_PSEUDO_DYNAMIC_LIT_ABC() override;

  // Gives back this object's array, then takes a new array of other's count
  // (also for a count of 0) holding a copy of other's bytes (the weights);
  // a format also copies the references, taken in its own width.
  virtual void CopyFrom(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other);
  // Replaces the bytes with a copy of count bytes.
  void SetBytes(const void* bytes, uint32_t count);

  uint32_t GetByteCount() const { return m_byteCount; }
  uint8_t* GetBytes() const { return m_bytes; }
  uint32_t GetEntryCount() const { return m_byteCount; }
  const uint8_t* GetWeights() const { return m_bytes; }
  // The reference of entry i in 32 bits (0 for the base or past the count).
  virtual uint32_t GetReference(uint32_t i) const { return 0; }

  virtual int32_t GetFormat() const { return 0; }
  // Each format stores its own entries and ignores the other setters.
  virtual void SetEntryPC(uint32_t i, uint16_t reference, uint8_t weight) {}
  virtual void SetEntryPCPacked(uint32_t i, uint8_t reference, uint8_t weight) {}
  virtual void SetEntryPS2(uint32_t i, uint16_t reference, uint8_t weight) {}
  virtual void SetEntryPS2Packed(uint32_t i, uint8_t reference, uint8_t weight) {}
  // n zeroed entries; previous contents are lost.
  virtual void Resize(uint32_t n);
  // Blends the listed vertex colours of the geometry from old to new.
  virtual void Apply(GEOMETRY_ABC& geometry, uint32_t oldColour, uint32_t newColour) {}
  // The stream form: uint32 count, then per entry the reference and the
  // weight. Console forms convert their references through the console
  // geometry (required for them). False (logged, the object emptied) when
  // the count does not fit in the data or a reference does not convert.
  virtual bool Read(IO_STREAM& stream, GEOMETRY_PS2* console) { return false; }
  virtual void Write(IO_STREAM& stream) const {}

 protected:
  uint32_t m_byteCount = 0;
  uint8_t* m_bytes = nullptr;
};

class VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY {
 public:
  // A new empty object of format 1 to 4; null for any other number.
  static VERTICES_PSEUDO_DYNAMIC_LIT_ABC* Create(int32_t format);
  // A new object of the source's format holding a copy; null for null or 0.
  static VERTICES_PSEUDO_DYNAMIC_LIT_ABC* CreateCopy(const VERTICES_PSEUDO_DYNAMIC_LIT_ABC* source);
};

}  // namespace VYN::KCORE
