/*
 * Gives command-driven objects their shared behaviour: waiting for a load, checking parameters,
 * passing commands to linked objects and numbering chunks. Commands arrive at ForwardCommand,
 * which translates the id through each linked object's command map and falls back to the object's
 * own ExecuteCommand. Loading is driven from the waiting call itself, which runs the file queues
 * until the loaded state appears. The trace switch and the time of the last loading message are
 * shared by all objects.
 */
#include "KernelCom/Sources/OldCom/ComObject.h"

#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/OldCom/CommandDesc.h"
#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/OldChunk.h"
#include "KernelCom/Sources/OldCom/OldDatabaseLinks.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Sources/OldCom/ParameterList.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

namespace VYN::KCOM {

namespace {

bool g_traceLoads = false;
bool g_secondSwitch = false;
// The last draw of the loading message, shared by every object (ms).
int32_t g_lastLoadingDraw = 0;

// The class-wide built-in chunks: none are counted in this program.
constexpr int32_t BUILTIN_CHUNK_COUNT = 0;

OLD_CHUNK* BuiltinChunk(int32_t index) {
  // The array has one element because C++ allows no zero-length array; with a count of 0, GetChunk
  // comes here just for negative indices and gets null.
  static OLD_CHUNK chunks[1];
  return index >= 0 && index < 1 ? &chunks[index] : nullptr;
}

// GetName and GetTypeName can return null, which must not reach a %s.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

COM_OBJECT::~COM_OBJECT() {
  if (m_registered != 0)
    ReportFailure("COM_OBJECT: destroying the registered object %s %d %s", OrEmpty(GetTypeName()), m_objectId,
                  OrEmpty(GetName()));
  // Only the map is owned. Linked objects are not told, so take this object out of their slots
  // with RemoveLink before destroying it.
  delete m_commandMap;
}

const char* COM_OBJECT::GetName() const { return m_nameSource ? LookUpIndexName(m_nameSource) : nullptr; }

const char* COM_OBJECT::GetTypeName() const { return TYPE_MANAGER::Instance()->GetTypeName(m_typeId); }

void COM_OBJECT::WaitUntilLoaded() {
  if (g_traceLoads) LogMessage("COM_OBJECT::WaitUntilLoaded: %s %s", OrEmpty(GetName()), OrEmpty(GetTypeName()));
  bool firstPass = true;
  while (!IsLoaded()) {
    if (firstPass) {
      firstPass = false;
      KCORE::TIME* time = KCORE::TIME::Instance();
      const int32_t now = time ? static_cast<int32_t>(time->GetTime()) : 0;
      // Tested on the first pass only, so one wait draws at most once. The time is shared, so
      // short waits in a row are throttled too: after a draw at 1000, a wait starting at 1030
      // draws nothing and one at 1050 draws.
      if (now - g_lastLoadingDraw >= LOADING_MESSAGE_PERIOD) {
        g_lastLoadingDraw = now;
        OS::DrawLoadingMessage();
      }
    }
    // Comes after the IsLoaded test, so an object loaded by the very last task ends the loop
    // without this warning.
    if (FILES_MANAGER::AreAllQueuesEmpty()) {
      // Nothing left that could load it: waiting on would never end.
      LogWarning("COM_OBJECT::WaitUntilLoaded: %s %d is not loaded and no read task is left",
                 OrEmpty(GetTypeName()), m_objectId);
      return;
    }
    FILES_MANAGER::Update();
  }
}

bool COM_OBJECT::ExecuteLinkedCommand(int32_t command, PARAMETER_ARRAY& parameters, int32_t) {
  return ExecuteCommand(command, parameters);
}

bool COM_OBJECT::CheckCommandParameters(int32_t commandId, const PARAMETER_ARRAY& parameters) {
  DESC* desc = GetDesc();
  const COMMAND_DESC* command = desc ? desc->FindCommand(commandId) : nullptr;
  if (!command) return false;
  if (!command->IsParameterOrderValid()) {
    ReportFailure("COM_OBJECT::CheckCommandParameters: command %d of %s declares an input after an output",
                  commandId, desc->GetName());
    return false;
  }
  // Unequal counts skip the loop, so declarations are compared only when both sides have the same
  // number.
  bool matches = parameters.GetCount() == command->GetParameterCount();
  for (int32_t i = 0; matches && i < command->GetParameterCount(); ++i) {
    const PARAMETER_DESC* given = parameters.GetDeclaration(i);
    matches = given && *given == *command->GetParameter(i);
  }
  if (!matches) {
    LogWarning("COM_OBJECT::CheckCommandParameters: the parameters do not match command %d of %s", commandId,
               desc->GetName());
    return false;
  }
  return true;
}

bool COM_OBJECT::AddLink(COM_OBJECT* object) {
  // Duplicates are not detected: an object added twice fills two slots and is offered each
  // forwarded command twice, until RemoveLink clears both.
  for (COM_OBJECT*& slot : m_links)
    if (!slot) {
      slot = object;
      return true;
    }
  return false;
}

bool COM_OBJECT::RemoveLink(COM_OBJECT* object) {
  bool removed = false;
  for (COM_OBJECT*& slot : m_links)
    if (slot == object) {
      slot = nullptr;
      removed = true;
    }
  return removed;
}

COM_OBJECT* COM_OBJECT::GetNextLink(const COM_OBJECT* object) const {
  if (!object) return m_links[0];
  // Stopping at slot 6 keeps i + 1 within the array. Slots are not closed up after a removal: with
  // links in slots 0 and 2, asking after the first returns slot 1, which is null.
  for (int32_t i = 0; i < LINK_COUNT - 1; ++i)
    if (m_links[i] == object) return m_links[i + 1];
  return nullptr;
}

bool COM_OBJECT::ForwardCommand(int32_t commandId, PARAMETER_ARRAY& parameters) {
  bool taken = false;
  for (COM_OBJECT* link : m_links) {
    if (!link) continue;
    const PARAMETER_LIST* map = link->GetCommandMap();
    int32_t command = 0;
    // A value of 0 counts as no mapping, so the blank entries of a new map (key 0, value 0) do not
    // take command 0. If a link maps 12 to 40, forwarding 12 runs 40 on it. The loop goes on after
    // a match, so later links receive the same parameters as the earlier ones left them.
    if (map && map->FindValue(commandId, command) && command != 0) {
      link->ExecuteLinkedCommand(command, parameters, 1);
      taken = true;
    }
  }
  if (!taken) ExecuteCommand(commandId, parameters);
  return true;
}

void COM_OBJECT::ResetCommandMap(uint32_t n) {
  // Pointers obtained earlier from GetCommandMap are invalid after this.
  delete m_commandMap;
  m_commandMap = new PARAMETER_LIST(n);
}

uint32_t COM_OBJECT::SetCommandMapEntry(uint32_t i, int32_t key, int32_t value) {
  return m_commandMap ? m_commandMap->SetEntry(i, key, value) : 0;
}

int32_t COM_OBJECT::GetBuiltinChunkCount() { return BUILTIN_CHUNK_COUNT; }

int32_t COM_OBJECT::GetChunkCount() { return BUILTIN_CHUNK_COUNT + GetOwnChunkCount(); }

OLD_CHUNK* COM_OBJECT::GetChunk(int32_t index) {
  // Own chunks are numbered after the built-in ones. With a count of 0, index 2 is own chunk 2;
  // with a count of 1 it would be own chunk 1.
  if (index < BUILTIN_CHUNK_COUNT) return BuiltinChunk(index);
  return GetOwnChunk(index - BUILTIN_CHUNK_COUNT);
}

void COM_OBJECT::SetTraceLoads(bool on) { g_traceLoads = on; }
bool COM_OBJECT::IsTraceLoads() { return g_traceLoads; }
void COM_OBJECT::SetSecondSwitch(bool on) { g_secondSwitch = on; }
bool COM_OBJECT::IsSecondSwitch() { return g_secondSwitch; }

}  // namespace VYN::KCOM
