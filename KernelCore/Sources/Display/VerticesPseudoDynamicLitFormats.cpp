/*
 * Stores, reads, writes and applies pairs of reference and weight through one template,
 * instantiated for 8-bit and 16-bit references with and without console conversion. The references
 * sit in a vector parallel to the base's weight array, and Resize and CopyFrom set both to one
 * length. Read fills both from the stream and, for console forms, rewrites the offset steps as
 * vertex steps in place, so a later Apply works on vertex steps. The factory maps format numbers
 * to the concrete classes.
 */
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitFormats.h"

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

template <typename REF, int32_t FORMAT, bool CONSOLE>
void VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<REF, FORMAT, CONSOLE>::CopyFrom(
    const VERTICES_PSEUDO_DYNAMIC_LIT_ABC& other) {
  // The base's own check would leave only the base call; without this one, the assign below would
  // zero the references before they are read.
  if (&other == this) return;
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC::CopyFrom(other);
  m_references.assign(m_byteCount, 0);
  // GetReference is virtual and 32 bits wide, so the source may be of another format. The cast
  // keeps the low bits: 300 becomes 44 in an 8-bit form.
  for (uint32_t i = 0; i < m_byteCount; ++i) m_references[i] = REF(other.GetReference(i));
}

template <typename REF, int32_t FORMAT, bool CONSOLE>
void VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<REF, FORMAT, CONSOLE>::Resize(uint32_t n) {
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC::Resize(n);
  m_references.assign(n, 0);
}

template <typename REF, int32_t FORMAT, bool CONSOLE>
void VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<REF, FORMAT, CONSOLE>::Apply(GEOMETRY_ABC& geometry, uint32_t oldColour,
                                                                         uint32_t newColour) {
  if constexpr (sizeof(REF) == 2) {
    geometry.ReplaceColorShare(COLOR(oldColour), COLOR(newColour), int32_t(m_byteCount), m_references.data(), m_bytes);
  } else {
    geometry.ReplaceColorShareByteSteps(COLOR(oldColour), COLOR(newColour), int32_t(m_byteCount), m_references.data(), m_bytes);
  }
  if (CONSOLE && geometry.GetPrimitiveKind() == 3) geometry.SyncRepeatedColours();
}

template <typename REF, int32_t FORMAT, bool CONSOLE>
bool VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<REF, FORMAT, CONSOLE>::Read(IO_STREAM& stream, GEOMETRY_PS2* console) {
  uint32_t count = 0;
  stream.GetULong(count);
  auto fail = [this](const char* what) {
    LogWarning("VERTICES_PSEUDO_DYNAMIC_LIT: %s; the lighting is dropped", what);
    Resize(0);
    return false;
  };
  // Compared in 64 bits and before Resize, so a corrupt count cannot cause a huge allocation. A
  // 16-bit form takes 3 bytes per entry, so 100 entries need 300 bytes left.
  if (int64_t(count) * int64_t(sizeof(REF) + 1) > int64_t(stream.GetSize()) - stream.GetPos())
    return fail("the entry count does not fit in the data");
  if (CONSOLE && console == nullptr && count > 0) return fail("no console geometry to convert through");
  Resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if constexpr (sizeof(REF) == 2) {
      stream.GetUShort(m_references[i]);
    } else {
      stream.GetUChar(m_references[i]);
    }
    stream.GetUChar(m_bytes[i]);
  }
  if (!CONSOLE) return true;
  int64_t sum = 0;
  int32_t previous = 0;
  // The running sum turns steps into absolute colour offsets, each mapped to a vertex and stored
  // as the distance from the previous one: vertices 4 and 10 become steps 4 and 6. A sum beyond 32
  // bits takes the same failure path as an unknown offset.
  for (uint32_t i = 0; i < count; ++i) {
    sum += m_references[i];
    const int32_t vertex = sum > 0x7FFFFFFF ? -1 : console->ColourOffsetToVertex(int32_t(sum));
    if (vertex < 0) return fail("a colour offset lies outside the console geometry");
    const int32_t step = vertex - previous;
    // A step that no longer fits the form's width would light other vertices.
    if (step < 0 || step > int32_t(REF(~REF(0)))) return fail("a converted step does not fit the format");
    m_references[i] = REF(step);
    previous = vertex;
  }
  return true;
}

template <typename REF, int32_t FORMAT, bool CONSOLE>
void VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<REF, FORMAT, CONSOLE>::Write(IO_STREAM& stream) const {
  stream.PutULong(m_byteCount);
  for (uint32_t i = 0; i < m_byteCount; ++i) {
    if constexpr (sizeof(REF) == 2) {
      stream.PutUShort(m_references[i]);
    } else {
      stream.PutUChar(m_references[i]);
    }
    stream.PutUChar(m_bytes[i]);
  }
}

// The template bodies live in this source file, so other files can link only against these
// instantiations; a new format needs a line here and a case in Create.
template class VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<uint16_t, 1, false>;
template class VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<uint8_t, 2, false>;
template class VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<uint16_t, 3, true>;
template class VERTICES_PSEUDO_DYNAMIC_LIT_REFERENCES<uint8_t, 4, true>;

VERTICES_PSEUDO_DYNAMIC_LIT_ABC* VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY::Create(int32_t format) {
  switch (format) {
    case 1: return new VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PC();
    case 2: return new VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PCPACKED();
    case 3: return new VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PS2();
    case 4: return new VERTICES_PSEUDO_DYNAMIC_LIT_FORMAT_PS2PACKED();
    default: return nullptr;
  }
}

VERTICES_PSEUDO_DYNAMIC_LIT_ABC* VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY::CreateCopy(
    const VERTICES_PSEUDO_DYNAMIC_LIT_ABC* source) {
  if (source == nullptr) return nullptr;
  VERTICES_PSEUDO_DYNAMIC_LIT_ABC* copy = Create(source->GetFormat());
  if (copy != nullptr) copy->CopyFrom(*source);
  return copy;
}

}  // namespace VYN::KCORE
