/*
 * Checks a growable byte buffer with separate read and write positions. Writes replace bytes in
 * place and raise the size only past the old end, while a read or seek that does not fit fails and
 * moves nothing.
 */
#include "core/ZMemoryStream.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>

TEST(ZMemoryStream, WritesGrowAndOverwriteAtTheWritePosition) {
  ZMemoryStream s(4);
  EXPECT_EQ(s.Capacity(), 4u);
  s.Write("abcdef", 6); // past the first allocation
  EXPECT_EQ(s.Size(), 6u);
  EXPECT_GE(s.Capacity(), 6u);
  ASSERT_TRUE(s.Seek(2));
  s.Write("XY", 2); // overwrites in place
  EXPECT_EQ(s.Size(), 6u);
  EXPECT_EQ(std::memcmp(s.Data(), "abXYef", 6), 0);
  // The last write ended at 4, so these bytes fill 4 to 7: two replace "ef" and two raise the size
  // from 6 to 8.
  s.Write("0123", 4); // overwrites the tail and extends
  EXPECT_EQ(s.Size(), 8u);
  EXPECT_EQ(std::memcmp(s.Data(), "abXY0123", 8), 0);
  EXPECT_FALSE(s.Seek(9));
  EXPECT_EQ(s.TellWrite(), 8u);
}

TEST(ZMemoryStream, ReadsAreAllOrNothing) {
  ZMemoryStream s;
  EXPECT_TRUE(s.IsEnd());
  s.Write("hello", 5);
  char out[8] = {};
  ASSERT_TRUE(s.Read(out, 3));
  EXPECT_EQ(std::memcmp(out, "hel", 3), 0);
  EXPECT_EQ(s.Remaining(), 2u);
  EXPECT_FALSE(s.Read(out, 3));
  EXPECT_EQ(s.TellRead(), 3u);
  EXPECT_TRUE(s.SeekRead(5));
  EXPECT_TRUE(s.IsEnd());
  EXPECT_FALSE(s.SeekRead(6));
  EXPECT_EQ(s.TellWrite(), 5u); // SeekRead leaves the write position
}

TEST(ZMemoryStream, AdoptsAMallocBufferAndMoves) {
  // The test does not free this buffer, since Adopt hands it to the stream.
  char* buffer = static_cast<char*>(std::malloc(3));
  std::memcpy(buffer, "xyz", 3);
  ZMemoryStream s;
  s.Adopt(buffer, 3);
  EXPECT_EQ(static_cast<const void*>(s.Data()), static_cast<const void*>(buffer)); // no copy
  EXPECT_EQ(s.TellRead(), 0u);
  EXPECT_EQ(s.TellWrite(), 3u);
  ZMemoryStream t(std::move(s));
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_EQ(s.Data(), nullptr);
  char c = 0;
  ASSERT_TRUE(t.Read(&c, 1));
  EXPECT_EQ(c, 'x');
  ZMemoryStream u;
  u = std::move(t);
  // The read position moves along with the bytes: t had read one.
  EXPECT_EQ(u.TellRead(), 1u);
}
