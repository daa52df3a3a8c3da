#include "3DEngine/Sources/Interface2D3D/SpriteBank.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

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
  static_cast<SPRITE_BANK*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SPRITE_BANK();
  return 0;
}

void InitSpriteBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSpriteBank, &DestructSpriteBank);
}

constexpr bool SPRITE_CHILD_OWNED = true;  // child kind 1

}  // namespace

SPRITE_BANK::SPRITE_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

SPRITE_BANK::~SPRITE_BANK() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SPRITE_BANK::GetClassDescriptor() { return &s_spriteBankDescriptor; }

void SPRITE_BANK::AddSprite(int32_t id, const COM_INSTANCE& object) {
  m_entries.push_back(SPRITE_ENTRY{id, object});
  if (object.GetHandle() != nullptr) AddChild(object.GetHandle(), SPRITE_CHILD_OWNED);
}

void SPRITE_BANK::CopySprites(const SPRITE_BANK& other) {
  EraseChildren(0, GetChildCount());
  // A copy of the other's entries: copying a bank into itself adds each of
  // its sprites once more.
  const std::vector<SPRITE_ENTRY> entries = other.m_entries;
  for (const SPRITE_ENTRY& entry : entries) {
    AddSprite(entry.id, entry.object);
    if (entry.object.GetHandle() != nullptr) AddChild(entry.object.GetHandle(), SPRITE_CHILD_OWNED);
  }
}

}  // namespace VYN::M3D
