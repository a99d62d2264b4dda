/*
 * Covers small platform helpers that do not depend on each other: random numbers, single-byte text
 * conversion, library loading, the documents folder and breaking into a debugger. The random
 * generator and the environment keep state between calls, so those tests reseed or restore it.
 */
#include "platform/WhCodePage.h"
#include "platform/WhDebugger.h"
#include "platform/WhLibrary.h"
#include "platform/WhRandom.h"
#include "platform/WhUserFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(WhRandom, ClassicSequenceAndRange) {
  // The first values of the classic generator from seed 1.
  ZSRand(1);
  EXPECT_EQ(ZRand(), 41);
  EXPECT_EQ(ZRand(), 18467);
  EXPECT_EQ(ZRand(), 6334);
  ZSRand(12345);
  int first = ZRand();
  for (int i = 0; i < 10000; ++i) {
    int v = ZRand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, ZRAND_MAX);
  }
  ZSRand(12345);
  EXPECT_EQ(ZRand(), first);
  // A skip lands where as many calls would.
  for (const unsigned long long count : {0ull, 1ull, 2ull, 7ull, 1000ull, 65537ull}) {
    ZSRand(99);
    for (unsigned long long i = 0; i < count; ++i) ZRand();
    const int called = ZRand();
    ZSRand(99);
    // Must advance the state exactly as count calls would: a count of 0 leaves it untouched, and
    // 65537 goes past 16 bits.
    ZRandSkip(count);
    EXPECT_EQ(ZRand(), called) << count;
  }
}

// A full round trip requires all 256 bytes to map to distinct characters, including those without
// a printable meaning.
TEST(WhCodePage, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    char16_t w = WhAnsiToWideChar(static_cast<unsigned char>(b));
    unsigned char back = 0;
    ASSERT_TRUE(WhWideToAnsiChar(w, back)) << b;
    EXPECT_EQ(back, b);
  }
  EXPECT_EQ(WhAnsiToWideChar(0x80), u'\u20AC'); // euro sign
  EXPECT_EQ(WhAnsiToWideChar(0xE9), u'\u00E9');
  unsigned char c = 0;
  // Failure still writes the output, so callers that ignore the result get a question mark.
  EXPECT_FALSE(WhWideToAnsiChar(u'\u4E2D', c));
  EXPECT_EQ(c, '?');
}

TEST(WhLibrary, LoadsBySharedObjectNameAndDllName) {
  HMODULE m = LoadLibraryA("libz.so.1");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetProcAddress(m, "uncompress"), nullptr);
  EXPECT_EQ(GetProcAddress(m, "no_such_symbol_here"), nullptr);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(LoadLibraryA("NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(WhUserFolder, DocumentsFolderFollowsTheEnvironment) {
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* savedXdg = std::getenv("XDG_DOCUMENTS_DIR");
  // Copied because changing the environment can invalidate the pointer from getenv.
  std::string xdg = savedXdg ? savedXdg : "";
  // The trailing slash must be gone from the result.
  setenv("XDG_DOCUMENTS_DIR", "/tmp/wh-docs/", 1);
  EXPECT_EQ(WhGetDocumentsFolder(), "/tmp/wh-docs");
  unsetenv("XDG_DOCUMENTS_DIR");
  setenv("HOME", "/nonexistent-home-for-test", 1);
  EXPECT_EQ(WhGetDocumentsFolder(), "/nonexistent-home-for-test"); // no Documents inside it
  setenv("HOME", savedHome.c_str(), 1);
  if (savedXdg) setenv("XDG_DOCUMENTS_DIR", xdg.c_str(), 1);
  EXPECT_FALSE(WhGetUserName().empty());
}

TEST(WhDebugger, BreakWithoutDebuggerReturns) {
  // With a debugger attached the break would stop the run, so the test is skipped.
  if (WhIsDebuggerPresent()) GTEST_SKIP() << "running under a debugger";
  WhDebugBreak(); // must not end the process
  SUCCEED();
}
