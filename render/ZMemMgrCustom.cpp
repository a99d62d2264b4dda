/*
 * Carves one memory range into pieces, tracked in two address-ordered maps of start to size, one
 * free and one handed out. Alloc moves a piece from the first map to the second, Free moves it
 * back and then merges. The bookkeeping lives outside the managed range, which this code neither
 * reads nor writes.
 */
#include "render/ZMemMgrCustom.h"

#include "core/ZAssert.h"
#include "platform/WhDebugOutput.h"

#include <cinttypes>
#include <cstdio>

ZMemMgrCustom::ZMemMgrCustom(const char* name, void* base, std::uint32_t size) : Name(name) {
  if (base != nullptr && size > 0) FreeBlocks[static_cast<unsigned char*>(base)] = size;
}

ZMemMgrCustom::~ZMemMgrCustom() {
  if (!allocatedBlocks.empty()) {
    char line[256];
    std::snprintf(line, sizeof(line), "%s error: Memory still allocated (%d blocks):\n", Name.c_str(),
                  static_cast<int>(allocatedBlocks.size()));
    OutputDebugStringA(line);
    for (const auto& [address, size] : allocatedBlocks) {
      // Addresses are 64 bits wide here; the whole address is printed.
      std::snprintf(line, sizeof(line), "block 0x%" PRIXPTR ": %d bytes", reinterpret_cast<std::uintptr_t>(address),
                    static_cast<int>(size));
      OutputDebugStringA(line);
    }
  }
  FreeBlocks.clear();
  allocatedBlocks.clear();
}

void* ZMemMgrCustom::Alloc(std::uint32_t size) {
  if (size == 0) return nullptr; // its address would be the next piece's too
  for (auto it = FreeBlocks.begin(); it != FreeBlocks.end(); ++it) {
    if (it->second < size) continue;
    unsigned char* address = it->first;
    const std::uint32_t pieceSize = it->second;
    FreeBlocks.erase(it);
    allocatedBlocks[address] = size;
    // A 100-byte piece asked for 30 leaves 70 free at address + 30; an exact fit leaves nothing.
    if (pieceSize > size) FreeBlocks[address + size] = pieceSize - size;
    return address;
  }
  return nullptr;
}

void ZMemMgrCustom::Free(void* block) {
  auto it = allocatedBlocks.find(static_cast<unsigned char*>(block));
  if (it == allocatedBlocks.end()) {
    ZASSERT(it != allocatedBlocks.end());
  } else {
    FreeBlocks[it->first] = it->second;
    allocatedBlocks.erase(it);
  }
  Merge();
}

void ZMemMgrCustom::Merge() {
  bool merged = true;
  while (merged) {
    merged = false;
    for (auto it = FreeBlocks.begin(); it != FreeBlocks.end(); ++it) {
      auto next = FreeBlocks.find(it->first + it->second);
      if (next == FreeBlocks.end()) continue;
      it->second += next->second;
      FreeBlocks.erase(next);
      merged = true;
      // The scan restarts to test the grown piece against its new end: pieces 0-9, 10-19 and 20-29
      // take two merges to become one.
      break;
    }
  }
}
