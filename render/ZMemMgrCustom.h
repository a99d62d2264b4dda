// First-fit sub-allocation of one block of memory given at construction (the
// AGP range). Pieces are handed out at exactly the size asked for; freed pieces
// are merged with their free neighbours. Pieces still handed out when the
// manager is destroyed are reported on the debugger output.
#pragma once

#include "core/ZString.h"
#include "render/ZMemMgr.h"

#include <map>

class ZMemMgrCustom : public ZMemMgr {
public:
  ZMemMgrCustom(const char* name, void* base, std::uint32_t size); // manages [base, base + size) as one free piece
  ~ZMemMgrCustom() override;                                       // the leak report, when pieces are still handed out
  ZMemMgrCustom(const ZMemMgrCustom&) = delete;
  ZMemMgrCustom& operator=(const ZMemMgrCustom&) = delete;

  void* Alloc(std::uint32_t size)
      override; // the lowest free piece of at least size bytes, cut to size; null when none is large enough and for 0 bytes
  void Free(void* block) override; // returns a piece and merges touching free pieces; an address not handed out asserts
                                   // and changes nothing

  const std::map<unsigned char*, std::uint32_t>& GetFreeBlocks() const { return FreeBlocks; } // free pieces by address
  const std::map<unsigned char*, std::uint32_t>& GetAllocatedBlocks() const {
    return allocatedBlocks;
  } // handed-out pieces by address
  const ZString& GetName() const { return Name; }

private:
  void Merge(); // joins every free piece with the free piece that starts where it ends

  std::map<unsigned char*, std::uint32_t> FreeBlocks;
  std::map<unsigned char*, std::uint32_t> allocatedBlocks;
  ZString Name;
};
