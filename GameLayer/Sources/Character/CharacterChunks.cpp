// CHARACTER's chunk "CHAR" (versions 1 and 2) and its saved state.
#include <cmath>
#include <cstring>

#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Character/NodeSavedState.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// The chunk's fields, decoded whole before anything is applied.
struct CHARACTER_CHUNK {
  int32_t catalogClass = 0, catalogId = 0;
  int32_t skinClass = 0, skinId = 0;
  // These defaults never reach the character: the offset is applied only from version 2 on, where
  // the read has replaced all three, and a version 1 chunk leaves the character's own offset
  // alone.
  float vapour[3] = {0.0f, -2.0f, 8.0f};
};

// Takes the record in one read: four 32-bit words (16 bytes), then from version 2 on three floats
// at bytes 16, 20 and 24 (28 in all). On false the chunk may be half filled, so the caller must
// drop it.
bool ReadCharacterChunkFields(KCORE::IO_STREAM& stream, int32_t version, CHARACTER_CHUNK& chunk) {
  uint8_t bytes[28] = {};
  const int32_t size = version >= 2 ? 28 : 16;
  if (stream.ReadAvailable(bytes, size) != size) return false;
  // Copied rather than cast, because a byte buffer need not be aligned for int32_t; the words are
  // taken in the machine's own byte order.
  const auto word = [&](int32_t i) {
    int32_t value;
    std::memcpy(&value, bytes + 4 * i, sizeof(value));
    return value;
  };
  chunk.catalogClass = word(0);
  chunk.catalogId = word(1);
  chunk.skinClass = word(2);
  chunk.skinId = word(3);
  if (version >= 2)
    for (int32_t i = 0; i < 3; ++i) {
      std::memcpy(&chunk.vapour[i], bytes + 16 + 4 * i, sizeof(float));
      // One NaN or infinity rejects the whole chunk, the catalog and skin references included.
      if (!std::isfinite(chunk.vapour[i])) return false;
    }
  return true;
}

// A reference read as (class id, object id): both 0 or more name that
// object; the classes the character takes (the catalog, the skin) are the
// only ones it keeps.
COM_INSTANCE CharacterChunkReference(int32_t classId, int32_t objectId, int32_t expected) {
  if (classId < 0 || objectId < 0 || classId != expected) return COM_INSTANCE();
  return COM_INSTANCE(classId, objectId);
}

void ReadCharacterChunk(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  if (stream == nullptr || instance == nullptr) return;
  // A void pointer carries no type, so it must have been made from a COMMUNICATOR pointer; only
  // from there can dynamic_cast turn down an object of another class.
  auto* character = dynamic_cast<CHARACTER*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (character == nullptr) return;
  const COM_HANDLE* handle = character->GetHandle();
  const int32_t id = handle != nullptr ? handle->GetObjectId() : 0;
  CHARACTER_CHUNK chunk;
  if (!ReadCharacterChunkFields(*stream, version, chunk)) {
    LogWarning("CHARACTER %d : chunk \"CHAR\" version %d is cut short or damaged; it is ignored", id, version);
    return;
  }
  // Negative words and class 0 count as a plain lack of a reference and stay silent; only some
  // other class is worth the warning.
  const bool otherCatalog = chunk.catalogClass >= 0 && chunk.catalogId >= 0 &&
                            chunk.catalogClass != CHARACTER::CATALOG_CLASS_ID && chunk.catalogClass != 0;
  const bool otherSkin = chunk.skinClass >= 0 && chunk.skinId >= 0 && chunk.skinClass != CHARACTER::SKIN_CLASS_ID &&
                         chunk.skinClass != 0;
  if (otherCatalog || otherSkin)
    LogWarning("CHARACTER %d : chunk \"CHAR\" names a catalog of class %d and a skin of class %d; a reference of "
               "another class counts as none",
               id, chunk.catalogClass, chunk.skinClass);
  COM_INSTANCE catalog =
      CharacterChunkReference(chunk.catalogClass, chunk.catalogId, CHARACTER::CATALOG_CLASS_ID);
  COM_INSTANCE skin = CharacterChunkReference(chunk.skinClass, chunk.skinId, CHARACTER::SKIN_CLASS_ID);
  // The chunk's reference wins; failing that, an id the character already holds is used. With (-1,
  // -1) in the chunk and a linked id of 12, the catalog becomes object 12.
  if (catalog.IsNull() && character->GetLinkedObjectId() > 0)
    catalog = COM_INSTANCE(CHARACTER::CATALOG_CLASS_ID, character->GetLinkedObjectId());
  // Writes the id back so that it agrees with the reference set below; with no catalog at all the
  // old id stays.
  if (!catalog.IsNull()) character->SetLinkedObjectId(catalog.GetHandle()->GetObjectId());
  if (skin.IsNull() && character->GetSkinId() > 0) skin = COM_INSTANCE(CHARACTER::SKIN_CLASS_ID, character->GetSkinId());
  if (!skin.IsNull()) character->SetSkinId(skin.GetHandle()->GetObjectId());
  character->SetLinkedObject(catalog);
  character->SetSkinReference(skin);
  if (version >= 2) character->SetVapourOffset(chunk.vapour[0], chunk.vapour[1], chunk.vapour[2]);
  // Only a lacking catalog is reported; a character without a skin passes silently.
  if (catalog.IsNull())
    LogWarning("CHARACTER %d : chunk \"CHAR\" names no usable catalog; the character has none", id);
}

}  // namespace

// The callback receives no version number, so each version needs an entry point of its own that
// supplies it.
void CHARACTER::ReadCharacterChunk1(KCORE::IO_STREAM* stream, void* instance) { ReadCharacterChunk(stream, instance, 1); }
void CHARACTER::ReadCharacterChunk2(KCORE::IO_STREAM* stream, void* instance) { ReadCharacterChunk(stream, instance, 2); }

// ---------------------------------------------------------------------------
// Saved state

void CHARACTER::SaveState(const VYN_STRING& section, int32_t key) { NODE_SAVED_STATE::Save(*this, section, key); }

void CHARACTER::LoadState(const VYN_STRING& section, int32_t key) { NODE_SAVED_STATE::Load(*this, section, key); }

void CHARACTER::WriteState(KCORE::IO_STREAM& stream) { NODE_SAVED_STATE::Write(stream, GetNode()); }

void CHARACTER::ReadState(KCORE::IO_STREAM& stream) { NODE_SAVED_STATE::Read(stream, GetNode(), "CHARACTER::ReadState"); }

}  // namespace VYN::SINT
