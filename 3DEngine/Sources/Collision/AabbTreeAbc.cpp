/*
 * Lets owners build and store a triangle tree without knowing its concrete class. Decoding makes
 * the tree through the one shared factory, so that must be installed first; encoding works on an
 * existing tree and needs none.
 */
#include "3DEngine/Sources/Collision/AabbTreeAbc.h"

#include <cstring>
#include <memory>

#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {
AABB_TREE_ABC* (*s_treeFactory)() = nullptr;
}

void AABB_TREE_ABC::SetFactory(AABB_TREE_ABC* (*factory)()) { s_treeFactory = factory; }

AABB_TREE_ABC* (*AABB_TREE_ABC::GetFactory())() { return s_treeFactory; }

AABB_TREE_ABC* AABB_TREE_ABC::Create() { return s_treeFactory != nullptr ? s_treeFactory() : nullptr; }

AABB_TREE_ABC* AABB_TREE_ABC::DecodeOwned(uint32_t stored, KCORE::IMAGE_DECODE_CONTEXT* context, const char* owner) {
  if (stored == 0 || context == nullptr) return nullptr;
  const uint8_t* image = context->ResolveBlock(stored, IMAGE_SIZE);
  if (image == nullptr) {
    LogWarning("%s : its triangle tree lies outside the image", owner);
    return nullptr;
  }
  // Holds the tree until decoding succeeds, so a failed decode deletes it; on success the caller
  // takes ownership. A missing factory gives null without a warning.
  std::unique_ptr<AABB_TREE_ABC> tree(Create());
  if (tree == nullptr) return nullptr;
  if (!tree->DecodeImage(image, context)) {
    LogWarning("%s : its triangle tree is unreadable", owner);
    return nullptr;
  }
  return tree.release();
}

uint32_t AABB_TREE_ABC::EncodeOwned(const AABB_TREE_ABC* tree, KCORE::IMAGE_ENCODE_CONTEXT* context) {
  if (tree == nullptr || context == nullptr) return 0;
  uint8_t image[IMAGE_SIZE] = {};
  tree->EncodeImage(image, context);
  // The vertices and the two roots are relocated slots.
  uint32_t offsets[3], slots[3], count = 0;
  // Stops before offset 12, where the vertex count sits: a plain number that must not be
  // relocated.
  for (uint32_t at = 0; at < 12; at += 4) {
    uint32_t word = 0;
    std::memcpy(&word, image + at, 4);
    // A null pointer needs no relocation: with no plain root, only offsets 0 and 8 are listed.
    if (word == 0) continue;
    offsets[count] = at;
    slots[count++] = word;
  }
  uint32_t first = 0, end = 0;
  context->EncodeBlockWithSlots(image, IMAGE_SIZE, offsets, slots, count, first, end);
  return first;
}

}  // namespace VYN::M3D
