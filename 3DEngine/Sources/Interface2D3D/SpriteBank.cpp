/*
 * Maps integer ids to sprite objects, which the bank also holds as its container children. Two
 * lists run in parallel: m_entries has the id and object, and m_childIndexes the child position an
 * entry was loaded from, or -1 for a sprite added by call. Loading takes two steps: ReadBody pairs
 * the ids of the chunk with the children by position, and InstanciateReferences later fetches
 * those children again. Lookups go from the front and the first match wins, since duplicate ids
 * are accepted.
 */
#include "3DEngine/Sources/Interface2D3D/SpriteBank.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor needs its address, while the construct function it
// installs needs the descriptor.
void InitSpriteBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_spriteBankDescriptor(VYN_STRING(""), SPRITE_BANK::CLASS_ID, nullptr,
                                                               static_cast<int32_t>(sizeof(SPRITE_BANK)),
                                                               &InitSpriteBankClass, VYN_STRING(""),
                                                               KCOM::GetCommunicatorContainerDescriptor());

int32_t ConstructSpriteBank(void* self, void*, void* arguments) {
  new (self) SPRITE_BANK(&s_spriteBankDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSpriteBank(void* self, void*, void*) {
  // The pointer arrives as the communicator base, so the cast goes through that type to reach the
  // full object.
  static_cast<SPRITE_BANK*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SPRITE_BANK();
  return 0;
}

void ReadSpriteBankChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* bank = dynamic_cast<SPRITE_BANK*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (bank != nullptr && stream != nullptr) bank->ReadBody(*stream);
}

void InitSpriteBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSpriteBank, &DestructSpriteBank);
  descriptor->AddChunkReader("SPB_CHK", 1, &ReadSpriteBankChunk);
}

constexpr bool SPRITE_CHILD_OWNED = true;  // child kind 1

// Identity is the handle, so two null references count as the same object.
bool SameObject(const COM_INSTANCE& a, const COM_INSTANCE& b) { return a.GetHandle() == b.GetHandle(); }

}  // namespace

SPRITE_BANK::SPRITE_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

SPRITE_BANK::~SPRITE_BANK() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SPRITE_BANK::GetClassDescriptor() { return &s_spriteBankDescriptor; }

// The base class goes first, so that GetChild below gives the instanciated children. Entries with
// index -1, or an index past the children, keep the object they have.
void SPRITE_BANK::InstanciateReferences(int32_t value) {
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const int32_t child = m_childIndexes[i];
    if (child >= 0 && child < GetChildCount()) m_entries[i].object = GetChild(child);
  }
}

// Both lists must grow together, as they share one index. A null object still gets an entry, but
// no child.
void SPRITE_BANK::AddSprite(int32_t id, const COM_INSTANCE& object) {
  m_entries.push_back(SPRITE_ENTRY{id, object});
  m_childIndexes.push_back(-1);
  if (object.GetHandle() != nullptr) AddChild(object.GetHandle(), SPRITE_CHILD_OWNED);
}

void SPRITE_BANK::CopyFrom(const SPRITE_BANK& other) {
  EraseChildren(0, GetChildCount());
  // A copy of the other's entries: copying a bank into itself adds each of
  // its sprites once more.
  const std::vector<SPRITE_ENTRY> entries = other.m_entries;
  for (const SPRITE_ENTRY& entry : entries) AddSprite(entry.id, entry.object);
}

void SPRITE_BANK::RemoveEntry(size_t index) {
  // A copy, because erasing the entry destroys the reference that was read from it. The index must
  // be valid; both callers take it from their loop.
  const COM_INSTANCE object = m_entries[index].object;
  if (object.GetHandle() != nullptr) RemoveChild(object.GetHandle());
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
  m_childIndexes.erase(m_childIndexes.begin() + static_cast<std::ptrdiff_t>(index));
}

// Removes the first match only: with ids 5, 7, 5 the second 5 stays and answers the next lookup.
void SPRITE_BANK::RemoveSpriteById(int32_t id) {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (m_entries[i].id != id) continue;
    RemoveEntry(i);
    return;
  }
}

void SPRITE_BANK::RemoveSprite(const COM_INSTANCE& object) {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    if (!SameObject(m_entries[i].object, object)) continue;
    RemoveEntry(i);
    return;
  }
}

// The result is null for an unknown id and also for an entry added without an object; HasId tells
// the two apart.
COM_INSTANCE SPRITE_BANK::GetSprite(int32_t id) const {
  for (const SPRITE_ENTRY& entry : m_entries)
    if (entry.id == id) return entry.object;
  return COM_INSTANCE();
}

// An entry may itself carry the id -1, so HasSprite is the sure test for presence.
int32_t SPRITE_BANK::GetSpriteId(const COM_INSTANCE& object) const {
  for (const SPRITE_ENTRY& entry : m_entries)
    if (SameObject(entry.object, object)) return entry.id;
  return -1;
}

bool SPRITE_BANK::HasId(int32_t id) const {
  for (const SPRITE_ENTRY& entry : m_entries)
    if (entry.id == id) return true;
  return false;
}

bool SPRITE_BANK::HasSprite(const COM_INSTANCE& object) const {
  for (const SPRITE_ENTRY& entry : m_entries)
    if (SameObject(entry.object, object)) return true;
  return false;
}

// The children must be in place before this runs, since their count limits the ids and each id
// belongs to the child at its position. Entries are appended to those already there, and those
// read before a failure stay.
bool SPRITE_BANK::ReadBody(KCORE::IO_STREAM& stream) {
  const int32_t bank = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  if (stream.GetSize() - stream.GetPos() < 4) {
    LogWarning("SPRITE_BANK %d : \"SPB_CHK\" chunk cut short", bank);
    return false;
  }
  uint32_t count = 0;
  stream.GetUInt(count);
  const uint32_t children = static_cast<uint32_t>(GetChildCount());
  if (count > children) {
    LogWarning("SPRITE_BANK %d : \"SPB_CHK\" lists %u ids for %u children; the ids past the children are ignored",
               bank, count, children);
  }
  // Bounded by both counts: 5 ids for 3 children reads three entries and returns false, while 2
  // ids for 3 children leaves the third child without an id and returns true.
  for (uint32_t i = 0; i < count && i < children; ++i) {
    if (stream.GetSize() - stream.GetPos() < 4) {
      LogWarning("SPRITE_BANK %d : \"SPB_CHK\" chunk cut short after %u ids", bank, i);
      return false;
    }
    int32_t id = 0;
    stream.GetInt(id);
    m_entries.push_back(SPRITE_ENTRY{id, GetChild(static_cast<int32_t>(i))});
    m_childIndexes.push_back(static_cast<int32_t>(i));
  }
  return count <= children;
}

// Writes what ReadBody expects, a count and then 4 bytes for each id, so three entries take 16
// bytes. The objects are not written here; the order of the ids is what ties them to the children
// on reading.
void SPRITE_BANK::WriteBody(KCORE::IO_STREAM& stream) const {
  stream.PutUInt(static_cast<uint32_t>(m_entries.size()));
  for (const SPRITE_ENTRY& entry : m_entries) stream.PutInt(entry.id);
}

}  // namespace VYN::M3D
