#include "KernelCore/Sources/Tools/ImageLayout.h"

#include "KernelCore/Sources/Tools/IdTable.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {
// Registered layouts, a singly linked list through the layouts themselves:
// layouts are static objects of their classes and the list needs no memory.
IMAGE_LAYOUT* g_layouts = nullptr;
uint32_t g_generation = 0;

// (family, key) -> layout, for lookups in constant time.
ID_TABLE<IMAGE_LAYOUT>& Index() {
  static auto* index = new ID_TABLE<IMAGE_LAYOUT>();
  return *index;
}
}  // namespace

IMAGE_LAYOUT::IMAGE_LAYOUT(int32_t key, uint32_t imageSize, const char* name)
    : m_key(key), m_imageSize(imageSize), m_name(name) {}

bool IMAGE_LAYOUT::AddField(const IMAGE_FIELD& field) {
  if (m_fieldCount >= MAX_FIELDS) {
    ReportFailure("IMAGE_LAYOUT %s: more than %d fields", m_name, MAX_FIELDS);
    return false;
  }
  if (field.width == 0 || field.imageOffset > m_imageSize ||
      field.width > m_imageSize - field.imageOffset) {
    ReportFailure("IMAGE_LAYOUT %s: field at %u (%u bytes) outside the %u-byte image", m_name,
                  field.imageOffset, field.width, m_imageSize);
    return false;
  }
  m_fields[m_fieldCount++] = field;
  return true;
}

bool IMAGE_LAYOUT::Decode(void* live, const uint8_t* image, uint32_t available,
                          IMAGE_DECODE_CONTEXT* context) const {
  if (live == nullptr || image == nullptr || available < m_imageSize) {
    return false;
  }
  for (int32_t i = 0; i < m_fieldCount; ++i) {
    const IMAGE_FIELD& field = m_fields[i];
    if (field.decode != nullptr) {
      field.decode(live, image + field.imageOffset, field.width, context);
    }
  }
  return true;
}

bool IMAGE_LAYOUT::DecodeKind(void* live, const uint8_t* image, uint32_t available, IMAGE_FIELD_KIND kind,
                              IMAGE_DECODE_CONTEXT* context) const {
  if (live == nullptr || image == nullptr || available < m_imageSize) {
    return false;
  }
  for (int32_t i = 0; i < m_fieldCount; ++i) {
    const IMAGE_FIELD& field = m_fields[i];
    if (field.kind == kind && field.decode != nullptr) {
      field.decode(live, image + field.imageOffset, field.width, context);
    }
  }
  return true;
}

bool IMAGE_LAYOUT::Encode(const void* live, uint8_t* image, uint32_t size,
                          IMAGE_ENCODE_CONTEXT* context) const {
  if (live == nullptr || image == nullptr || size < m_imageSize) {
    return false;
  }
  for (int32_t i = 0; i < m_fieldCount; ++i) {
    const IMAGE_FIELD& field = m_fields[i];
    if (field.encode != nullptr) {
      field.encode(live, image + field.imageOffset, field.width, context);
    } else {
      std::memset(image + field.imageOffset, 0, field.width);
    }
  }
  return true;
}

bool IMAGE_LAYOUT::Register(IMAGE_LAYOUT* layout, int32_t family) {
  if (layout == nullptr || layout->m_family != -1) {
    return false;
  }
  if (Find(family, layout->m_key) != nullptr) {
    LogWarning("IMAGE_LAYOUT %s: key %d registered twice", layout->m_name, layout->m_key);
    return false;
  }
  layout->m_family = family;
  layout->m_next = g_layouts;
  g_layouts = layout;
  Index().Set(ID_TABLE<IMAGE_LAYOUT>::Key(family, layout->m_key), layout);
  ++g_generation;
  return true;
}

const IMAGE_LAYOUT* IMAGE_LAYOUT::Find(int32_t family, int32_t key) {
  return Index().Find(ID_TABLE<IMAGE_LAYOUT>::Key(family, key));
}

uint32_t IMAGE_LAYOUT::GetGeneration() { return g_generation; }

void IMAGE_LAYOUT::Unregister(IMAGE_LAYOUT* layout) {
  for (IMAGE_LAYOUT** link = &g_layouts; *link != nullptr; link = &(*link)->m_next) {
    if (*link == layout) {
      Index().Erase(ID_TABLE<IMAGE_LAYOUT>::Key(layout->m_family, layout->m_key));
      ++g_generation;
      *link = layout->m_next;
      layout->m_next = nullptr;
      layout->m_family = -1;
      return;
    }
  }
}

}  // namespace VYN::KCORE
