/*
 * Turns the raw 32-bit words scripts pass into handles, addresses and texts, and manages the
 * object counts that scripts' storage holds. The checks rest on the installed hooks, the handle
 * pool and the string pools; a word that fails becomes null or an empty text. Counts come in
 * through TakeScriptCount or AdoptScriptCount and leave through GiveBackScriptCount, which looks
 * in a small table for a release particular to the object's class. GiveBackEveryScriptCount uses
 * the same path for whatever holds are left.
 */
#include "KernelCom/Sources/ComBasis/ScriptWords.h"

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

#include <new>
#include <vector>

namespace VYN {

namespace {

SCRIPT_MEMORY_HOOKS s_scriptMemoryHooks;

// The classes with a release of their own (SetCountRelease): a few.
struct CLASS_COUNT_RELEASE {
  int32_t classId;
  SCRIPT_WORDS::COUNT_RELEASE release;
};
constexpr size_t MAX_COUNT_RELEASES = 4;
CLASS_COUNT_RELEASE s_countReleases[MAX_COUNT_RELEASES];
size_t s_countReleaseCount = 0;

// The release of a loaded object's class, or null for a plain release.
SCRIPT_WORDS::COUNT_RELEASE CountReleaseOf(const COM_HANDLE* handle) {
  if (s_countReleaseCount == 0 || !handle->IsLoaded() || handle->GetInstance() == nullptr) return nullptr;
  const KCOM::CLASS_DESCRIPTOR* descriptor = handle->GetInstance()->GetDescriptor();
  // Entries are tried in the order they were registered and the first kind that fits wins. If a
  // base class was named before a class derived from it, objects of the derived class get the
  // base's release.
  for (size_t i = 0; descriptor != nullptr && i < s_countReleaseCount; ++i)
    if (descriptor->IsKindOf(s_countReleases[i].classId)) return s_countReleases[i].release;
  return nullptr;
}

// Stands in for the contains hook when IsSoundText has no machine to ask: it refuses every
// address, which leaves live string buffers as the one way to pass.
bool NoScriptMemory(const uint8_t*, int32_t) { return false; }

}  // namespace

const SCRIPT_MEMORY_HOOKS& GetScriptMemoryHooks() { return s_scriptMemoryHooks; }
// Replaces all the hooks at once: a member left null in the new set switches its check back to the
// behaviour without the machine.
void SetScriptMemoryHooks(const SCRIPT_MEMORY_HOOKS& hooks) { s_scriptMemoryHooks = hooks; }

VYN_STRING SCRIPT_WORDS::DescribeCall() {
  if (s_scriptMemoryHooks.describeCall == nullptr) return VYN_STRING("An engine method called without the script machine");
  return s_scriptMemoryHooks.describeCall();
}

bool SCRIPT_WORDS::InScriptMemory(const void* address, int64_t size) {
  return s_scriptMemoryHooks.contains != nullptr && s_scriptMemoryHooks.contains(address, size);
}

COM_HANDLE* SCRIPT_WORDS::LiveHandle(uint32_t word) {
  if (word == 0) return nullptr;
  // The word is only turned into a pointer here; it is handed out as a handle once IsHandleAddress
  // has accepted it.
  COM_HANDLE* handle = P32<COM_HANDLE>::FromRaw(word).Get();
  return COM_HANDLE::IsHandleAddress(handle) ? handle : nullptr;
}

COM_HANDLE* SCRIPT_WORDS::Handle(uint32_t word) {
  if (word == 0) return nullptr;
  if (COM_HANDLE* handle = LiveHandle(word)) return handle;
  LogWarning("%s : the word 0x%08X passed as a reference names no object; it is taken as none",
             DescribeCall().GetBuffer(), word);
  return nullptr;
}

void* SCRIPT_WORDS::Address(uint32_t word, int32_t size) {
  if (word == 0) return nullptr;
  void* address = P32<uint8_t>::FromRaw(word).Get();
  if (InScriptMemory(address, size)) return address;
  LogWarning("%s : the value passed by reference at 0x%08X (%d bytes) is not in script memory; it is taken as none",
             DescribeCall().GetBuffer(), word, size);
  return nullptr;
}

void SCRIPT_WORDS::AdoptScriptCount(COM_HANDLE* handle) {
  if (handle == nullptr) return;
  handle->MarkScriptWord();
  handle->AddScriptHold();
}

void SCRIPT_WORDS::TakeScriptCount(COM_HANDLE* handle) {
  if (handle == nullptr) return;
  // AdoptScriptCount enters the hold and AddReference adds the count behind it. The two must stay
  // paired, because GiveBackScriptCount later removes one of each.
  AdoptScriptCount(handle);
  handle->AddReference();
}

bool SCRIPT_WORDS::GiveBackScriptCount(COM_HANDLE* handle) {
  if (handle == nullptr) return true;
  // The hold is taken off before anything is released. Without a hold the count belongs to someone
  // else, and releasing it would pull the object from under that holder.
  if (!handle->TakeScriptHold()) {
    LogWarning("A script's storage lets go of object %d_%d through a word whose count no script holds (a copy of "
               "another reference's word): the count stays with its holders",
               handle->GetClassId(), handle->GetObjectId());
    return false;
  }
  // Released as a reference's destruction releases it (not while the
  // object model forbids releases), or by its class's own release.
  const COUNT_RELEASE release = CountReleaseOf(handle);
  // No COM_INSTANCE object exists for this count, so one is formed from bytes: the handle's word
  // is copied into aligned storage and no constructor runs, since a constructor could add a count
  // of its own. This relies on COM_INSTANCE keeping its handle word in its first four bytes.
  alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)];
  const uint32_t word = P32<COM_HANDLE>(handle).Raw();
  std::memcpy(storage, &word, sizeof(word));
  COM_INSTANCE* const reference = std::launder(reinterpret_cast<COM_INSTANCE*>(storage));
  if (release != nullptr) release(*reference);
  // Runs in both cases: it releases the count itself, or, after a class's own release, ends
  // whatever that left in the reference.
  reference->~COM_INSTANCE();
  return true;
}

void SCRIPT_WORDS::SetCountRelease(int32_t classId, COUNT_RELEASE release) {
  // Searched before the room is tested, so a class already listed can change its release even when
  // the table is full.
  for (size_t i = 0; i < s_countReleaseCount; ++i)
    if (s_countReleases[i].classId == classId) {
      s_countReleases[i].release = release;
      return;
    }
  if (s_countReleaseCount == MAX_COUNT_RELEASES) {
    LogWarning("No room for the script count release of class %d: its counts go back plainly", classId);
    return;
  }
  s_countReleases[s_countReleaseCount++] = {classId, release};
}

int32_t SCRIPT_WORDS::GiveBackEveryScriptCount() {
  // Each object held while its counts go back: a release may let go of
  // another object of the list.
  std::vector<COM_INSTANCE> held;
  // The handles are gathered completely before any count goes back, so that releases cannot alter
  // the pools while the iterators walk them. If memory runs out, those gathered so far are still
  // given back.
  try {
    for (int32_t i = 0; i < GetClassDescriptorCount(); ++i) {
      const KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::AsCommunicatorDescriptor(GetClassDescriptorAt(i));
      if (descriptor == nullptr || descriptor->GetHandleCount() == 0) continue;
      KCOM::COM_ITERATOR iterator;
      descriptor->GetHandleIterator(iterator);
      for (; !iterator.IsEnd(); iterator.Next())
        if (COM_HANDLE* handle = iterator.GetCurrentHandle(); handle != nullptr && handle->GetScriptHoldCount() > 0)
          held.emplace_back(handle);
    }
  } catch (const std::bad_alloc&) {
    LogWarning("The counts scripts held of %zu objects and more stay: no memory for their list", held.size());
  }
  // Each call gives back one hold, so an object with three holds adds 3 to the result. An object
  // that nothing but this list still refers to goes when the list is destroyed on return.
  int32_t given = 0;
  for (const COM_INSTANCE& object : held)
    for (COM_HANDLE* handle = object.GetHandle(); handle != nullptr && handle->GetScriptHoldCount() > 0; ++given)
      GiveBackScriptCount(handle);
  return given;
}

bool SCRIPT_WORDS::IsSoundText(const void* words) {
  if (s_scriptMemoryHooks.isSoundString != nullptr) return s_scriptMemoryHooks.isSoundString(words);
  uint32_t word[3];
  // Copied out because the words may lie unaligned in script memory.
  std::memcpy(word, words, sizeof(word));
  return IsSoundTextWords(word, nullptr, &NoScriptMemory);
}

bool SCRIPT_WORDS::IsReadableText(const void* words) {
  uint32_t word[2];
  std::memcpy(word, words, sizeof(word));
  const int32_t length = static_cast<int32_t>(word[1]);
  // The length is tested as a signed number: 0xFFFFFFFF becomes -1 and is refused before it can
  // reach a memory check.
  if (length < 0) return false;
  // Capacity plays no part in the first two tests, since a view into script memory owns no buffer.
  // Length 0 passes whatever the buffer word says.
  return length == 0 || InScriptMemory(P32<const char>::FromRaw(word[0]).Get(), length) || IsSoundText(words);
}

VYN_STRING SCRIPT_WORDS::Text(const void* words) {
  uint32_t word[3];
  std::memcpy(word, words, sizeof(word));
  // An empty text returns before the checks, so a stale buffer word beside length 0 raises no
  // warning.
  if (word[1] == 0) return VYN_STRING();
  if (!IsReadableText(words)) {
    LogWarning("%s : the text passed at 0x%08X is not a text of the scripts; it is taken as empty",
               DescribeCall().GetBuffer(), word[0]);
    return VYN_STRING();
  }
  // Read through the words themselves: the text is a view of the caller's
  // buffer, which the copy does not own.
  return VYN_STRING(P32<const char>::FromRaw(word[0]).Get(), static_cast<int32_t>(word[1]));
}

}  // namespace VYN
