/*
 * Keeps draw records in blocks of a growing list and shadow-map links in one lazily made pool. Add
 * takes the next free record and grows the list by a block when it is full, and rewinding the
 * count makes the same records serve again. FreeChain returns the links of a list to the pool one
 * by one through FreeShadowMapLink.
 */
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"

#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN::KCORE {

namespace {
MEM_POOL_HEADER* g_shadowMapLinks = nullptr;
// The allocation is listed under the shadow-map references' source.
constexpr const char* kShadowMapLinkSource = "ShadowMapRef.cpp";
}  // namespace

GEOMETRY_REF_ARRAY::GEOMETRY_REF_ARRAY() {
  m_blocks.emplace_back(new GEOMETRY_REF[BLOCK]);
  m_capacity = BLOCK;
}

GEOMETRY_REF_ARRAY::~GEOMETRY_REF_ARRAY() = default;

GEOMETRY_REF* GEOMETRY_REF_ARRAY::Add() {
  if (m_released) return nullptr;
  if (m_used >= m_capacity) {
    m_blocks.emplace_back(new GEOMETRY_REF[BLOCK]);
    m_capacity += BLOCK;
  }
  // Record 650 is slot 50 of block 2; growth adds a block and leaves the others where they are.
  GEOMETRY_REF* record = &m_blocks[size_t(m_used / BLOCK)][m_used % BLOCK];
  record->Reset();
  ++m_used;
  return record;
}

GEOMETRY_REF* GEOMETRY_REF_ARRAY::GetRecord(int32_t index) const {
  if (index < 0 || index >= m_used) return nullptr;
  return &m_blocks[size_t(index / BLOCK)][index % BLOCK];
}

void GEOMETRY_REF_ARRAY::ReleaseRecords() {
  // Every record pointer handed out dies here.
  m_blocks.clear();
  m_capacity = m_used = 0;
  m_released = true;
}

DISPLAY_REFERENCE_FACTORY::DISPLAY_REFERENCE_FACTORY() { GEOMETRY_REF::CreateLinkPool(300, 300); }

void DISPLAY_REFERENCE_FACTORY::FreeChain(SHADOW_MAP_LINK* head) {
  while (head != nullptr) {
    // Read before the link is freed, since the pool may reuse its memory.
    SHADOW_MAP_LINK* next = head->next;
    FreeShadowMapLink(head);
    head = next;
  }
}

void CreateShadowMapLinkPool(int32_t count) {
  if (g_shadowMapLinks == nullptr)
    g_shadowMapLinks =
        new MEM_POOL_HEADER(int32_t(sizeof(SHADOW_MAP_LINK)), kShadowMapLinkSource, __LINE__, count, count);
}

SHADOW_MAP_LINK* AllocateShadowMapLink() {
  CreateShadowMapLinkPool(512);
  auto* link = static_cast<SHADOW_MAP_LINK*>(g_shadowMapLinks->Allocate());
  if (link != nullptr) *link = SHADOW_MAP_LINK{nullptr, nullptr};
  return link;
}

void FreeShadowMapLink(SHADOW_MAP_LINK* link) {
  if (link != nullptr && g_shadowMapLinks != nullptr) g_shadowMapLinks->Free(link);
}

MEM_POOL_HEADER* GetShadowMapLinkPool() { return g_shadowMapLinks; }

}  // namespace VYN::KCORE
