#pragma once
// One language's localised material: the texts (16-bit strings found by an
// 8-bit key) and the objects (references to engine objects such as textures
// and sounds, found by a key) of a localisation container.
//
// Within a table a key names at most one text and at most one object; the
// adding operations refuse a key that exists (a text with a bare warning, an
// object silently). Keys are compared exactly and looked up by a linear scan
// from the first entry. Keys stored by AddText and AddObject, and every key
// after InstanciateReferences, carry no leading or trailing blanks.
//
// An object entry holds a counted reference, an identity {class id, object
// id} ({0, 0} for none), or both; GetObject rebuilds the reference from the
// identity when the entry holds none, without storing it.
//
// Misses of GetText and SetText, and a duplicate AddText, log a warning with
// no text of its own ("[WARNING] : "). Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"

namespace VYN {

struct LOCALIZED_TEXT {
  VYN_STRING key;
  VYN_STRING_UNICODE text;
};

struct LOCALIZED_OBJECT {
  VYN_STRING key;
  COM_INSTANCE object;
  COM_ID id;
};

class LOCALIZATION_TABLE {
 public:
  explicit LOCALIZATION_TABLE(const VYN_STRING& language) : m_language(language) {}
  LOCALIZATION_TABLE(const LOCALIZATION_TABLE& other) = default;
  LOCALIZATION_TABLE& operator=(const LOCALIZATION_TABLE& other) = default;
  ~LOCALIZATION_TABLE() = default;

  const VYN_STRING& GetLanguage() const { return m_language; }

  // ---- texts ----
  bool HasText(const VYN_STRING& key) const;
  // out = the entry's text; a miss gives the empty text and a bare warning.
  void GetText(const VYN_STRING& key, VYN_STRING_UNICODE& out) const;
  // A miss adds nothing and logs a bare warning.
  void SetText(const VYN_STRING& key, const VYN_STRING_UNICODE& text);
  // Appends {key trimmed, text}; a key that exists keeps its text (bare
  // warning).
  void AddText(const VYN_STRING& key, const VYN_STRING_UNICODE& text);
  void RemoveText(const VYN_STRING& key);
  int32_t GetTextCount() const { return static_cast<int32_t>(m_texts.size()); }
  const LOCALIZED_TEXT& GetTextAt(int32_t i) const { return m_texts[static_cast<size_t>(i)]; }

  // ---- objects ----
  bool HasObject(const VYN_STRING& key) const;
  // The entry's reference, or one rebuilt from its identity; the empty
  // reference when no entry has the key or the entry has neither.
  void GetObject(const VYN_STRING& key, COM_INSTANCE& out) const;
  void GetObjectAt(int32_t i, COM_INSTANCE& out) const;
  // Replaces the entry's reference and recomputes its identity.
  void SetObject(const VYN_STRING& key, const COM_INSTANCE& object);
  // out unchanged when no entry has the key.
  void GetObjectId(const VYN_STRING& key, COM_ID& out) const;
  // Appends {key trimmed, reference, its identity} unless the key exists.
  void AddObject(const VYN_STRING& key, const COM_INSTANCE& object);
  // Appends {key as given, no reference, the identity} unless the key exists.
  void AddObjectById(const VYN_STRING& key, int32_t classId, int32_t objectId);
  void RemoveObject(const VYN_STRING& key);
  int32_t GetObjectCount() const { return static_cast<int32_t>(m_objects.size()); }
  const LOCALIZED_OBJECT& GetObjectEntryAt(int32_t i) const { return m_objects[static_cast<size_t>(i)]; }

  // After loading: the packed ids the reader left in the references become
  // references, then every key is trimmed.
  void InstanciateReferences();
  // Before unloading: every reference emptied (identities stay).
  void ReleaseReferences();
  // Every object obtained (as GetObjectAt) and asked for its communicator.
  void LoadAllObjects(int32_t flag);

  // The identity of a reference: {class id, object id} when set and both are
  // non-zero, else {0, 0}.
  static COM_ID IdentityOf(const COM_INSTANCE& object);

 private:
  int32_t FindText(const VYN_STRING& key) const;
  int32_t FindObject(const VYN_STRING& key) const;

  VYN_STRING m_language;
  std::vector<LOCALIZED_TEXT> m_texts;
  std::vector<LOCALIZED_OBJECT> m_objects;
};

}  // namespace VYN
