#include "core/ZChunkFile.h"

#include "platform/WhFileReplacement.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/types.h>
#include <zlib.h>

namespace {

constexpr char kPackedMagic[8] = {'W', 'H', 'P', 'A', 'C', 'K', 'E', 'R'};
constexpr std::uint64_t kFileHeaderSize = 8;
constexpr std::uint64_t kChunkHeaderSize = 8;
constexpr std::uint64_t kPackedHeaderSize = 16;
constexpr std::size_t kStreamBufferSize = 64 * 1024;
// Deflate cannot expand by more than this factor, so a stated unpacked size above
// it is refused before anything is allocated for it.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

std::uint32_t GetU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

const char* ModeString(int mode) {
  switch (mode) {
  case ZChunkFile_ReadWrite: return "w+b";
  case ZChunkFile_Read: return "rb";
  case ZChunkFile_Write: return "wb";
  case ZChunkFile_Replace: return "w+b";
  default: return nullptr;
  }
}

// Moves the file to the position; a file already there (a payload read to its
// end) keeps its buffer and costs no system call.
bool SeekFileTo(FILE* f, std::uint64_t position) {
  const off_t at = ftello(f);
  if (at >= 0 && static_cast<std::uint64_t>(at) == position) return true;
  return fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
}

// The size of the file by a seek to its end, keeping its position.
bool SeekFileEnd(FILE* f, std::uint64_t& end) {
  const off_t pos = ftello(f);
  if (pos < 0 || fseeko(f, 0, SEEK_END) != 0) return false;
  const off_t e = ftello(f);
  if (fseeko(f, pos, SEEK_SET) != 0 || e < 0) return false;
  end = static_cast<std::uint64_t>(e);
  return true;
}

// fread of exactly n bytes.
bool ReadExactly(FILE* f, void* out, std::size_t n) { return n == 0 || std::fread(out, 1, n, f) == n; }

} // namespace

ZChunkFile::ZChunkFile()
    : HeaderWord1_ui(0), HeaderWord2_ui(0), File_p(nullptr), MaxBytes(DefaultMaxBytes), Written(0), WriteErrno(0),
      Replacement_p(nullptr), ChunkId_ui(0), ChunkSize_ui(0),
      ChunkOffset(0), Ready_b(false), WriteError_b(false), ReadEnd(0), ReadEndKnown_b(false) {}

ZChunkFile::ZChunkFile(const char* path, int mode, bool loadWhole, std::uint64_t maxBytes) : ZChunkFile() {
  if (mode != ZChunkFile_Read || path == nullptr) {
    Open(path, mode, loadWhole, maxBytes);
    return;
  }
  // One open serves both forms: the first 8 bytes are the packed form's magic or
  // a plain file's header words.
  Path = path;
  MaxBytes = maxBytes;
  File_p = WhOpenRegularFile(path, MaxBytes);
  if (File_p == nullptr) return;
  SetReadBuffer(loadWhole);
  unsigned char head[kFileHeaderSize];
  if (!ReadExactly(File_p, head, sizeof(head))) return;
  if (std::memcmp(head, kPackedMagic, sizeof(kPackedMagic)) == 0) {
    FILE* f = File_p;
    File_p = nullptr;
    OpenPacked(f); // a packed file that fails to unpack is a failed open, never read as plain
    return;
  }
  ReadPlain(head, loadWhole);
}

ZChunkFile::~ZChunkFile() {
  DropStack();
  CloseFile(false);
}

bool ZChunkFile::CloseFile(bool keep) {
  if (Replacement_p != nullptr) {
    WhFileReplacement* replacement = Replacement_p;
    Replacement_p = nullptr;
    File_p = nullptr; // the replacement owns and closes it
    const bool replaced = keep && replacement->Commit();
    const int err = errno;
    delete replacement; // removes the new file when it was not committed
    errno = err;
    return replaced;
  }
  if (File_p == nullptr) return true;
  bool ok = std::fflush(File_p) == 0;
  if (std::fclose(File_p) != 0) ok = false;
  File_p = nullptr;
  return ok;
}

bool ZChunkFile::OpenPacked(FILE* f) {
  unsigned char head[kPackedHeaderSize];
  bool ok = ReadExactly(f, head + 8, 8);
  const std::uint32_t unpacked = ok ? GetU32(head + 8) : 0;
  const std::uint32_t packed = ok ? GetU32(head + 12) : 0;
  std::uint64_t fileSize = 0;
  ok = ok && FileEnd(f, fileSize);
  ok = ok && packed <= fileSize - kPackedHeaderSize;
  ok = ok && unpacked >= kFileHeaderSize && unpacked <= MaxUnpackedSize && unpacked <= MaxBytes;
  ok = ok && unpacked <= static_cast<std::uint64_t>(packed) * kMaxDeflateRatio;
  unsigned char* source = nullptr;
  if (ok) {
    source = static_cast<unsigned char*>(std::malloc(packed > 0 ? packed : 1));
    ok = source != nullptr && ReadExactly(f, source, packed);
  }
  std::fclose(f);
  if (!ok) {
    std::free(source);
    return false;
  }

  unsigned char* dest = static_cast<unsigned char*>(std::malloc(unpacked));
  uLongf destLen = unpacked;
  const int rc = dest != nullptr ? uncompress(dest, &destLen, source, packed) : Z_MEM_ERROR;
  std::free(source);
  if (rc != Z_OK || destLen != unpacked) {
    std::free(dest);
    return false;
  }

  // The unpacked file's own header words are dropped; this chunk file's stay 0.
  Reset();
  const std::size_t body = unpacked - kFileHeaderSize;
  std::memmove(dest, dest + kFileHeaderSize, body);
  ZMemoryStream stream;
  stream.Adopt(dest, body);
  Streams_v.push_back({std::move(stream), StreamId});
  ClearChunk(0);
  Ready_b = true;
  return NextChunk();
}

bool ZChunkFile::Open(const char* path, int mode, bool loadWhole, std::uint64_t maxBytes) {
  if (Ready_b) return false;
  const char* modeString = ModeString(mode);
  if (modeString == nullptr || path == nullptr) return false;

  // A finished earlier open (its walk ended) gives way to the new one.
  DropStack();
  CloseFile(false);
  HeaderWord1_ui = HeaderWord2_ui = 0;
  ClearChunk(0);
  WriteError_b = false;
  WriteErrno = 0;
  Written = 0;
  MaxBytes = maxBytes;
  ReadEndKnown_b = false;
  Path = path;

  if (mode != ZChunkFile_Read) {
    // Every chunk file written goes into a new file that takes the path's place at Close.
    WhFileReplacement* replacement = new WhFileReplacement();
    if (!replacement->Open(path)) {
      delete replacement;
      return false;
    }
    Replacement_p = replacement;
    File_p = replacement->Stream();
  } else if (mode == ZChunkFile_Read) {
    File_p = WhOpenRegularFile(path, MaxBytes);
  } else {
    File_p = WhOpenFile(path, modeString);
  }
  if (File_p == nullptr) return false;
  if (mode != ZChunkFile_Read) {
    ClearChunk(kFileHeaderSize);
    Ready_b = true;
    return true;
  }
  SetReadBuffer(loadWhole);
  unsigned char head[kFileHeaderSize];
  if (!ReadExactly(File_p, head, sizeof(head))) return false;
  return ReadPlain(head, loadWhole);
}

void ZChunkFile::SetReadBuffer(bool loadWhole) {
  if (loadWhole) return;
  // A file read chunk by chunk is read in large pieces (the default buffer is a
  // few kilobytes: a system call for nearly every chunk).
  std::setvbuf(File_p, nullptr, _IOFBF, kStreamBufferSize);
  // A stream that has not been positioned asks the system for every ftello (one
  // for each read); after one seek the C library keeps track of the offset itself.
  fseeko(File_p, 0, SEEK_SET);
}

bool ZChunkFile::ReadPlain(const unsigned char* head, bool loadWhole) {
  HeaderWord1_ui = GetU32(head);
  HeaderWord2_ui = GetU32(head + 4);

  if (!loadWhole) {
    // A file opened only for reading keeps its size: each step is checked against
    // it without asking the system again.
    if (!FileEnd(File_p, ReadEnd)) return false;
    ReadEndKnown_b = true;
    ClearChunk(kFileHeaderSize);
    Ready_b = true;
    return NextChunk();
  }

  std::uint64_t end = 0;
  if (!FileEnd(File_p, end) || end < kFileHeaderSize) return false;
  const std::size_t want = static_cast<std::size_t>(end - kFileHeaderSize);
  unsigned char* body = static_cast<unsigned char*>(std::malloc(want > 0 ? want : 1));
  if (body == nullptr) return false;
  const std::size_t got = want > 0 ? std::fread(body, 1, want, File_p) : 0;
  std::fclose(File_p);
  File_p = nullptr;
  ZMemoryStream stream;
  stream.Adopt(body, got);
  Streams_v.push_back({std::move(stream), StreamId});
  ClearChunk(0);
  Ready_b = true;
  return NextChunk();
}

bool ZChunkFile::Close() {
  bool ok = !WriteError_b;
  DropStack();
  if (!CloseFile(ok)) ok = false;
  ReadEndKnown_b = false;
  if (!ok && WriteError_b && WriteErrno != 0) errno = WriteErrno; // why the first write failed
  if (!ok) WriteError_b = true;
  ClearChunk(0);
  Ready_b = false;
  return ok;
}

void ZChunkFile::Abandon() {
  DropStack();
  CloseFile(false);
  ReadEndKnown_b = false;
  ClearChunk(0);
  Ready_b = false;
}

void ZChunkFile::DropStack() { Streams_v.clear(); }

void ZChunkFile::ClearChunk(std::uint64_t offset) {
  ChunkId_ui = 0;
  ChunkSize_ui = 0;
  ChunkOffset = offset;
}

ZMemoryStream* ZChunkFile::Top() { return Streams_v.empty() ? nullptr : &Streams_v.back().Stream; }

bool ZChunkFile::DataEnd(std::uint64_t& end) {
  // A file being written may hold bytes in its buffer that the system's size lacks.
  if (!ReadEndKnown_b) return SeekFileEnd(File_p, end);
  end = ReadEnd;
  return true;
}

// A regular file's size comes from the system in one call (a seek to the end
// and back costs three and drops the read buffer).
bool ZChunkFile::FileEnd(FILE* f, std::uint64_t& end) { return WhRegularFileSize(f, end) || SeekFileEnd(f, end); }

bool ZChunkFile::NoteWriteError(int err) {
  if (!WriteError_b) WriteErrno = err;
  WriteError_b = true;
  errno = err;
  return false;
}

bool ZChunkFile::WriteRaw(const void* data, std::size_t n) {
  if (ZMemoryStream* s = Top()) {
    // What one chunk holds goes into the file whole: past the cap already, it never fits.
    if (n > MaxBytes || s->Size() > MaxBytes - n) return NoteWriteError(EFBIG);
    s->Write(data, n);
    return true;
  }
  if (n > MaxBytes - Written) return NoteWriteError(EFBIG);
  if (File_p != nullptr && (n == 0 || std::fwrite(data, 1, n, File_p) == n)) {
    Written += n;
    return true;
  }
  return NoteWriteError(errno != 0 ? errno : EIO);
}

bool ZChunkFile::ReadRaw(void* out, std::size_t n) {
  if (ZMemoryStream* s = Top()) return s->Read(out, n);
  if (File_p == nullptr) return false;
  if (n == 0) return true;
  const off_t pos = ftello(File_p);
  if (std::fread(out, 1, n, File_p) == n) return true;
  std::clearerr(File_p);
  if (pos >= 0) fseeko(File_p, pos, SEEK_SET);
  return false;
}

bool ZChunkFile::SeekRead(std::uint64_t position) {
  if (ZMemoryStream* s = Top()) return s->SeekRead(position);
  if (File_p == nullptr || position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  std::clearerr(File_p);
  return fseeko(File_p, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::uint64_t ZChunkFile::RemainingBytes() {
  if (ZMemoryStream* s = Top()) return s->Remaining();
  if (File_p == nullptr) return 0;
  const off_t pos = ftello(File_p);
  std::uint64_t end = 0;
  if (pos < 0 || !DataEnd(end)) return 0;
  return end > static_cast<std::uint64_t>(pos) ? end - static_cast<std::uint64_t>(pos) : 0;
}

bool ZChunkFile::BeginChunk(std::uint32_t id, unsigned sizeHint) {
  const std::size_t first = static_cast<std::size_t>(1.3 * sizeHint) + 8;
  Streams_v.push_back({ZMemoryStream(first), id});
  return true;
}

bool ZChunkFile::EndChunk(std::uint32_t id) {
  if (Streams_v.empty() || Streams_v.back().Id != id) return false;
  StackEntry top = std::move(Streams_v.back());
  Streams_v.pop_back();
  const std::size_t n = top.Stream.Size();
  if (n > 0xFFFFFFFFu) return NoteWriteError(EFBIG);
  unsigned char head[kChunkHeaderSize];
  PutU32(head, id);
  PutU32(head + 4, static_cast<std::uint32_t>(n));
  return WriteRaw(head, sizeof(head)) && WriteRaw(top.Stream.Data(), n);
}

bool ZChunkFile::AbandonChunk(std::uint32_t id) {
  if (Streams_v.empty() || Streams_v.back().Id != id) return false;
  Streams_v.pop_back();
  return true;
}

bool ZChunkFile::WriteInt(std::int32_t value) {
  unsigned char b[4];
  PutU32(b, static_cast<std::uint32_t>(value));
  return WriteRaw(b, sizeof(b));
}

bool ZChunkFile::WriteString(const char* text) {
  const std::size_t n = text != nullptr ? std::strlen(text) : 0;
  if (n > 0xFFFFFFFFu) return NoteWriteError(EFBIG);
  unsigned char b[4];
  PutU32(b, static_cast<std::uint32_t>(n));
  return WriteRaw(b, sizeof(b)) && WriteRaw(text, n);
}

bool ZChunkFile::WriteBytes(const void* data, std::size_t n) {
  if (data == nullptr && n > 0) return NoteWriteError(EINVAL);
  return WriteRaw(data, n);
}

bool ZChunkFile::WriteByte(unsigned char value) { return WriteRaw(&value, 1); }

bool ZChunkFile::NextChunk() {
  if (!Ready_b) return false;
  // 64-bit, so that no stored size can wrap the position back onto an earlier chunk.
  const std::uint64_t p = ChunkOffset + ChunkSize_ui;
  unsigned char head[kChunkHeaderSize];
  bool ok = false;
  if (ZMemoryStream* s = Top()) {
    ok = s->SeekRead(p) && s->Read(head, sizeof(head)) && s->TellRead() == p + kChunkHeaderSize &&
         GetU32(head + 4) <= s->Size() - (p + kChunkHeaderSize);
  } else if (File_p != nullptr) {
    std::uint64_t end = 0;
    std::clearerr(File_p);
    ok = DataEnd(end) && p <= end && end - p >= kChunkHeaderSize &&
         SeekFileTo(File_p, p) && ReadExactly(File_p, head, sizeof(head)) &&
         ftello(File_p) == static_cast<off_t>(p + kChunkHeaderSize) && GetU32(head + 4) <= end - (p + kChunkHeaderSize);
  }
  if (!ok) {
    Ready_b = false;
    return false;
  }
  ChunkId_ui = GetU32(head);
  ChunkSize_ui = GetU32(head + 4);
  ChunkOffset = p + kChunkHeaderSize;
  Ready_b = true;
  return true;
}

bool ZChunkFile::IsEnd() {
  if (ZMemoryStream* s = Top()) return s->IsEnd();
  if (File_p == nullptr) return true;
  const int c = std::fgetc(File_p);
  if (c == EOF) {
    std::clearerr(File_p);
    return true;
  }
  std::ungetc(c, File_p);
  return false;
}

std::uint64_t ZChunkFile::Tell() {
  if (ZMemoryStream* s = Top()) return s->TellRead();
  if (File_p == nullptr) return 0;
  const off_t pos = ftello(File_p);
  return pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
}

bool ZChunkFile::Seek(std::uint64_t position) {
  if (ZMemoryStream* s = Top()) return s->Seek(position);
  return SeekRead(position);
}

bool ZChunkFile::ReadInt(std::int32_t* value) {
  std::uint32_t v = 0;
  if (!ReadInt(&v)) return false;
  if (value != nullptr) *value = static_cast<std::int32_t>(v);
  return true;
}

bool ZChunkFile::ReadInt(std::uint32_t* value) {
  unsigned char b[4];
  if (!ReadRaw(b, sizeof(b))) return false;
  if (value != nullptr) *value = GetU32(b);
  return true;
}

bool ZChunkFile::ReadBytes(void* buffer, std::size_t n) {
  if (buffer == nullptr && n > 0) return false;
  return ReadRaw(buffer, n);
}

bool ZChunkFile::ReadString(char* buffer, unsigned bufferSize) {
  if (buffer != nullptr && bufferSize > 0) buffer[0] = '\0';
  const std::uint64_t start = Tell();
  std::uint32_t length = 0;
  if (!ReadInt(&length)) return false;
  if (length > RemainingBytes()) {
    SeekRead(start); // the length runs past the data: nothing is consumed
    return false;
  }
  if (buffer == nullptr || static_cast<std::uint64_t>(length) + 1 > bufferSize) {
    SeekRead(Tell() + length); // too long for the buffer: skipped whole, so the next read stays in step
    return false;
  }
  if (!ReadRaw(buffer, length)) {
    SeekRead(start);
    return false;
  }
  buffer[length] = '\0';
  return true;
}

bool ZChunkFile::ReadString(ZString& text) {
  text = "";
  const std::uint64_t start = Tell();
  std::uint32_t length = 0;
  if (!ReadInt(&length)) return false;
  if (length > RemainingBytes() || length == 0xFFFFFFFFu) {
    SeekRead(start);
    return false;
  }
  // ZString holds C text: a stored zero byte ends the text there.
  std::vector<char> bytes(static_cast<std::size_t>(length) + 1, '\0');
  if (!ReadRaw(bytes.data(), length)) {
    SeekRead(start);
    return false;
  }
  text = bytes.data();
  return true;
}

void ZChunkFile::Reset() {
  DropStack();
  if (File_p != nullptr) {
    std::clearerr(File_p);
    fseeko(File_p, 0, SEEK_SET);
  }
  ClearChunk(0);
  Ready_b = true;
}

bool ZChunkFile::AttachMemory(void* buffer, std::size_t size, bool raw) {
  ZMemoryStream stream;
  stream.Adopt(buffer, size);
  return AttachStream(std::move(stream), raw);
}

bool ZChunkFile::AttachStream(ZMemoryStream&& stream, bool raw) {
  Reset();
  Streams_v.push_back({std::move(stream), StreamId});
  ClearChunk(0);
  if (raw) {
    Ready_b = true;
    return true;
  }
  return NextChunk();
}

bool ZChunkFile::CopyChunkTo(ZChunkFile& other, bool raw) {
  if (!Ready_b) return false;
  const std::size_t size = ChunkSize_ui;
  unsigned char* payload = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
  if (payload == nullptr) return false;
  // The payload is read at its data offset, whatever the read position; a step
  // only reaches chunks that are all there, so this fails only when the file
  // changed underneath.
  if (!SeekRead(ChunkOffset) || !ReadRaw(payload, size)) {
    std::free(payload);
    Ready_b = false;
    return false;
  }
  other.AttachMemory(payload, size, raw);
  return true;
}

bool ZChunkFile::WindowChunkTo(ZChunkFile& other, bool raw) {
  if (!Ready_b) return false;
  ZMemoryStream* s = Top();
  if (s == nullptr || &other == this) return CopyChunkTo(other, raw);
  // A step only reaches chunks that are all there; the window ends with the payload.
  if (ChunkOffset > s->Size() || ChunkSize_ui > s->Size() - ChunkOffset) {
    Ready_b = false;
    return false;
  }
  ZMemoryStream window;
  window.View(s->Data() + ChunkOffset, ChunkSize_ui);
  s->SeekRead(ChunkOffset + ChunkSize_ui); // where a copy would leave the read position
  other.AttachStream(std::move(window), raw);
  return true;
}

bool ZChunkFile::ExtractNextChunkTo(ZChunkFile& other, bool withHeader, bool raw) {
  if (!Ready_b) return false;
  const std::uint64_t start = Tell();
  unsigned char head[kChunkHeaderSize];
  if (!ReadRaw(head, sizeof(head))) {
    Ready_b = false;
    return false;
  }
  const std::uint32_t size = GetU32(head + 4);
  if (size > RemainingBytes()) {
    SeekRead(start);
    Ready_b = false;
    return false;
  }
  const std::size_t skip = withHeader ? kChunkHeaderSize : 0;
  const std::size_t total = skip + size;
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(total > 0 ? total : 1));
  if (bytes == nullptr) {
    SeekRead(start);
    return false;
  }
  std::memcpy(bytes, head, skip);
  if (!ReadRaw(bytes + skip, size)) {
    std::free(bytes);
    SeekRead(start);
    Ready_b = false;
    return false;
  }
  other.AttachMemory(bytes, total, raw);
  return true;
}
