/*
 * Checks a manager that hands out pieces of a buffer owned by the caller, and a second one that
 * returns blocks aligned to 16 bytes. The tests for the first compare its maps of free and
 * allocated pieces with expected layouts after allocations and frees. Offsets turns addresses into
 * distances from the buffer's start, so the layouts can be written as plain numbers. The buffer
 * has to outlive its manager, whose destructor reports pieces that were never freed.
 */
#include "render/ZMemMgrCustom.h"
#include "render/ZMemMgrSys.h"

#include "core/ZAssert.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {
using Pieces = std::map<std::uint32_t, std::uint32_t>; // offset from the base to size

// For a buffer at base, a piece of 96 bytes at base + 32 becomes {32, 96}.
Pieces Offsets(const std::map<unsigned char*, std::uint32_t>& blocks, const unsigned char* base) {
  Pieces out;
  for (const auto& [address, size] : blocks)
    out[static_cast<std::uint32_t>(address - base)] = size;
  return out;
}
} // namespace

// Runs small scripts on a 128-byte buffer and compares the whole free map after each step. In the
// first-fit script, freeing piece 0 leaves {0, 32} and {64, 64}. The 16 bytes then go to offset 0
// and leave {16, 16}, while 48 bytes do not fit there and go to offset 64, leaving {112, 16}.
TEST(ZMemMgrCustom, AllocFreeAndMergeScripts) {
  // Each step: allocate a size (>0) or free the n-th allocation made (<=0: -n), then the free pieces.
  struct Step {
    int Op;
    Pieces Free;
  };
  struct Script {
    const char* Name;
    std::vector<Step> Steps;
  };
  const Script scripts[] = {
      {"quarters, middle two freed, then the first",
       {{32, {{32, 96}}},
        {32, {{64, 64}}},
        {32, {{96, 32}}},
        {32, {}},
        {-1, {{32, 32}}},
        {-2, {{32, 64}}},
        {0, {{0, 96}}}}},
      {"first fit reuses the lowest piece",
       {{32, {{32, 96}}},
        {32, {{64, 64}}},
        {0, {{0, 32}, {64, 64}}},
        {16, {{16, 16}, {64, 64}}},
        {48, {{16, 16}, {112, 16}}}}},
      {"freeing the last piece joins everything", {{64, {{64, 64}}}, {64, {}}, {0, {{0, 64}}}, {-1, {{0, 128}}}}},
      {"an exact fit removes the piece", {{128, {}}, {0, {{0, 128}}}}},
  };
  for (const Script& s : scripts) {
    std::vector<unsigned char> block(128);
    ZMemMgrCustom mgr("AgpMemMgr", block.data(), 128);
    std::vector<void*> made;
    int step = 0;
    for (const Step& st : s.Steps) {
      if (st.Op > 0) {
        void* p = mgr.Alloc(static_cast<std::uint32_t>(st.Op));
        ASSERT_NE(p, nullptr) << s.Name << " step " << step;
        made.push_back(p);
      } else {
        // Op 0 frees the first allocation and -1 the second, counted in the order they were made,
        // including pieces already freed.
        mgr.Free(made[static_cast<std::size_t>(-st.Op)]);
      }
      EXPECT_EQ(Offsets(mgr.GetFreeBlocks(), block.data()), st.Free) << s.Name << " step " << step;
      ++step;
    }
    // Free changes the manager's map, so the loop walks a copy of it.
    for (const auto& [address, size] : std::map<unsigned char*, std::uint32_t>(mgr.GetAllocatedBlocks()))
      mgr.Free(address);
    EXPECT_EQ(Offsets(mgr.GetFreeBlocks(), block.data()), (Pieces{{0, 128}})) << s.Name;
  }
}

TEST(ZMemMgrCustom, RequestLargerThanEveryPieceFailsAndUnknownFreeChangesNothing) {
  WhSetMessageBoxBatch(true);
  std::vector<unsigned char> block(128);
  ZMemMgrCustom mgr("AgpMemMgr", block.data(), 128);
  void* a = mgr.Alloc(32);
  void* b = mgr.Alloc(32);
  void* c = mgr.Alloc(32);
  // The fourth piece uses up the buffer, so freeing a and c leaves two separate holes of 32 bytes
  // with b between them.
  ASSERT_NE(mgr.Alloc(32), nullptr);
  mgr.Free(a);
  mgr.Free(c);
  EXPECT_EQ(mgr.Alloc(64), nullptr); // 64 bytes are free, but not in one piece
  EXPECT_EQ(mgr.Alloc(129), nullptr);

  const auto freeBefore = mgr.GetFreeBlocks();
  const auto usedBefore = mgr.GetAllocatedBlocks();
  const int asserts = ZAssertionCount();
  // An address inside a live piece is not the start of one, so it is refused with an assertion.
  mgr.Free(static_cast<unsigned char*>(b) + 1);
  mgr.Free(a); // already free
  EXPECT_EQ(ZAssertionCount(), asserts + 2);
  EXPECT_EQ(mgr.GetFreeBlocks(), freeBefore);
  EXPECT_EQ(mgr.GetAllocatedBlocks(), usedBefore);

  WhDebugCapture capture; // nothing left to report once every piece is back
  mgr.Free(b);
  for (const auto& [address, size] : std::map<unsigned char*, std::uint32_t>(mgr.GetAllocatedBlocks()))
    mgr.Free(address);
  EXPECT_EQ(capture.Text(), "");
}

// A piece of no bytes would share its address with the next allocation, and
// freeing either would then free the other's record.
TEST(ZMemMgrCustom, ZeroByteRequestFails) {
  std::vector<unsigned char> block(64);
  ZMemMgrCustom mgr("AgpMemMgr", block.data(), 64);
  EXPECT_EQ(mgr.Alloc(0), nullptr);
  EXPECT_TRUE(mgr.GetAllocatedBlocks().empty());
  void* a = mgr.Alloc(16);
  EXPECT_EQ(a, block.data());
  EXPECT_EQ(mgr.Alloc(0), nullptr);
  void* b = mgr.Alloc(16);
  EXPECT_NE(a, b);
  EXPECT_EQ(mgr.GetAllocatedBlocks().size(), 2u);
  mgr.Free(a);
  mgr.Free(b);
  EXPECT_EQ(Offsets(mgr.GetFreeBlocks(), block.data()), (Pieces{{0, 64}}));
}

TEST(ZMemMgrCustom, LeakReportListsEveryLivePiece) {
  std::vector<unsigned char> block(256);
  WhDebugCapture capture;
  unsigned char* p1;
  unsigned char* p2;
  {
    ZMemMgrCustom mgr("AgpMemMgr", block.data(), 256);
    p1 = static_cast<unsigned char*>(mgr.Alloc(96));
    p2 = static_cast<unsigned char*>(mgr.Alloc(32));
    // This piece is freed at once and must not appear in the report.
    mgr.Free(mgr.Alloc(64));
  }
  char expected[256];
  std::snprintf(expected, sizeof(expected),
                "AgpMemMgr error: Memory still allocated (2 blocks):\nblock 0x%llX: 96 bytesblock 0x%llX: 32 bytes",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p1)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p2)));
  // The destructor at the end of the inner block writes the report, with the lower address first.
  EXPECT_EQ(capture.Text(), expected);

  capture.Clear();
  { ZMemMgrCustom empty("AgpMemMgr", block.data(), 256); }
  EXPECT_EQ(capture.Text(), "");
}

TEST(ZMemMgrSys, AlignedBlocks) {
  ZMemMgrSys mgr("SysMemMgr");
  EXPECT_STREQ(mgr.GetName().c_str(), "SysMemMgr");
  // The sizes lie on both sides of the 16-byte boundary and include a large block.
  for (std::uint32_t size : {1u, 15u, 16u, 33u, 4096u}) {
    void* p = mgr.Alloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << size;
    // Writing the last byte touches the far end of the requested size.
    static_cast<unsigned char*>(p)[size - 1] = 1;
    mgr.Free(p);
  }
  // Freeing a null pointer must be accepted.
  mgr.Free(nullptr);
}
