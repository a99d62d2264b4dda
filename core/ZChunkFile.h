// The engine's chunked container: two u32 header words, then chunks of
// {u32 id, u32 payload size, payload}, all little-endian; payloads may hold further
// chunks. Writers nest chunks through a stack of memory streams whose sizes are
// taken when a chunk ends, so a writer never seeks back. Readers step from chunk to
// chunk at one level and read a nested level through a second ZChunkFile that gets
// a copy of a chunk's payload, or a window on it where the data is in memory (a
// deep nesting then holds its bytes once). The path constructor also reads the
// zlib-packed form ("WHPACKER", u32 unpacked size, u32 packed size, zlib stream of
// a whole chunk file).
//
// Every size read from the data is checked against the bytes actually there: a step
// to a chunk whose payload would run past the end of its level fails, and so do
// reads that would run past the end of the data.
//
// Each format states its cap, the largest file of it that is read, and the same
// cap holds its writer: a file past it is refused unread, and a writer that
// would pass it fails (errno EFBIG) and replaces nothing, so that no file is
// written that its reader would refuse.
#pragma once

#include "core/ZMemoryStream.h"
#include "core/ZString.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

enum ZChunkFileMode {
  ZChunkFile_ReadWrite = 1, // "w+b": writing and reading, into a new file beside the path that replaces the path at Close
  ZChunkFile_Read = 2,      // "rb"
  ZChunkFile_Write = 3,     // "wb": as ReadWrite (every file written replaces its path only when complete)
  ZChunkFile_Replace = 4,   // as ReadWrite
};

class WhFileReplacement;

class ZChunkFile {
public:
  static constexpr std::uint32_t StreamId = 0xFFFFFFFFu;       // stack id of a reader's memory stream
  static constexpr std::uint32_t MaxUnpackedSize = 256u << 20; // largest unpacked size the packed form may state
  static constexpr std::uint64_t DefaultMaxBytes = 1ull << 30; // the cap of a file whose format states none, read (whole or chunk by chunk) or written

  ZChunkFile();                                            // closed, empty stack, current chunk 0, not ready
  ZChunkFile(const char* path, int mode, bool loadWhole, std::uint64_t maxBytes = DefaultMaxBytes); // in read mode the packed form first, else Open
  ~ZChunkFile();                                           // drops every memory stream (unfinished chunks are lost), closes the file (a file written and not closed replaces nothing)
  ZChunkFile(const ZChunkFile&) = delete;
  ZChunkFile& operator=(const ZChunkFile&) = delete;

  bool Open(const char* path, int mode, bool loadWhole, std::uint64_t maxBytes = DefaultMaxBytes); // opens the file by mode (2 "rb"; 1, 3 and 4 a new file that replaces the path at Close), held to maxBytes (a file read, or what is written, and the unpacked size of the packed form); false when already ready or unopenable; read mode: true when a first chunk was found
  bool Close();                                            // flushes and closes the file, drops the stack; true when every write reached the file and, for a file written, the new file reached the disk and took the path's place (otherwise the path is left as it was; errno tells why)
  void Abandon();                                          // drops the stack and closes the file; a file written replaces nothing
  bool HasWriteError() const { return WriteError_b; }      // true once a write could not be done (full disk, no target, read-only file, past the cap)
  std::uint64_t GetMaxBytes() const { return MaxBytes; }  // the cap of the open file

  // Writing: every primitive goes into the innermost open chunk, or into the file when none is open.
  bool BeginChunk(std::uint32_t id, unsigned sizeHint);    // opens a nested chunk; its buffer starts at 1.3 x hint + 8 bytes; true
  bool EndChunk(std::uint32_t id);                         // writes the innermost chunk (id, size, bytes) into its parent; false without change when id is not the innermost, false when the bytes could not be written
  bool AbandonChunk(std::uint32_t id);                     // drops the innermost chunk unwritten; false without change when id is not the innermost
  bool WriteInt(std::int32_t value);                       // a 32-bit value; false when it could not be written
  bool WriteString(const char* text);                      // u32 length, then the bytes without terminator (null: empty); false on a write error
  bool WriteBytes(const void* data, std::size_t n);        // n raw bytes; false on a write error
  bool WriteByte(unsigned char value);                     // one byte; false on a write error

  // Reading.
  bool NextChunk();                                        // steps to the chunk after the current one; false (and not ready) at the end or on a damaged chunk header
  bool IsEnd();                                            // true when nothing is left at the read position (also with neither file nor stream)
  ZString GetPath() const { return Path; }                 // a copy of the path the chunk file was opened with
  std::uint64_t Tell();                                    // read position of the innermost memory stream, else of the file (0 with neither)
  bool Seek(std::uint64_t position);                       // moves the innermost stream (read and write positions) or the file; false past the end of a stream or when the file cannot seek
  bool ReadInt(std::int32_t* value);                       // a 32-bit value; false and nothing read when fewer than 4 bytes remain
  bool ReadInt(std::uint32_t* value);                      // the same, unsigned
  bool ReadBytes(void* buffer, std::size_t n);             // n raw bytes; false and nothing read when fewer remain
  bool ReadString(char* buffer, unsigned bufferSize);      // u32 length and the bytes, terminated; false with "" in the buffer when it does not fit or runs past the data
  bool ReadString(ZString& text);                          // the same into a string, bounded by the bytes that remain; false with an empty string
  void Reset();                                            // drops the stack, seeks the file to 0, clears the current chunk, sets ready
  bool AttachMemory(void* buffer, std::size_t size, bool raw); // Reset, then reads the malloc'd buffer (taken over) as a memory stream; raw: ready with no current chunk, else steps to the first chunk
  bool CopyChunkTo(ZChunkFile& other, bool raw);           // hands a copy of the current chunk's payload to other.AttachMemory; nothing (false) unless ready
  bool WindowChunkTo(ZChunkFile& other, bool raw);         // as CopyChunkTo, but other reads the payload in place when this file's data is in memory (a copy otherwise); this file keeps that data unchanged while other reads it
  bool ExtractNextChunkTo(ZChunkFile& other, bool withHeader, bool raw); // reads the chunk at the read position and hands it (with its header if asked) to other.AttachMemory; false (and not ready) when it is not all there

  bool IsReady() const { return Ready_b; }                 // true while the chunk file has a current chunk (or is open for writing)
  std::uint32_t GetChunkId() const { return ChunkId_ui; }  // id of the current chunk
  std::uint32_t GetChunkSize() const { return ChunkSize_ui; } // payload size of the current chunk
  std::uint64_t GetDataOffset() const { return ChunkOffset; } // position of the current chunk's payload in the file or the memory stream
  std::uint32_t GetHeaderWord1() const { return HeaderWord1_ui; } // first header word of the file read (0 otherwise)
  std::uint32_t GetHeaderWord2() const { return HeaderWord2_ui; } // second header word of the file read (0 otherwise)
  bool IsFileOpen() const { return File_p != nullptr; }    // true while a file is open

private:
  struct StackEntry {
    ZMemoryStream Stream;
    std::uint32_t Id;
  };

  bool OpenPacked(FILE* f);                                // reads the packed form from f, whose magic was read, and closes f; false when it does not unpack
  void SetReadBuffer(bool loadWhole);                      // buffer and position of File_p, opened for reading and not yet read, when it is read chunk by chunk
  bool ReadPlain(const unsigned char* head, bool loadWhole); // the rest of Open for File_p, whose 8 header bytes were read
  bool AttachStream(ZMemoryStream&& stream, bool raw);     // the rest of AttachMemory for a stream made of the data
  void DropStack();                                        // frees every stacked stream
  void ClearChunk(std::uint64_t offset);                   // current chunk id and size 0 at the data offset
  ZMemoryStream* Top();                                    // the innermost memory stream, null when the stack is empty
  bool NoteWriteError(int err);                            // notes a failed write (errno err, kept for Close when it is the first); false
  bool WriteRaw(const void* data, std::size_t n);          // writes to the innermost stream or the file, within the cap, noting a write error
  bool ReadRaw(void* out, std::size_t n);                  // all-or-nothing read from the innermost stream or the file
  bool SeekRead(std::uint64_t position);                   // moves the read position of the innermost stream or the file
  std::uint64_t RemainingBytes();                          // bytes between the read position and the end of the data
  static bool FileEnd(FILE* f, std::uint64_t& end);        // the size of a file opened for reading, keeping its position
  bool DataEnd(std::uint64_t& end);                        // the end of the open file: its size at the open for a read-only file, else asked now
  bool CloseFile(bool keep);                               // closes File_p; a replacing file takes its path's place when keep, else is removed; false when the close or the replacement failed

  std::uint32_t HeaderWord1_ui;
  std::uint32_t HeaderWord2_ui;
  FILE* File_p;
  std::uint64_t MaxBytes;  // the cap of the file opened
  std::uint64_t Written;   // bytes written into the file
  int WriteErrno;          // errno of the first failed write (0: none noted)
  WhFileReplacement* Replacement_p; // owns File_p while a replacing file is open, else null
  std::vector<StackEntry> Streams_v;
  std::uint32_t ChunkId_ui;
  std::uint32_t ChunkSize_ui;
  std::uint64_t ChunkOffset;
  bool Ready_b;
  bool WriteError_b;
  std::uint64_t ReadEnd;   // the size of a file opened for reading (valid with ReadEndKnown_b)
  bool ReadEndKnown_b;
  ZString Path;
};
