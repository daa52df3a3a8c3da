// The stream form of the device geometry and the conversion of console
// geometry into it.
#include <algorithm>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {
// Indices are 16 bits: no geometry has more vertices than they can name.
constexpr int32_t kStreamVertexLimit = 65536;

// Signed, so a position beyond the size gives a negative rest, which the length tests refuse.
int64_t BytesLeft(IO_STREAM& stream) { return int64_t(stream.GetSize()) - int64_t(stream.GetPos()); }

// Bytes of one vertex record of the PC form.
int64_t RecordBytes(int32_t format, int32_t version, int32_t uvSets) {
  // A UV set is two floats. Format 1 with one set takes 12 + 4 + 4 + 8 = 28 bytes from version 3
  // on and 24 before, when there was no specular colour.
  const int64_t uv = 8 * int64_t(uvSets);
  const int64_t specular = version >= 3 ? 4 : 0;
  // These sizes must match what ReadVertices takes per vertex, 12 bytes a vector and 4 a colour.
  // If the two drift apart, the truncation test there no longer covers the reads.
  switch (format) {
    case 1: return 12 + 4 + specular + uv;
    case 4:
    case 9: return 24 + 4 + specular + uv;
    case 8: return 36 + uv;
    default: return 24 + uv;
  }
}

void StreamVector(IO_STREAM& stream, VECTOR& v) {
  float x = 0, y = 0, z = 0;
  stream.GetFloat(x);
  stream.GetFloat(y);
  stream.GetFloat(z);
  v = VECTOR(x, y, z);
}

void StreamColour(IO_STREAM& stream, COLOR& c) {
  uint32_t packed = 0;
  stream.GetULong(packed);
  c = COLOR(packed);
}
}  // namespace

// The common way out for unusable data, also for RestoreFromImage: an empty geometry with
// m_refused set. The caller still has to return false itself. A later read, restore or conversion
// clears the mark.
void GEOMETRY_DX::Refuse(const char* why) {
  LogWarning("GEOMETRY: %s; the geometry is refused (no buffers, never drawn)", why);
  FreeAllocated();
  SetCounts(0, 0, 0);
  SetIndexRange(0, 0);
  m_refused = true;
  Lend();
}

// The order of the reads is the stream format. The version must be set beforehand, as it decides
// which fields exist.
bool GEOMETRY_DX::Read(IO_STREAM& stream) {
  m_refused = false;
  const int32_t version = GetVersion();
  if (version < 1 || version > 9) {
    LogWarning("GEOMETRY: stream version %d unknown", version);
    Refuse("the version is outside 1 to 9");
    return false;
  }
  if (version >= 5) {
    if (BytesLeft(stream) < 4) {
      Refuse("the console flag does not fit in the data");
      return false;
    }
    int32_t console = 0;
    stream.GetLong(console);
    // Any value but 0 hands over to the console form, whose answer is final.
    if (console != 0) return ReadConsole(stream);
  }
  if (!ReadHeader(stream)) {
    Refuse("the header is unreadable");
    return false;
  }
  if (BytesLeft(stream) < 8) {
    Refuse("the counts do not fit in the data");
    return false;
  }
  int32_t uvSets = 0, vertexCount = 0;
  stream.GetLong(uvSets);
  stream.GetLong(vertexCount);
  bool isStatic = false;
  if (version >= 7) {
    if (BytesLeft(stream) < 1) {
      Refuse("the static flag does not fit in the data");
      return false;
    }
    stream.GetBool(isStatic);
  }
  const int32_t format = GetVertexFormat();
  // Tested before Allocate, so a corrupt count cannot ask for memory.
  if (uvSets < 0 || uvSets > UV_SET_LIMIT || vertexCount < 0 || vertexCount > kStreamVertexLimit) {
    LogWarning("GEOMETRY: %d UV sets, %d vertices", uvSets, vertexCount);
    Refuse("a count is out of range");
    return false;
  }
  if ((format >= 5 && format <= 7) || format == 3) {
    LogWarning("GEOMETRY: vertex format %d", format);
    Refuse("the stream form carries no vertices of this vertex format");
    return false;
  }
  // Both readers have already called Refuse when they return false.
  if (!ReadVertices(stream, format, version, vertexCount, uvSets)) return false;
  if (!ReadIndexData(stream, version)) return false;
  ComputeIndexRange();
  if (BytesLeft(stream) < 1) {
    Refuse("the level-of-detail flag does not fit in the data");
    return false;
  }
  // The flag must be taken from the stream even if nothing comes of it, so that the stream stands
  // behind this geometry.
  GEOMETRY_PS2::ReadLodFlag(stream);
  m_static = isStatic;
  SetWholeDrawRange();
  // Only static geometry gets its buffers here. The filled flags matter later:
  // GEOMETRY_MANAGER::RestoreAll uploads vertices and indices only where they are set.
  if (isStatic) {
    CreateBuffers(format, vertexCount, GetIndexCount(), uvSets, true, false);
    SetFlags(GetFlags() | FLAG_VERTICES_FILLED | FLAG_INDICES_FILLED);
    RefreshBuffers();
  }
  return true;
}

// Spreads interleaved records over the separate arrays. The size of all records is tested once, so
// the loop needs no test per value.
bool GEOMETRY_DX::ReadVertices(IO_STREAM& stream, int32_t format, int32_t version, int32_t count, int32_t uvSets) {
  if (int64_t(count) * RecordBytes(format, version, uvSets) > BytesLeft(stream)) {
    LogWarning("GEOMETRY: %d vertex records of format %d do not fit in the data", count, format);
    Refuse("the vertex records are truncated");
    return false;
  }
  // Passes 0 indices, since ReadIndexData sets their number once it is known.
  Allocate(count, 0, uvSets);
  // Every form but the coloured ones and the per-pixel one keeps normals.
  if (m_normals.empty()) Resize(m_normals, count, VECTOR(0, 0, 0));
  if (format == 1) Free(m_normals);
  Lend();
  for (int32_t i = 0; i < count; ++i) {
    const size_t v = size_t(i);
    StreamVector(stream, m_positions[v]);
    if (format != 1) StreamVector(stream, m_normals[v]);
    if (format == 8) StreamVector(stream, m_basis[v]);
    if (format == 1 || format == 4 || format == 9) {
      StreamColour(stream, m_colours[v]);
      // Versions 1 and 2 carry no specular colour; the array gets 0 so that it still holds defined
      // values.
      if (version >= 3)
        StreamColour(stream, m_speculars[v]);
      else
        m_speculars[v] = COLOR(0u);
    }
    for (int32_t set = 0; set < uvSets; ++set) {
      float u = 0, w = 0;
      stream.GetFloat(u);
      stream.GetFloat(w);
      m_uvs[set][v] = POINT2D(u, w);
    }
  }
  return true;
}

// Ends with one index list whatever the version: stored whole from version 4 on, as separate
// strips before. It grows in a local vector and is swapped in only after every index has passed.
bool GEOMETRY_DX::ReadIndexData(IO_STREAM& stream, int32_t version) {
  std::vector<uint16_t> joined;
  if (version >= 4) {
    if (BytesLeft(stream) < 4) {
      Refuse("the index count does not fit in the data");
      return false;
    }
    int32_t count = 0;
    stream.GetLong(count);
    // Widened to 64 bits before doubling, so a huge count cannot wrap past the test.
    if (count < 0 || int64_t(count) * 2 > BytesLeft(stream)) {
      LogWarning("GEOMETRY: %d indices", count);
      Refuse("the indices do not fit in the data");
      return false;
    }
    joined.resize(size_t(count));
    for (uint16_t& index : joined) stream.GetUShort(index);
  } else {
    if (BytesLeft(stream) < 4) {
      Refuse("the strip count does not fit in the data");
      return false;
    }
    int32_t strips = 0;
    stream.GetLong(strips);
    // Each strip has at least a 4-byte length, which bounds the loop before it starts.
    if (strips < 0 || int64_t(strips) * 4 > BytesLeft(stream)) {
      LogWarning("GEOMETRY: %d strips", strips);
      Refuse("the strips do not fit in the data");
      return false;
    }
    // Strips joined by repeated indices into one strip; each strip starts
    // on an even position so that it keeps its winding.
    bool even = true;
    // Strips 0 1 2 and 3 4 5 become 0 1 2 2 3 3 3 4 5: one 2 closes the first, one 3 leads in, and
    // another 3 moves the second strip to place 6. Behind 0 1 2 3 the closing 3 and the lead-in
    // already reach place 6, so no further index is added.
    for (int32_t k = 0; k < strips; ++k) {
      if (BytesLeft(stream) < 4) {
        Refuse("a strip length does not fit in the data");
        return false;
      }
      int32_t length = 0;
      stream.GetLong(length);
      // The 3 covers the repeats one strip can add, two in front and one behind. The joined list
      // is kept within 1048576 indices, the limit a stored image has too.
      if (length < 0 || int64_t(length) * 2 > BytesLeft(stream) || joined.size() + size_t(length) + 3 > (1u << 20)) {
        LogWarning("GEOMETRY: a strip of %d indices", length);
        Refuse("a strip does not fit in the data");
        return false;
      }
      std::vector<uint16_t> strip(static_cast<size_t>(length));
      for (uint16_t& index : strip) stream.GetUShort(index);
      if (strip.empty()) continue;  // nothing to join
      if (k > 0) {
        joined.push_back(strip.front());
        even = !even;
      }
      if (!even) {
        joined.push_back(strip.front());
        even = true;
      }
      joined.insert(joined.end(), strip.begin(), strip.end());
      if (k + 1 < strips) joined.push_back(strip.back());
      // A strip and its closing repeat take length + 1 places, so only an even length flips the
      // parity.
      if (length % 2 == 0) even = !even;
    }
  }
  // Relies on ReadVertices having set the vertex count before.
  for (uint16_t index : joined) {
    if (index >= GetVertexCount()) {
      LogWarning("GEOMETRY: index %u beyond %d vertices", unsigned(index), GetVertexCount());
      Refuse("an index names no vertex");
      return false;
    }
  }
  m_indices.swap(joined);
  SetCounts(GetVertexCount(), int32_t(m_indices.size()), GetUVSetCount());
  Lend();
  return true;
}

// Start and length of the span of vertices used: indices 7, 4, 9 give start 4 and length 6.
void GEOMETRY_DX::ComputeIndexRange() {
  if (m_indices.empty()) {
    SetIndexRange(0, 0);
    return;
  }
  const auto [low, high] = std::minmax_element(m_indices.begin(), m_indices.end());
  SetIndexRange(*low, uint16_t(*high - *low + 1));
}

bool GEOMETRY_DX::ReadConsole(IO_STREAM& stream) {
  // The console reader reads its own flag.
  stream.SeekBackward(4);
  // Deleted here only if the read fails. BuildFromPS2Geometry keeps the object in m_console, even
  // when it refuses the format, so it must not be deleted after that call.
  auto* console = new GEOMETRY_PS2();
  // Read looks for a flag and a body only from version 5 on, so it needs the version first.
  console->SetVersion(GetVersion());
  // The console reader also answers true, with no vertices, for a flag other than 1; hence the
  // test of the count.
  if (!console->Read(stream) || console->GetVertexCount() <= 0) {
    delete console;
    Refuse("the console form is unreadable");
    return false;
  }
  if (!BuildFromPS2Geometry(console)) return false;
  // The conversion indexes every vertex, so the range is as long as the vertex count.
  SetIndexRange(GetFirstIndex(), uint16_t(GetVertexCount()));
  return true;
}

// Takes ownership of console, frees the one held before and makes indexed, static geometry with
// buffers from it. The console already held may be passed again. A null pointer changes nothing.
bool GEOMETRY_DX::BuildFromPS2Geometry(GEOMETRY_PS2* console) {
  if (console == nullptr) return false;
  if (m_console != console) delete m_console;
  m_console = console;
  m_refused = false;
  const int32_t consoleKind = console->GetPrimitiveKind();
  const int32_t format = console->GetVertexFormat();
  SetKinds(consoleKind, format);
  SetPolygonCount(console->GetPolygonCount());
  SetHeaderValue(console->GetHeaderValue());
  SetMaterial(nullptr, nullptr);
  if (format == 8) {
    Refuse("console geometry of vertex format 8 has no conversion");
    return false;
  }
  const int32_t count = console->GetVertexCount();
  const int32_t uvSets = std::clamp(console->GetUVSetCount(), 0, int32_t(UV_SET_LIMIT));
  Allocate(count, 0, uvSets);
  const bool normals = !(format == 1 || format == 3 || format == 5);
  if (normals && m_normals.empty()) Resize(m_normals, count, VECTOR(0, 0, 0));
  const bool colours = format == 1 || format == 3 || format == 4 || format == 9 || format == 5 || format == 7;
  const bool weights = format == 5 || format == 6 || format == 7;
  Lend();
  // Each attribute is read run by run, every packet's array checked once; a
  // vertex that no run holds keeps what it has (the accessors answer it
  // absent), weights and restart codes read 0 there.
  using RUNS = GEOMETRY_PS2::ATTRIBUTE_RUNS;
  using RUN = GEOMETRY_PS2::ATTRIBUTE_RUN;
  const GEOMETRY_PS2& from = *console;
  // Gathers the bits of all attributes read, for the test before the final SeekVertex.
  uint32_t read = 1u << GEOMETRY_PS2::ATTR_POSITION;
  RUNS(from, GEOMETRY_PS2::ATTR_POSITION).ForEachRun([&](const RUN& run) {
    from.DecodePositions(run, &m_positions[run.first]);
  });
  if (normals) {
    read |= 1u << GEOMETRY_PS2::ATTR_NORMAL;
    RUNS(from, GEOMETRY_PS2::ATTR_NORMAL).ForEachRun([&](const RUN& run) {
      GEOMETRY_PS2::DecodeNormals(run, &m_normals[run.first]);
    });
  }
  if (colours) {
    read |= 1u << GEOMETRY_PS2::ATTR_COLOUR;
    RUNS(from, GEOMETRY_PS2::ATTR_COLOUR).ForEachRun([&](const RUN& run) {
      GEOMETRY_PS2::DecodeColours(run, &m_colours[run.first]);
    });
    std::fill_n(m_speculars.begin(), count, COLOR(0u));
  }
  for (int32_t set = 0; set < uvSets; ++set) {
    const int32_t attribute = set == 1 ? GEOMETRY_PS2::ATTR_UV1 : GEOMETRY_PS2::ATTR_UV0;
    read |= 1u << attribute;
    std::vector<POINT2D>& uvs = m_uvs[set];
    RUNS(from, attribute).ForEachRun([&](const RUN& run) { from.DecodeUVs(run, &uvs[run.first]); });
  }
  if (weights) {
    const int32_t attributes[3] = {GEOMETRY_PS2::ATTR_WEIGHT1, GEOMETRY_PS2::ATTR_WEIGHT2, GEOMETRY_PS2::ATTR_WEIGHT3};
    for (int32_t k = 0; k < 3; ++k) {
      read |= 1u << attributes[k];
      std::vector<float>& out = m_weights[k];
      std::fill_n(out.begin(), count, 0.0f);
      RUNS(from, attributes[k]).ForEachRun([&](const RUN& run) { GEOMETRY_PS2::DecodeWeights(run, &out[run.first]); });
    }
  }
  if (consoleKind == KIND_STRIP) SetKinds(KIND_INDEXED_STRIP, format);
  if (consoleKind == KIND_LIST) SetKinds(KIND_INDEXED_LIST, format);
  // The index list; restart codes repeat the previous index (none before
  // the first vertex).
  std::vector<uint16_t> indices;
  indices.reserve(size_t(count));
  // Only a strip with bit 0x200 uses the codes; for anything else the indices are simply 0 to
  // count - 1.
  const bool restart = consoleKind == KIND_STRIP && (console->GetAttributeMask() & 0x200u) != 0;
  std::vector<uint8_t> codes;
  if (restart) {
    read |= 1u << GEOMETRY_PS2::ATTR_RESTART;
    codes.assign(size_t(count), 0);
    RUNS(from, GEOMETRY_PS2::ATTR_RESTART).ForEachRun([&](const RUN& run) {
      GEOMETRY_PS2::DecodeCodes(run, &codes[run.first]);
    });
  }
  // Codes 2 1 0 2 1 0 on six vertices give 0 0 1 2 2 2 3 3 4 5: the first code is passed over, and
  // the repeats leave 0 1 2 and 3 4 5 as the only triangles with area.
  for (int32_t j = 0; j < count; ++j) {
    if (restart && j > 0) {
      const uint8_t code = codes[size_t(j)];
      const int repeats = code == 1 ? 1 : code == 2 ? 2 : 0;
      for (int r = 0; r < repeats; ++r) indices.push_back(uint16_t(j - 1));
    }
    indices.push_back(uint16_t(j));
  }
  // The console geometry's read cursor ends where reading every vertex in
  // turn leaves it.
  if ((console->GetAttributeMask() & read) != 0) console->SeekVertex(uint32_t(count - 1));
  m_indices.swap(indices);
  SetCounts(count, int32_t(m_indices.size()), uvSets);
  Lend();
  SetWholeDrawRange();
  m_static = true;
  CreateBuffers(format, count, GetIndexCount(), uvSets, true, false);
  SetFlags(GetFlags() | FLAG_VERTICES_FILLED | FLAG_INDICES_FILLED);
  RefreshBuffers();
  return true;
}

}  // namespace VYN::KCORE
