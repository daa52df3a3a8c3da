#pragma once
// The words a script hands the engine (an argument block's reference, text
// and by-address words, the storage of a value a script called) made into
// objects, texts and addresses in one checked way, for every library from
// here up. A word becomes:
// - a handle only when it is a live record of the handle pool;
// - an address only when script memory holds the whole value there;
// - a text only when its three words are sound (a buffer in script memory
//   or a string buffer, holding its capacity, a terminator inside it, a
//   length below the capacity): words a script holds (in script memory)
//   name only a buffer the machine made for a script's text, words the
//   engine made any live string buffer.
// Anything else is taken as none or empty, with a warning naming the call.
//
// What script memory is, and which call is running, the script machine
// knows: it fills SCRIPT_MEMORY_HOOKS when the program starts. Until then
// (a program without the machine) no address is script memory, and a text
// is sound only when its buffer is a live string buffer.
//
// Script memory is packed: a text or a reference a script's storage
// receives need not lie aligned for its type. ConstructInSlot builds such
// a value in aligned storage and copies its bytes there.

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringPools.h"

namespace VYN {

class COM_HANDLE;
class COM_INSTANCE;

struct SCRIPT_MEMORY_HOOKS {
  // Whether script memory holds size bytes at address.
  bool (*contains)(const void* address, int64_t size) = nullptr;
  // Whether three string words are a sound text: words in script memory
  // a sound text of the machine's scripts (its fill patterns refused too),
  // words elsewhere (the engine's) a sound text of any live buffer.
  bool (*isSoundString)(const void* words) = nullptr;
  // The engine call a script is making, for the warnings ("Script ...,
  // engine class ..., method ...").
  VYN_STRING (*describeCall)() = nullptr;
};

const SCRIPT_MEMORY_HOOKS& GetScriptMemoryHooks();
void SetScriptMemoryHooks(const SCRIPT_MEMORY_HOOKS& hooks);

// The string buffers the script machine made for the texts scripts hold:
// it claims each such buffer when a script's text takes it, and the claim
// ends when the buffer is given back, whoever gives it back (a buffer
// handed out again, to the engine or to a script, is unclaimed). A text
// of a script's words may be changed or freed only through a claimed
// buffer: one that another owner holds now (a script kept the words of a
// text it freed) is not the script's.
[[gnu::always_inline]] inline bool IsScriptTextBuffer(const void* buffer, int32_t capacity,
                                                      SIZE_CLASS_POOLS::POOLED_BUFFER* pooled = nullptr) {
  return g_vynStringPools.HoldsClaimedBuffer(buffer, capacity, pooled);
}
// Claims the buffer of the text whose words lie at words (any alignment),
// when it is a string buffer handed out now.
inline void ClaimScriptText(const void* words) {
  uint32_t word[3];
  std::memcpy(word, words, sizeof(word));
  if (word[0] != 0 && static_cast<int32_t>(word[2]) > 0)
    g_vynStringPools.Claim(reinterpret_cast<const void*>(static_cast<uintptr_t>(word[0])),
                           static_cast<int32_t>(word[2]));
}

// Whose buffers a text's words may name: any live string buffer (words the
// engine made), or only those the script machine claimed for the scripts'
// texts (words a script holds).
enum class TEXT_BUFFERS { LIVE, SCRIPTS };

// The test of a text's words {buffer, length, capacity}: no buffer with
// length and capacity 0, or a buffer of capacity bytes that is a string
// buffer of the given kind (pooled, when given, receives its pool
// element) or lies where inScriptMemory(buffer, capacity) answers true, a
// length from 0 to below the capacity and a terminator in the buffer. In
// line: the string instructions make it on every operand.
template <TEXT_BUFFERS BUFFERS = TEXT_BUFFERS::LIVE, typename IN_SCRIPT_MEMORY>
[[gnu::always_inline]] inline bool IsSoundTextWords(const uint32_t (&word)[3], SIZE_CLASS_POOLS::POOLED_BUFFER* pooled,
                                                    IN_SCRIPT_MEMORY inScriptMemory) {
  const int32_t length = static_cast<int32_t>(word[1]);
  const int32_t capacity = static_cast<int32_t>(word[2]);
  if (word[0] == 0) return length == 0 && capacity == 0;
  if (capacity <= 0 || length < 0 || length >= capacity) return false;
  const auto* buffer = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(word[0]));
  const bool held = BUFFERS == TEXT_BUFFERS::SCRIPTS ? IsScriptTextBuffer(buffer, capacity, pooled)
                                                      : IsLiveStringBuffer(buffer, capacity, pooled);
  // Nearly every buffer is a string buffer, and the terminator is nearly
  // always right after the text.
  return (held || inScriptMemory(buffer, capacity)) &&
         (buffer[length] == 0 || std::memchr(buffer, 0, static_cast<size_t>(capacity)) != nullptr);
}

class SCRIPT_WORDS {
 public:
  // The handle a reference word names: null for 0; null, with a warning
  // naming the call, for a word that is no live handle.
  static COM_HANDLE* Handle(uint32_t word);
  // The same, silently: null for 0 and for any word that is no live handle
  // (a fill pattern of a slot never written or already deleted).
  static COM_HANDLE* LiveHandle(uint32_t word);
  // The address of size bytes a by-address word names: null for 0; null,
  // with a warning naming the call, when script memory does not hold all
  // of them there.
  static void* Address(uint32_t word, int32_t size);
  // Whether script memory holds size bytes at address (false without the
  // machine).
  static bool InScriptMemory(const void* address, int64_t size);
  // Whether the three words at words (any alignment) are a sound text.
  static bool IsSoundText(const void* words);
  // Whether the text whose three words lie at words may be read: a sound
  // text, or a view whose length lies in script memory at its buffer (a
  // literal of the byte code, read in place as the machine's own calls
  // read it), or an empty one.
  static bool IsReadableText(const void* words);
  // A copy of the text whose three words lie at words (any alignment); the
  // empty text, with a warning naming the call, when it may not be read.
  static VYN_STRING Text(const void* words);
  // The call in progress, as the warnings name it.
  static VYN_STRING DescribeCall();

  // The counts scripts' storage holds (COM_HANDLE::AddScriptHold). A count
  // a script's storage takes of handle's object (null: none): counted on
  // the object and among the scripts' holds, the word marked as one a
  // script was handed.
  static void TakeScriptCount(COM_HANDLE* handle);
  // The same for a count already on the object (one a method made for the
  // script): only listed among the scripts' holds, the word marked.
  static void AdoptScriptCount(COM_HANDLE* handle);
  // A count a script's storage gives back (null: none): released, as a
  // reference's destruction releases, when the scripts hold a count of the
  // object; otherwise false, warned, and the count stays with its holders
  // (the word was a copy of another's, made without its count).
  static bool GiveBackScriptCount(COM_HANDLE* handle);
  // How a class lets go of a count that scripts give back, when a plain
  // release is not enough: objects that hold one another through their own
  // links (a node tree: the children lists and the father links) stay when
  // a script's count was their last hold from outside. Such a class's
  // release takes the reference, lets go of it and takes apart what only
  // their own links still held. Named for the class and those derived from
  // it; a class named again takes the later release.
  using COUNT_RELEASE = void (*)(COM_INSTANCE& reference);
  static void SetCountRelease(int32_t classId, COUNT_RELEASE release);
  // At the script machine's restart (or a harness's stop of it), once no
  // script memory is left: every count scripts' storage still holds goes
  // back (a slot that went with its memory, or one a script wrote over byte
  // by byte, so that no word was left to give it back), as each slot's
  // release would give it. An object only scripts held goes; one the
  // engine holds stays. Answers how many counts went back.
  static int32_t GiveBackEveryScriptCount();
};

// A T (a text or a reference: a type whose bytes may move, holding no
// pointer into itself) constructed at slot, which need not be aligned for
// it; the slot's former bytes are overwritten, not destroyed.
template <typename T, typename... ARGS>
void ConstructInSlot(void* slot, ARGS&&... args) {
  alignas(T) unsigned char storage[sizeof(T)];
  new (storage) T(std::forward<ARGS>(args)...);
  std::memcpy(slot, storage, sizeof(T));
}

// The three words of a string that lies where it need not be aligned (a
// script's slot), in an aligned place, to be read or changed there and
// stored back; never destroyed here (the slot owns the buffer).
class STRING_SLOT {
 public:
  STRING_SLOT() = default;
  STRING_SLOT(const STRING_SLOT&) = delete;
  STRING_SLOT& operator=(const STRING_SLOT&) = delete;
  void Load(const void* from) { std::memcpy(m_storage, from, sizeof(m_storage)); }
  void Store(void* to) const { std::memcpy(to, m_storage, sizeof(m_storage)); }
  VYN_STRING& Get() { return *std::launder(reinterpret_cast<VYN_STRING*>(m_storage)); }

 private:
  alignas(VYN_STRING) unsigned char m_storage[sizeof(VYN_STRING)];
};

}  // namespace VYN
