#include "core/ZChunkFile.h"

#include "tests/fixtures/WhFileSizeLimit.h"
#include "tests/fixtures/WhTempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<unsigned char>;

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void PutU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

Bytes U32s(std::initializer_list<std::uint32_t> words) {
  Bytes b;
  for (std::uint32_t w : words)
    PutU32(b, w);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts)
    b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A malloc'd copy, for AttachMemory, which takes its buffer over.
void* MallocCopy(const Bytes& b) {
  void* p = std::malloc(b.empty() ? 1 : b.size());
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  return p;
}

// The packed form of a whole chunk file, made with zlib's compress.
Bytes Pack(const Bytes& plain) {
  uLongf len = compressBound(plain.size());
  Bytes z(len);
  EXPECT_EQ(compress(z.data(), &len, plain.data(), plain.size()), Z_OK);
  z.resize(len);
  Bytes out = AsBytes("WHPACKER");
  PutU32(out, static_cast<std::uint32_t>(plain.size()));
  PutU32(out, static_cast<std::uint32_t>(z.size()));
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

// Writes a file through a fresh writer and returns its bytes.
Bytes WriteFile(const WhTempFolder& tmp, int mode, const std::function<void(ZChunkFile&)>& body) {
  const std::string path = tmp.File("written.bin");
  {
    ZChunkFile f;
    EXPECT_TRUE(f.Open(path.c_str(), mode, false));
    body(f);
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.HasWriteError());
  }
  return AsBytes(WhTempFolder::Read(path));
}

// ---------------------------------------------------------------------------
// A small tree of values and chunks, with an independent reference encoder,
// a writer through ZChunkFile and a reader that checks what it finds.

struct Item {
  enum Kind { Int, Float, String, Chunk } ItemKind;
  std::int32_t IntValue = 0;
  float FloatValue = 0.0f;
  std::string Text;
  std::uint32_t Id = 0;
  std::vector<Item> Children;
};

Item I(std::int32_t v) { return Item{Item::Int, v, 0.0f, {}, 0, {}}; }
Item F(float v) { return Item{Item::Float, 0, v, {}, 0, {}}; }
Item S(std::string s) { return Item{Item::String, 0, 0.0f, std::move(s), 0, {}}; }
Item C(std::uint32_t id, std::vector<Item> children) { return Item{Item::Chunk, 0, 0.0f, {}, id, std::move(children)}; }

std::uint32_t FloatBits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

void Encode(const std::vector<Item>& items, Bytes& out) {
  for (const Item& it : items) {
    switch (it.ItemKind) {
    case Item::Int: PutU32(out, static_cast<std::uint32_t>(it.IntValue)); break;
    case Item::Float: PutU32(out, FloatBits(it.FloatValue)); break;
    case Item::String:
      PutU32(out, static_cast<std::uint32_t>(it.Text.size()));
      out.insert(out.end(), it.Text.begin(), it.Text.end());
      break;
    case Item::Chunk: {
      Bytes payload;
      Encode(it.Children, payload);
      PutU32(out, it.Id);
      PutU32(out, static_cast<std::uint32_t>(payload.size()));
      out.insert(out.end(), payload.begin(), payload.end());
      break;
    }
    }
  }
}

void Write(ZChunkFile& f, const std::vector<Item>& items) {
  for (const Item& it : items) {
    switch (it.ItemKind) {
    case Item::Int: EXPECT_TRUE(f.WriteInt(it.IntValue)); break;
    case Item::Float: EXPECT_TRUE(f.WriteBytes(&it.FloatValue, 4)); break;
    case Item::String: EXPECT_TRUE(f.WriteString(it.Text.c_str())); break;
    case Item::Chunk:
      EXPECT_TRUE(f.BeginChunk(it.Id, 16));
      Write(f, it.Children);
      EXPECT_TRUE(f.EndChunk(it.Id));
      break;
    }
  }
}

bool AllChunks(const std::vector<Item>& items) {
  if (items.empty()) return false;
  for (const Item& it : items)
    if (it.ItemKind != Item::Chunk) return false;
  return true;
}

std::uint32_t PayloadSize(const Item& chunk) {
  Bytes b;
  Encode(chunk.Children, b);
  return static_cast<std::uint32_t>(b.size());
}

void ReadLevel(ZChunkFile& f, const std::vector<Item>& items);

// Reads one chunk's payload out of the reader that stands on it (or, in a
// sequential level, out of the bytes at the read position).
void ReadChunkPayload(ZChunkFile& child, const Item& chunk) {
  SCOPED_TRACE("chunk " + std::to_string(chunk.Id));
  ASSERT_TRUE(child.IsReady());
  if (!AllChunks(chunk.Children)) {
    EXPECT_EQ(child.GetChunkId(), 0u); // raw: no current chunk
  }
  ReadLevel(child, chunk.Children);
}

// A level of chunks only is walked with NextChunk and CopyChunkTo; a level that
// mixes values and chunks is read in order with the value readers and
// ExtractNextChunkTo. A nested reader is made raw unless its level is chunks only.
void ReadLevel(ZChunkFile& f, const std::vector<Item>& items) {
  if (AllChunks(items)) {
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& it = items[i];
      ASSERT_TRUE(f.IsReady()) << "chunk " << i << " missing";
      EXPECT_EQ(f.GetChunkId(), it.Id);
      ASSERT_EQ(f.GetChunkSize(), PayloadSize(it));
      ZChunkFile child;
      ASSERT_TRUE(f.CopyChunkTo(child, !AllChunks(it.Children)));
      ReadChunkPayload(child, it);
      f.NextChunk();
    }
    EXPECT_FALSE(f.IsReady()) << "more chunks than written";
    return;
  }
  unsigned n = 0;
  for (const Item& it : items) {
    SCOPED_TRACE("item " + std::to_string(n));
    switch (it.ItemKind) {
    case Item::Int: {
      std::int32_t v = 0;
      ASSERT_TRUE(f.ReadInt(&v));
      EXPECT_EQ(v, it.IntValue);
      break;
    }
    case Item::Float: {
      float v = 0.0f;
      ASSERT_TRUE(f.ReadBytes(&v, 4));
      EXPECT_EQ(FloatBits(v), FloatBits(it.FloatValue));
      break;
    }
    case Item::String:
      if (it.Text.size() % 2 == 1) {
        // A buffer of exactly the length plus the terminator.
        std::vector<char> buf(it.Text.size() + 1, 'x');
        ASSERT_TRUE(f.ReadString(buf.data(), static_cast<unsigned>(buf.size())));
        EXPECT_EQ(std::string(buf.data()), it.Text);
      } else {
        ZString s;
        ASSERT_TRUE(f.ReadString(s));
        EXPECT_STREQ(s.c_str(), it.Text.c_str());
      }
      break;
    case Item::Chunk: {
      ZChunkFile child;
      ASSERT_TRUE(f.ExtractNextChunkTo(child, false, !AllChunks(it.Children)));
      ReadChunkPayload(child, it);
      break;
    }
    }
    ++n;
  }
  EXPECT_TRUE(f.IsEnd());
}

struct RoundTripCase {
  const char* Name;
  std::uint32_t Header1, Header2;
  std::vector<Item> Items;
};

std::vector<RoundTripCase> RoundTripCases() {
  return {
      {"int_value", 1, 0, {C(150, {I(7)})}},
      {"empty_chunks", 0, 0, {C(148, {}), C(1, {C(2, {})}), C(148, {})}},
      {"list_and_siblings", 1, 0, {C(152, {I(2)}), C(150, {I(-5)}), C(149, {S("abc")})}},
      {"nested_mesh_like",
       1,
       1,
       {C(128, {C(121, {S("mesh"), F(1.5f), F(-0.0f), I(-1)}), C(122, {C(123, {S("")}), C(124, {})})}),
        C(141, {F(3.1415927f), F(1e-38f)})}},
      {"bare_values_between_chunks", 5, 0, {I(42), C(150, {I(1)}), S("between"), C(151, {F(3.25f)}), I(-7)}},
      {"mixed_payload", 1, 1, {C(0x89, {I(2), C(1, {S("tree"), F(0.5f)}), I(9), C(2, {}), S("end")})}},
      {"long_string", 1, 0, {C(149, {S(std::string(1000, 'q'))}), C(149, {S("\xE9t\xE9")})}},
      {"deep", 0, 0, {C(1, {C(2, {C(3, {C(4, {C(5, {I(5)})})})})})}},
  };
}

Bytes EncodeFile(const RoundTripCase& c) {
  Bytes b = U32s({c.Header1, c.Header2});
  Encode(c.Items, b);
  return b;
}

} // namespace

// ---------------------------------------------------------------------------
// Writing

TEST(ZChunkFileWriter, ByteExactLayouts) {
  struct Case {
    const char* Name;
    std::function<void(ZChunkFile&)> Body;
    Bytes Expected;
  };
  const std::vector<Case> cases = {
      {"value chunk at the top level",
       [](ZChunkFile& f) {
         f.BeginChunk(150, 4);
         f.WriteInt(7);
         EXPECT_TRUE(f.EndChunk(150));
       },
       {0x96, 0, 0, 0, 0x04, 0, 0, 0, 0x07, 0, 0, 0}},
      {"list of two gives three siblings",
       [](ZChunkFile& f) {
         f.BeginChunk(152, 0);
         f.WriteInt(2);
         f.EndChunk(152);
         f.BeginChunk(150, 0);
         f.WriteInt(-1);
         f.EndChunk(150);
         f.BeginChunk(149, 0);
         f.WriteString("ab");
         f.EndChunk(149);
       },
       {0x98, 0,    0,    0,    0x04, 0,    0, 0, 0x02, 0,    0, 0, 0x96, 0,    0, 0, 0x04, 0,   0,
        0,    0xFF, 0xFF, 0xFF, 0xFF, 0x95, 0, 0, 0,    0x06, 0, 0, 0,    0x02, 0, 0, 0,    'a', 'b'}},
      {"empty chunk inside a chunk",
       [](ZChunkFile& f) {
         f.BeginChunk(1, 0);
         f.BeginChunk(2, 0);
         EXPECT_TRUE(f.EndChunk(2));
         EXPECT_TRUE(f.EndChunk(1));
       },
       {0x01, 0, 0, 0, 0x08, 0, 0, 0, 0x02, 0, 0, 0, 0x00, 0, 0, 0}},
      {"values before and after a nested chunk keep writing order",
       [](ZChunkFile& f) {
         f.BeginChunk(0xA, 0);
         f.WriteInt(1);
         f.BeginChunk(0xB, 0);
         f.WriteInt(2);
         f.EndChunk(0xB);
         f.WriteInt(3);
         f.EndChunk(0xA);
       },
       {0x0A, 0, 0, 0, 0x14, 0, 0, 0, 0x01, 0, 0, 0, 0x0B, 0, 0, 0, 0x04, 0, 0, 0, 0x02, 0, 0, 0, 0x03, 0, 0, 0}},
      {"header words and bare raw values go straight to the file",
       [](ZChunkFile& f) {
         f.WriteInt(5);
         f.WriteInt(0);
         f.WriteByte(0xAB);
         const unsigned char raw[3] = {1, 2, 3};
         f.WriteBytes(raw, 3);
         f.WriteString("");
         f.WriteString(nullptr);
         const float half = 0.5f;
         f.WriteBytes(&half, 4);
       },
       {0x05, 0, 0, 0, 0, 0, 0, 0, 0xAB, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F}},
      {"EndChunk with another id leaves both chunks open",
       [](ZChunkFile& f) {
         f.BeginChunk(5, 0);
         f.BeginChunk(6, 0);
         EXPECT_FALSE(f.EndChunk(5));
         f.WriteInt(1);
         EXPECT_TRUE(f.EndChunk(6));
         EXPECT_TRUE(f.EndChunk(5));
         EXPECT_FALSE(f.EndChunk(5)); // nothing open any more
       },
       {0x05, 0, 0, 0, 0x0C, 0, 0, 0, 0x06, 0, 0, 0, 0x04, 0, 0, 0, 0x01, 0, 0, 0}},
      {"abandoned chunks write nothing",
       [](ZChunkFile& f) {
         f.BeginChunk(9, 0);
         f.WriteInt(9);
         EXPECT_TRUE(f.AbandonChunk(9));
         f.BeginChunk(1, 0);
         f.WriteInt(1);
         f.BeginChunk(2, 0);
         f.WriteInt(2);
         EXPECT_FALSE(f.AbandonChunk(1));
         EXPECT_TRUE(f.AbandonChunk(2));
         EXPECT_FALSE(f.AbandonChunk(2));
         f.EndChunk(1);
       },
       {0x01, 0, 0, 0, 0x04, 0, 0, 0, 0x01, 0, 0, 0}},
      {"large size hints only size the buffer",
       [](ZChunkFile& f) {
         f.BeginChunk(0x82, 10000000);
         f.WriteByte(1);
         f.BeginChunk(0x83, 0);
         for (int i = 0; i < 40; ++i)
           f.WriteByte(static_cast<unsigned char>(i)); // grows past the first allocation
         f.EndChunk(0x83);
         f.EndChunk(0x82);
       },
       [] {
         Bytes b = U32s({0x82, 49});
         b.push_back(1);
         Bytes inner = U32s({0x83, 40});
         for (int i = 0; i < 40; ++i)
           inner.push_back(static_cast<unsigned char>(i));
         return Cat({b, inner});
       }()},
  };
  WhTempFolder tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WriteFile(tmp, ZChunkFile_Write, c.Body), c.Expected);
    EXPECT_EQ(WriteFile(tmp, ZChunkFile_ReadWrite, c.Body), c.Expected);
  }
}

TEST(ZChunkFileWriter, OpenRules) {
  WhTempFolder tmp;
  const std::string path = tmp.File("a.bin");
  ZChunkFile f;
  EXPECT_FALSE(f.IsReady());
  EXPECT_FALSE(f.Open(path.c_str(), 0, false));
  EXPECT_FALSE(f.Open(path.c_str(), 5, false));
  EXPECT_FALSE(f.Open(tmp.File("missing/folder/a.bin").c_str(), ZChunkFile_Write, false));
  ASSERT_TRUE(f.Open(path.c_str(), ZChunkFile_Write, false));
  EXPECT_TRUE(f.IsReady());
  EXPECT_EQ(f.GetDataOffset(), 8u);
  EXPECT_STREQ(f.GetPath().c_str(), path.c_str());
  EXPECT_FALSE(f.Open(tmp.File("b.bin").c_str(), ZChunkFile_Write, false)); // already ready
  EXPECT_STREQ(f.GetPath().c_str(), path.c_str());
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.IsReady());
  EXPECT_TRUE(f.Open(tmp.File("b.bin").c_str(), ZChunkFile_Write, false)); // closed: opens again
}

TEST(ZChunkFileWriter, AReplacingFileTakesThePathOnlyWhenClosedWhole) {
  WhTempFolder tmp;
  const std::string outside = tmp.Write("outside.bin", "precious");
  const std::string path = tmp.File("a.bnd");
  std::filesystem::create_symlink(outside, path);
  {
    // Dropped unclosed: the path is as it was.
    ZChunkFile f;
    ASSERT_TRUE(f.Open(path.c_str(), ZChunkFile_Replace, false));
    EXPECT_TRUE(f.WriteInt(1));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  ZChunkFile f;
  ASSERT_TRUE(f.Open(path.c_str(), ZChunkFile_Replace, false));
  EXPECT_STREQ(f.GetPath().c_str(), path.c_str());
  f.WriteInt(1);
  f.BeginChunk(150, 4);
  f.WriteInt(7);
  f.EndChunk(150);
  EXPECT_TRUE(f.Close());
  // The link was replaced by the file, and what it named kept.
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  const Bytes expected = U32s({1, 150, 4, 7});
  EXPECT_EQ(WhTempFolder::Read(path), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(WhTempFolder::Read(outside), "precious");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), std::filesystem::directory_iterator()), 2);
}

TEST(ZChunkFileWriter, WriteErrorsAreReported) {
  WhTempFolder disk;
  const std::string path = disk.Write("old.bin", "old");
  for (int mode : {ZChunkFile_ReadWrite, ZChunkFile_Write, ZChunkFile_Replace}) {
    SCOPED_TRACE(mode);
    {
      // A full disk: a large outermost chunk fails at once, and the flush at Close.
      WhFileSizeLimit full(16);
      ZChunkFile f;
      ASSERT_TRUE(f.Open(path.c_str(), mode, false));
      EXPECT_TRUE(f.WriteInt(1)); // buffered by the C library
      f.BeginChunk(1, 0);
      const std::vector<unsigned char> big(1 << 16, 0x55);
      f.WriteBytes(big.data(), big.size());
      EXPECT_FALSE(f.EndChunk(1));
      EXPECT_TRUE(f.HasWriteError());
      EXPECT_FALSE(f.EndChunk(1)); // the chunk is gone either way
      EXPECT_FALSE(f.Close());
      EXPECT_TRUE(f.HasWriteError());
    }
    {
      // Small writes only fail when they reach the disk.
      WhFileSizeLimit full(4);
      ZChunkFile f;
      ASSERT_TRUE(f.Open(path.c_str(), mode, false));
      f.BeginChunk(150, 4);
      f.WriteInt(7);
      EXPECT_TRUE(f.EndChunk(150));
      EXPECT_FALSE(f.Close());
    }
    // Neither failure touched the file or left a new one beside it.
    EXPECT_EQ(WhTempFolder::Read(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path()), std::filesystem::directory_iterator()), 1);
  }
  // A device is never swapped for a file.
  {
    ZChunkFile f;
    EXPECT_FALSE(f.Open("/dev/full", ZChunkFile_Write, false));
  }
  {
    // Writing with no file is not silently dropped.
    ZChunkFile f;
    EXPECT_FALSE(f.WriteInt(1));
    EXPECT_TRUE(f.HasWriteError());
    EXPECT_FALSE(f.Close());
  }
  {
    // A file opened for reading takes no writes.
    WhTempFolder tmp;
    const std::string path = tmp.Write("r.bin", U32s({0, 0, 150, 4, 7}));
    ZChunkFile f(path.c_str(), ZChunkFile_Read, false);
    ASSERT_TRUE(f.IsReady());
    EXPECT_FALSE(f.WriteInt(1));
    EXPECT_TRUE(f.HasWriteError());
  }
}

// A file is held to its cap both ways: a writer that would pass it fails and
// replaces nothing (so nothing is written that would not read back), and a
// reader refuses a larger file unread. The cap here is the file's size.
TEST(ZChunkFileWriter, TheCapHoldsTheWriterAndTheReader) {
  WhTempFolder disk;
  const std::string path = disk.Write("capped.bin", "old");
  const Bytes whole = Cat({U32s({1, 0}), U32s({150, 4, 7}), U32s({150, 4, 8})}); // 32 bytes
  const auto write = [&](std::uint64_t cap, bool nested) {
    ZChunkFile f;
    EXPECT_TRUE(f.Open(path.c_str(), ZChunkFile_Replace, false, cap));
    bool ok = f.WriteInt(1) && f.WriteInt(0);
    if (nested) ok = f.BeginChunk(160, 0) && ok;
    for (std::int32_t v : {7, 8}) ok = f.BeginChunk(150, 4) && f.WriteInt(v) && f.EndChunk(150) && ok;
    if (nested) ok = f.EndChunk(160) && ok;
    errno = 0;
    const bool closed = f.Close();
    EXPECT_EQ(closed, ok);
    if (!closed) {
      EXPECT_EQ(errno, EFBIG);
    }
    return closed;
  };
  // One byte short: past the cap at the last chunk, or at the outer chunk holding them all.
  EXPECT_FALSE(write(whole.size() - 1, false));
  EXPECT_FALSE(write(whole.size() + 8 - 1, true));
  EXPECT_EQ(WhTempFolder::Read(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path()), std::filesystem::directory_iterator()), 1);
  EXPECT_TRUE(write(whole.size(), false));
  EXPECT_EQ(AsBytes(WhTempFolder::Read(path)), whole);

  for (const bool loadWhole : {false, true}) {
    SCOPED_TRACE(loadWhole);
    EXPECT_FALSE(ZChunkFile().Open(path.c_str(), ZChunkFile_Read, loadWhole, whole.size() - 1));
    EXPECT_FALSE(ZChunkFile(path.c_str(), ZChunkFile_Read, loadWhole, whole.size() - 1).IsReady());
    EXPECT_TRUE(ZChunkFile(path.c_str(), ZChunkFile_Read, loadWhole, whole.size()).IsReady());
  }
  // The packed form is held to it by its unpacked size.
  const Bytes big = Cat({U32s({1, 0}), U32s({151, 4096}), Bytes(4096, 0)});
  const std::string packed = disk.Write("capped.pak", Pack(big));
  EXPECT_LT(std::filesystem::file_size(packed), big.size() - 1);
  EXPECT_FALSE(ZChunkFile(packed.c_str(), ZChunkFile_Read, true, big.size() - 1).IsReady());
  EXPECT_TRUE(ZChunkFile(packed.c_str(), ZChunkFile_Read, true, big.size()).IsReady());
}

// ---------------------------------------------------------------------------
// Round trips

TEST(ZChunkFileRoundTrip, Table) {
  WhTempFolder tmp;
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(c.Name);
    const Bytes expected = EncodeFile(c);
    const Bytes written = WriteFile(tmp, ZChunkFile_Write, [&](ZChunkFile& f) {
      f.WriteInt(static_cast<std::int32_t>(c.Header1));
      f.WriteInt(static_cast<std::int32_t>(c.Header2));
      Write(f, c.Items);
    });
    ASSERT_EQ(written, expected);
    const std::string path = tmp.Write(std::string(c.Name) + ".bin", written);
    const std::string packedPath = tmp.Write(std::string(c.Name) + ".pak", Pack(written));
    WhWriteFuzzSeed("chunkfile", std::string(c.Name) + ".bin", AsString(written));
    WhWriteFuzzSeed("chunkfile", std::string(c.Name) + ".pak", AsString(Pack(written)));

    for (bool whole : {false, true}) {
      SCOPED_TRACE(whole ? "loaded whole" : "read from the file");
      ZChunkFile f(path.c_str(), ZChunkFile_Read, whole);
      EXPECT_EQ(f.GetHeaderWord1(), c.Header1);
      EXPECT_EQ(f.GetHeaderWord2(), c.Header2);
      EXPECT_EQ(f.IsFileOpen(), !whole);
      if (AllChunks(c.Items)) {
        ReadLevel(f, c.Items);
      } else if (!whole) {
        // Bare values at the top level: read in order from the start of the data.
        f.Reset();
        ASSERT_TRUE(f.Seek(8));
        ReadLevel(f, c.Items);
      }
    }
    {
      SCOPED_TRACE("packed");
      ZChunkFile f(packedPath.c_str(), ZChunkFile_Read, false);
      EXPECT_EQ(f.GetHeaderWord1(), 0u); // the packed file's own header words are dropped
      EXPECT_EQ(f.GetHeaderWord2(), 0u);
      EXPECT_FALSE(f.IsFileOpen());
      if (AllChunks(c.Items)) ReadLevel(f, c.Items);
    }
    {
      SCOPED_TRACE("attached memory");
      const Bytes body(written.begin() + 8, written.end());
      ZChunkFile f;
      EXPECT_EQ(f.AttachMemory(MallocCopy(body), body.size(), !AllChunks(c.Items)), true);
      EXPECT_EQ(f.GetDataOffset(), AllChunks(c.Items) ? 8u : 0u);
      ReadLevel(f, c.Items);
    }
  }
}

// ---------------------------------------------------------------------------
// Reading: stepping, positions and primitives

TEST(ZChunkFileReader, HeaderOnlyAndShortFiles) {
  WhTempFolder tmp;
  for (bool whole : {false, true}) {
    const std::string path = tmp.Write("h.bin", U32s({5, 0}));
    ZChunkFile f(path.c_str(), ZChunkFile_Read, whole);
    EXPECT_FALSE(f.IsReady());
    EXPECT_EQ(f.GetHeaderWord1(), 5u);
    EXPECT_EQ(f.IsFileOpen(), !whole); // the file stays open until the destructor
    EXPECT_FALSE(f.NextChunk());
    EXPECT_TRUE(f.IsEnd());
  }
  for (size_t n : {0, 3, 7}) {
    const std::string path = tmp.Write("s.bin", Bytes(n, 1));
    ZChunkFile f;
    EXPECT_FALSE(f.Open(path.c_str(), ZChunkFile_Read, true));
    EXPECT_EQ(f.GetHeaderWord1(), 0u);
  }
  ZChunkFile missing(tmp.File("none.bin").c_str(), ZChunkFile_Read, true);
  EXPECT_FALSE(missing.IsReady());
  EXPECT_FALSE(missing.IsFileOpen());
}

TEST(ZChunkFileReader, SteppingRules) {
  // chunk 1 (size 0), chunk 2 (three ints), chunk 3 (size 0), chunk 4 (one int)
  const Bytes file = U32s({1, 1, 1, 0, 2, 12, 10, 20, 30, 3, 0, 4, 4, 40});
  WhTempFolder tmp;
  const std::string path = tmp.Write("step.bin", file);
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "loaded whole" : "read from the file");
    const std::uint64_t base = whole ? 0 : 8;
    ZChunkFile f;
    ASSERT_TRUE(f.Open(path.c_str(), ZChunkFile_Read, whole));
    EXPECT_FALSE(f.Open(path.c_str(), ZChunkFile_Read, whole)); // already ready
    EXPECT_EQ(f.GetChunkId(), 1u);
    EXPECT_EQ(f.GetChunkSize(), 0u);
    EXPECT_EQ(f.GetDataOffset(), base + 8);
    EXPECT_EQ(f.Tell(), base + 8); // a step leaves the read position at the payload
    ASSERT_TRUE(f.NextChunk());    // a size-0 chunk: the next header follows at once
    EXPECT_EQ(f.GetChunkId(), 2u);
    EXPECT_EQ(f.GetDataOffset(), base + 16);
    std::int32_t v = 0;
    ASSERT_TRUE(f.ReadInt(&v)); // read part of the payload only
    EXPECT_EQ(v, 10);
    ASSERT_TRUE(f.NextChunk()); // still steps from data offset + size
    EXPECT_EQ(f.GetChunkId(), 3u);
    // Reading on past a payload reads the following bytes; the next step is unaffected.
    std::uint32_t words[3];
    ASSERT_TRUE(f.ReadBytes(words, sizeof(words)));
    EXPECT_EQ(words[0], 4u);
    ASSERT_TRUE(f.NextChunk());
    EXPECT_EQ(f.GetChunkId(), 4u);
    ASSERT_TRUE(f.ReadInt(&v));
    EXPECT_EQ(v, 40);
    EXPECT_TRUE(f.IsEnd());
    EXPECT_FALSE(f.ReadInt(&v)); // short read: false, nothing stored
    EXPECT_EQ(v, 40);
    EXPECT_FALSE(f.NextChunk());
    EXPECT_FALSE(f.IsReady());
    EXPECT_FALSE(f.NextChunk()); // stays at the end
    // Tell / Seek / IsEnd
    EXPECT_TRUE(f.Seek(base + 16));
    EXPECT_EQ(f.Tell(), base + 16);
    EXPECT_FALSE(f.IsEnd());
    ASSERT_TRUE(f.ReadInt(&v));
    EXPECT_EQ(v, 10);
    if (whole) {
      EXPECT_FALSE(f.Seek(file.size())); // past the end of the stream
    }
    // A finished reader opens another file.
    EXPECT_TRUE(f.Open(path.c_str(), ZChunkFile_Read, !whole));
    EXPECT_EQ(f.GetChunkId(), 1u);
  }
}

TEST(ZChunkFileReader, ShortReadsReadNothing) {
  ZChunkFile f;
  f.AttachMemory(MallocCopy({1, 2, 3, 4, 5, 6}), 6, true);
  std::uint32_t v = 0;
  ASSERT_TRUE(f.ReadInt(&v));
  EXPECT_EQ(v, 0x04030201u);
  unsigned char b[4] = {9, 9, 9, 9};
  EXPECT_FALSE(f.ReadBytes(b, 4));
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(f.Tell(), 4u);
  EXPECT_TRUE(f.ReadBytes(b, 2));
  EXPECT_EQ(b[1], 6);
  EXPECT_TRUE(f.IsEnd());
  EXPECT_TRUE(f.ReadBytes(b, 0));

  ZChunkFile none;
  EXPECT_TRUE(none.IsEnd());
  EXPECT_EQ(none.Tell(), 0u);
  EXPECT_FALSE(none.ReadInt(&v));
  EXPECT_FALSE(none.Seek(0));
}

TEST(ZChunkFileReader, PathsGoThroughThePathHelper) {
  WhTempFolder tmp;
  tmp.Write("Data/Maps/Arena.map", U32s({1, 1, 150, 4, 7}));
  const std::string asked = tmp.Path() + "\\data\\maps\\ARENA.MAP";
  ZChunkFile f(asked.c_str(), ZChunkFile_Read, true);
  ASSERT_TRUE(f.IsReady());
  EXPECT_EQ(f.GetChunkId(), 150u);
  EXPECT_STREQ(f.GetPath().c_str(), asked.c_str());
}

TEST(ZChunkFileReader, ResetAndAttachMemory) {
  WhTempFolder tmp;
  const std::string path = tmp.Write("r.bin", U32s({7, 8, 150, 4, 7}));
  ZChunkFile f(path.c_str(), ZChunkFile_Read, false);
  ASSERT_TRUE(f.NextChunk() == false);
  f.Reset(); // back to the start of the file, ready, no chunk: the header words read as a chunk header
  EXPECT_TRUE(f.IsReady());
  EXPECT_EQ(f.GetDataOffset(), 0u);
  EXPECT_EQ(f.Tell(), 0u);
  ASSERT_TRUE(f.NextChunk());
  EXPECT_EQ(f.GetChunkId(), 7u);
  EXPECT_EQ(f.GetChunkSize(), 8u);

  // Attaching turns any chunk file into a reader of memory.
  EXPECT_TRUE(f.AttachMemory(MallocCopy(U32s({149, 4, 0, 150, 4, 9})), 24, false));
  EXPECT_EQ(f.GetChunkId(), 149u);
  EXPECT_EQ(f.GetDataOffset(), 8u);
  ASSERT_TRUE(f.NextChunk());
  std::int32_t v = 0;
  ASSERT_TRUE(f.ReadInt(&v));
  EXPECT_EQ(v, 9);
  EXPECT_FALSE(f.AttachMemory(nullptr, 0, false)); // empty: no first chunk
  EXPECT_TRUE(f.AttachMemory(nullptr, 0, true));   // raw: ready at offset 0
  EXPECT_TRUE(f.IsEnd());
  EXPECT_FALSE(f.AttachMemory(MallocCopy({1, 2, 3}), 3, false));
}

// ---------------------------------------------------------------------------
// Nested reading

TEST(ZChunkFileNested, CopyChunkTo) {
  // chunk 0x87: [chunk 1: int 11] [chunk 2: empty]; then chunk 150: int 3
  const Bytes inner = Cat({U32s({1, 4, 11}), U32s({2, 0})});
  const Bytes body = Cat({U32s({0x87, static_cast<std::uint32_t>(inner.size())}), inner, U32s({150, 4, 3})});
  ZChunkFile f;
  ASSERT_TRUE(f.AttachMemory(MallocCopy(body), body.size(), false));
  std::int32_t v = 0;
  ASSERT_TRUE(f.ReadInt(&v)); // the read position does not matter to the copy

  ZChunkFile child;
  ASSERT_TRUE(f.CopyChunkTo(child, false)); // stands on the first inner chunk
  EXPECT_EQ(child.GetChunkId(), 1u);
  EXPECT_EQ(child.GetDataOffset(), 8u);
  ASSERT_TRUE(child.ReadInt(&v));
  EXPECT_EQ(v, 11);
  ASSERT_TRUE(child.NextChunk());
  EXPECT_EQ(child.GetChunkId(), 2u);
  EXPECT_FALSE(child.NextChunk());

  ZChunkFile rawChild;
  ASSERT_TRUE(f.CopyChunkTo(rawChild, true)); // raw: ready at the payload's start, no chunk
  EXPECT_TRUE(rawChild.IsReady());
  EXPECT_EQ(rawChild.GetChunkId(), 0u);
  std::uint32_t id = 0;
  ASSERT_TRUE(rawChild.ReadInt(&id));
  EXPECT_EQ(id, 1u);

  ASSERT_TRUE(f.NextChunk());
  EXPECT_EQ(f.GetChunkId(), 150u);
  ASSERT_FALSE(f.NextChunk());
  // Not ready: nothing is copied, the other keeps its contents.
  EXPECT_FALSE(f.CopyChunkTo(child, false));
  EXPECT_EQ(child.GetChunkId(), 2u);
  EXPECT_FALSE(child.IsReady());
  EXPECT_FALSE(f.CopyChunkTo(rawChild, true));
  ASSERT_TRUE(rawChild.ReadInt(&id));
  EXPECT_EQ(id, 4u); // still reading the earlier payload
}

TEST(ZChunkFileNested, WindowChunkToReadsThePayloadInPlace) {
  // chunk 0x87: [chunk 1: int 11] [chunk 2: empty]; then chunk 150: int 3
  const Bytes inner = Cat({U32s({1, 4, 11}), U32s({2, 0})});
  const Bytes body = Cat({U32s({0x87, static_cast<std::uint32_t>(inner.size())}), inner, U32s({150, 4, 3})});
  ZChunkFile f;
  ASSERT_TRUE(f.AttachMemory(MallocCopy(body), body.size(), false));
  ZChunkFile window;
  ASSERT_TRUE(f.WindowChunkTo(window, false));
  EXPECT_EQ(window.GetChunkId(), 1u);
  std::int32_t v = 0;
  ASSERT_TRUE(window.ReadInt(&v));
  EXPECT_EQ(v, 11);
  ASSERT_TRUE(window.NextChunk());
  EXPECT_EQ(window.GetChunkId(), 2u);
  EXPECT_FALSE(window.NextChunk()); // the window ends with the payload: chunk 150 is not in it
  EXPECT_FALSE(window.ReadInt(&v));

  // A window written to writes into bytes of its own.
  ZChunkFile written;
  ASSERT_TRUE(f.WindowChunkTo(written, true));
  ASSERT_TRUE(written.Seek(0));
  ASSERT_TRUE(written.WriteInt(99));
  ASSERT_TRUE(written.Seek(0));
  std::uint32_t id = 0;
  ASSERT_TRUE(written.ReadInt(&id));
  EXPECT_EQ(id, 99u);
  ZChunkFile again;
  ASSERT_TRUE(f.WindowChunkTo(again, false));
  EXPECT_EQ(again.GetChunkId(), 1u);

  // A file read chunk by chunk has no bytes to look into: the payload is copied.
  WhTempFolder tmp;
  const std::string path = tmp.Write("w.bin", Cat({U32s({1, 1}), body}));
  ZChunkFile onDisk;
  ASSERT_TRUE(onDisk.Open(path.c_str(), ZChunkFile_Read, false));
  ZChunkFile copy;
  ASSERT_TRUE(onDisk.WindowChunkTo(copy, false));
  ASSERT_TRUE(copy.ReadInt(&v));
  EXPECT_EQ(v, 11);
}

TEST(ZChunkFileNested, ExtractNextChunkTo) {
  // A payload that mixes values and chunks: count, chunk 1 (int 5), value, chunk 2 (chunk 3 inside)
  const Bytes payload = Cat({U32s({2}), U32s({1, 4, 5}), U32s({77}), U32s({2, 12, 3, 4, 6})});
  for (bool withHeader : {false, true}) {
    SCOPED_TRACE(withHeader ? "with header" : "payload only");
    ZChunkFile level;
    ASSERT_TRUE(level.AttachMemory(MallocCopy(payload), payload.size(), true));
    std::int32_t count = 0;
    ASSERT_TRUE(level.ReadInt(&count));
    EXPECT_EQ(count, 2);

    ZChunkFile rec;
    ASSERT_TRUE(level.ExtractNextChunkTo(rec, withHeader, true));
    EXPECT_EQ(level.Tell(), 16u);      // behind the extracted chunk
    EXPECT_EQ(level.GetChunkId(), 0u); // the current chunk is unchanged
    std::int32_t v = 0;
    if (withHeader) {
      ASSERT_TRUE(rec.ReadInt(&v));
      EXPECT_EQ(v, 1);
      ASSERT_TRUE(rec.ReadInt(&v));
      EXPECT_EQ(v, 4);
    }
    ASSERT_TRUE(rec.ReadInt(&v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(rec.IsEnd());

    ASSERT_TRUE(level.ReadInt(&v));
    EXPECT_EQ(v, 77);
    ZChunkFile second;
    ASSERT_TRUE(level.ExtractNextChunkTo(second, withHeader, false)); // not raw: steps to its first chunk
    EXPECT_EQ(second.GetChunkId(), withHeader ? 2u : 3u);
    EXPECT_TRUE(level.IsEnd());
    // Nothing left: the extraction fails and ends the walk.
    EXPECT_FALSE(level.ExtractNextChunkTo(second, withHeader, false));
    EXPECT_FALSE(level.IsReady());
    EXPECT_EQ(second.GetChunkId(), withHeader ? 2u : 3u);
  }
}

// ---------------------------------------------------------------------------
// The packed form

TEST(ZChunkFilePacked, PathConstructorUnpacksOpenReadsPlain) {
  const Bytes plain = Cat({U32s({1, 0}), U32s({150, 4, 7}), U32s({149, 6, 2}), AsBytes("hi")});
  const Bytes packed = Pack(plain);
  WhTempFolder tmp;
  const std::string path = tmp.Write("p.pak", packed);
  for (bool whole : {false, true}) {
    ZChunkFile f(path.c_str(), ZChunkFile_Read, whole);
    ASSERT_TRUE(f.IsReady());
    EXPECT_EQ(f.GetHeaderWord1(), 0u);
    EXPECT_EQ(f.GetChunkId(), 150u);
    EXPECT_EQ(f.GetDataOffset(), 8u);
    EXPECT_STREQ(f.GetPath().c_str(), path.c_str());
    ASSERT_TRUE(f.NextChunk());
    char buf[8];
    ASSERT_TRUE(f.ReadString(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "hi");
    EXPECT_FALSE(f.NextChunk());
  }
  // Open never tests for the packed form: the magic becomes the header words and
  // the two sizes the first chunk header.
  ZChunkFile f;
  ASSERT_TRUE(f.Open(path.c_str(), ZChunkFile_Read, true));
  EXPECT_EQ(f.GetHeaderWord1(), 0x41504857u); // "WHPA"
  EXPECT_EQ(f.GetHeaderWord2(), 0x52454B43u); // "CKER"
  EXPECT_EQ(f.GetChunkId(), plain.size());
  EXPECT_EQ(f.GetChunkSize(), packed.size() - 16);
  // The packed form is only read in read mode.
  ZChunkFile w(tmp.File("w.pak").c_str(), ZChunkFile_Write, false);
  EXPECT_TRUE(w.IsReady());
  EXPECT_TRUE(w.IsFileOpen());
}

TEST(ZChunkFilePacked, BadHeadersFailTheOpen) {
  const Bytes plain = Cat({U32s({1, 0}), U32s({150, 4, 7}), U32s({150, 4, 8})});
  const Bytes good = Pack(plain);
  const std::uint32_t packedSize = static_cast<std::uint32_t>(good.size() - 16);
  const Bytes stream(good.begin() + 16, good.end());
  auto header = [](std::uint32_t unpacked, std::uint32_t packed) {
    return Cat({AsBytes("WHPACKER"), U32s({unpacked, packed})});
  };
  Bytes corrupt = good;
  corrupt[16 + stream.size() / 2] ^= 0xFF;
  Bytes badZlibHeader = good;
  badZlibHeader[16] = 0x00;
  uLongf tinyLen = 64;
  Bytes tiny(tinyLen);
  const unsigned char four[4] = {1, 2, 3, 4};
  compress(tiny.data(), &tinyLen, four, 4);
  tiny.resize(tinyLen);

  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"magic only", AsBytes("WHPACKER")},
      {"sizes cut short", Cat({AsBytes("WHPACKER"), Bytes{1, 2, 3}})},
      {"packed size past the file", Cat({header(static_cast<std::uint32_t>(plain.size()), packedSize + 1), stream})},
      {"packed size huge", Cat({header(static_cast<std::uint32_t>(plain.size()), 0xFFFFFFF0u), stream})},
      {"packed size zero", Cat({header(static_cast<std::uint32_t>(plain.size()), 0), stream})},
      {"unpacked size over the cap", Cat({header(ZChunkFile::MaxUnpackedSize + 1, packedSize), stream})},
      {"unpacked size far beyond what the stream can give", Cat({header(200u << 20, packedSize), stream})},
      {"unpacked size below 8", Cat({header(4, static_cast<std::uint32_t>(tiny.size())), tiny})},
      {"unpacked size zero", Cat({header(0, packedSize), stream})},
      {"stated size larger than the stream gives",
       Cat({header(static_cast<std::uint32_t>(plain.size() + 1), packedSize), stream})},
      {"stated size smaller than the stream gives",
       Cat({header(static_cast<std::uint32_t>(plain.size() - 1), packedSize), stream})},
      {"corrupt stream", corrupt},
      {"bad zlib header", badZlibHeader},
  };
  WhTempFolder tmp;
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = tmp.Write("bad.pak", bytes);
    ZChunkFile f(path.c_str(), ZChunkFile_Read, true);
    EXPECT_FALSE(f.IsReady());
    EXPECT_FALSE(f.IsFileOpen()); // not read as a plain file either
    EXPECT_EQ(f.GetHeaderWord1(), 0u);
    EXPECT_EQ(f.GetChunkId(), 0u);
    EXPECT_TRUE(f.IsEnd());
  }
  // Truncated at every byte: never an open.
  for (size_t n = 8; n < good.size(); ++n) {
    const std::string path = tmp.Write("cut.pak", Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    ZChunkFile f(path.c_str(), ZChunkFile_Read, false);
    EXPECT_FALSE(f.IsReady()) << "cut at " << n;
  }
  // The unpacked file holding only its header words: open, no chunk.
  const std::string headerOnly = tmp.Write("h.pak", Pack(U32s({1, 0})));
  ZChunkFile h(headerOnly.c_str(), ZChunkFile_Read, false);
  EXPECT_FALSE(h.IsReady());
}

// ---------------------------------------------------------------------------
// Malformed data

namespace {

// Walks a level and every nested level to a bounded depth, the way a careful
// loader would; returns the number of chunks stepped to at this level.
int Walk(ZChunkFile& f, int depth) {
  int n = 0;
  while (f.IsReady()) {
    if (++n > 100000) {
      ADD_FAILURE() << "the walk does not end";
      break;
    }
    if (depth < 4) {
      ZChunkFile child;
      if (f.CopyChunkTo(child, false)) Walk(child, depth + 1);
      ZChunkFile raw;
      if (f.CopyChunkTo(raw, true)) {
        std::int32_t v;
        char buf[16];
        ZString s;
        raw.ReadInt(&v);
        raw.ReadString(buf, sizeof(buf));
        raw.ReadString(s);
        raw.Seek(0);
        ZChunkFile rec;
        int guard = 0;
        while (raw.ExtractNextChunkTo(rec, true, false) && ++guard < 100000)
          Walk(rec, depth + 1);
      }
    }
    f.NextChunk();
  }
  return n;
}

// Top-level chunk ends of a chunk-only body (offsets from the start of the file).
std::vector<size_t> ChunkEnds(const Bytes& file) {
  std::vector<size_t> ends;
  size_t p = 8;
  while (p + 8 <= file.size()) {
    const std::uint32_t size =
        file[p + 4] | (file[p + 5] << 8) | (file[p + 6] << 16) | (static_cast<std::uint32_t>(file[p + 7]) << 24);
    p += 8 + size;
    ends.push_back(p);
  }
  return ends;
}

} // namespace

TEST(ZChunkFileMalformed, TruncatedAtEveryByte) {
  RoundTripCase c{
      "seed", 1, 1, {C(128, {C(121, {S("mesh"), F(1.5f)}), C(122, {C(123, {I(3)})})}), C(148, {}), C(150, {I(1)})}};
  const Bytes full = EncodeFile(c);
  const std::vector<size_t> ends = ChunkEnds(full);
  WhTempFolder tmp;
  for (size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    const Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
    int whole = 0;
    for (size_t e : ends)
      whole += e <= n ? 1 : 0;
    const std::string path = tmp.Write("cut.bin", cut);
    for (bool loadWhole : {false, true}) {
      ZChunkFile f(path.c_str(), ZChunkFile_Read, loadWhole);
      EXPECT_EQ(Walk(f, 0), whole); // exactly the chunks that are all there
    }
    if (n >= 8) {
      ZChunkFile m;
      m.AttachMemory(MallocCopy(Bytes(cut.begin() + 8, cut.end())), n - 8, false);
      EXPECT_EQ(Walk(m, 0), whole);
    }
    ZChunkFile raw;
    raw.AttachMemory(MallocCopy(cut), cut.size(), true);
    Walk(raw, 0);
  }
}

TEST(ZChunkFileMalformed, BadSizesEndTheWalk) {
  struct Case {
    const char* Name;
    Bytes File;
    int Chunks; // top-level chunks a walk reaches
  };
  const Bytes hdr = U32s({1, 0});
  const std::vector<Case> cases = {
      {"size wraps to the chunk itself", Cat({hdr, U32s({1, 0xFFFFFFF8u})}), 0},
      {"size wraps after a good chunk", Cat({hdr, U32s({150, 4, 7}), U32s({1, 0xFFFFFFF8u, 0, 0})}), 1},
      {"size 0xFFFFFFF0", Cat({hdr, U32s({150, 0}), U32s({1, 0xFFFFFFF0u, 0})}), 1},
      {"size 0xFFFFFFFF", Cat({hdr, U32s({1, 0xFFFFFFFFu})}), 0},
      {"size 0x7FFFFFFF", Cat({hdr, U32s({1, 0x7FFFFFFFu, 1, 2})}), 0},
      {"size one past the end", Cat({hdr, U32s({150, 5, 7})}), 0},
      {"header of a chunk cut short", Cat({hdr, U32s({150, 4, 7}), Bytes{1, 0, 0, 0, 4}}), 1},
      {"child larger than its parent", Cat({hdr, U32s({1, 12, 2, 100, 0}), U32s({150, 4, 7})}), 2},
      {"child wraps inside its parent", Cat({hdr, U32s({1, 16, 2, 0xFFFFFFF8u, 0, 0})}), 1},
  };
  WhTempFolder tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WhWriteFuzzSeed("chunkfile", std::string("bad_") + std::to_string(&c - cases.data()), AsString(c.File));
    const std::string path = tmp.Write("bad.bin", c.File);
    for (bool whole : {false, true}) {
      ZChunkFile f(path.c_str(), ZChunkFile_Read, whole);
      EXPECT_EQ(f.IsReady(), c.Chunks > 0);
      EXPECT_EQ(Walk(f, 0), c.Chunks);
    }
    ZChunkFile m;
    m.AttachMemory(MallocCopy(Bytes(c.File.begin() + 8, c.File.end())), c.File.size() - 8, false);
    EXPECT_EQ(Walk(m, 0), c.Chunks);
  }

  // A child larger than its parent: the nested reader gets no chunk, and an
  // extraction refuses it and ends the walk of that level.
  const Bytes parent = U32s({1, 12, 2, 100, 0});
  ZChunkFile f;
  ASSERT_TRUE(f.AttachMemory(MallocCopy(parent), parent.size(), false));
  ZChunkFile child;
  ASSERT_TRUE(f.CopyChunkTo(child, false));
  EXPECT_FALSE(child.IsReady());
  ZChunkFile raw;
  ASSERT_TRUE(f.CopyChunkTo(raw, true));
  ZChunkFile rec;
  EXPECT_FALSE(raw.ExtractNextChunkTo(rec, true, true));
  EXPECT_FALSE(raw.IsReady());
  EXPECT_EQ(raw.Tell(), 0u); // nothing consumed
  EXPECT_FALSE(rec.IsReady());
}

TEST(ZChunkFileMalformed, ReadStringBounds) {
  // lengths: 3 "abc", 5 "hello", 4 "four", 1000 with 2 bytes behind it
  const Bytes data = Cat({U32s({3}), AsBytes("abc"), U32s({5}), AsBytes("hello"), U32s({4}), AsBytes("four"),
                          U32s({1000}), Bytes{'x', 'y'}});
  ZChunkFile f;
  f.AttachMemory(MallocCopy(data), data.size(), true);
  char buf[5];
  std::memset(buf, 'z', sizeof(buf));
  ASSERT_TRUE(f.ReadString(buf, 4)); // length + terminator fits exactly
  EXPECT_STREQ(buf, "abc");
  std::memset(buf, 'z', sizeof(buf));
  EXPECT_FALSE(f.ReadString(buf, 5)); // 5 bytes need 6
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(f.Tell(), 7u + 9u); // skipped whole: the next value is in step
  EXPECT_EQ(buf[1], 'z');       // nothing written but the terminator
  ZString s("old");
  ASSERT_TRUE(f.ReadString(s));
  EXPECT_STREQ(s.c_str(), "four");
  const std::uint64_t before = f.Tell();
  EXPECT_FALSE(f.ReadString(buf, sizeof(buf))); // runs past the data
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(f.Tell(), before);
  EXPECT_FALSE(f.ReadString(s));
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(f.Tell(), before);
  EXPECT_FALSE(f.ReadString(nullptr, 0));
  EXPECT_EQ(f.Tell(), before);

  // The same on a reader of the file itself.
  WhTempFolder tmp;
  const std::string path = tmp.Write("s.bin", Cat({U32s({0, 0}), data}));
  ZChunkFile g(path.c_str(), ZChunkFile_Read, false);
  g.Reset();
  ASSERT_TRUE(g.Seek(8));
  EXPECT_TRUE(g.ReadString(buf, 4));
  EXPECT_FALSE(g.ReadString(buf, 5));
  EXPECT_EQ(g.Tell(), 8u + 16u);
  EXPECT_TRUE(g.ReadString(s));
  EXPECT_FALSE(g.ReadString(s));
  EXPECT_EQ(g.Tell(), 8u + 24u);
  EXPECT_FALSE(g.ReadString(buf, sizeof(buf)));
  EXPECT_EQ(g.Tell(), 8u + 24u);

  // A short length word.
  ZChunkFile h;
  h.AttachMemory(MallocCopy({1, 0}), 2, true);
  EXPECT_FALSE(h.ReadString(buf, sizeof(buf)));
  EXPECT_FALSE(h.ReadString(s));
}
