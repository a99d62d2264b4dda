// The one way the engine reads a file from the data folder or the user's
// folder. A name is resolved as every data name is (WhResolvePath), and only a
// regular file is opened: its kind is checked before any open, and again on
// the descriptor, which is opened non-blocking so that a pipe put in its place
// between the two never blocks the game; a folder, device, pipe or socket is
// refused unopened. Each reader states its cap, the largest file its format
// sensibly holds, and a file past it is refused before anything is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

enum class WhReadStatus {
  Ok,         // the whole file is in the buffer, or the file is open
  NotRegular, // a folder, device, pipe or socket: nothing opened or read
  TooLarge,   // more than the cap: nothing kept
  Failed,     // missing, or the system refused the open, the size or the read (errno says why)
};

// The cap of a reader that streams a file and checks each read against the
// file's size, so that its memory never follows the file's length.
inline constexpr std::uint64_t WhStreamedFileCap = UINT64_MAX;

// Opens the regular file at path for reading ("rb"), when it holds at most
// maxBytes; nullptr otherwise, with status (when given) saying why and errno
// set (EISDIR for a folder, EINVAL for another kind, EFBIG past the cap). The
// form for readers that stream or parse a file as they go.
std::FILE* WhOpenRegularFile(std::string_view path, std::uint64_t maxBytes, WhReadStatus* status = nullptr);

// The same open as a descriptor (O_RDONLY | O_CLOEXEC, blocking), or -1.
int WhOpenRegularFd(std::string_view path, std::uint64_t maxBytes, WhReadStatus* status = nullptr);

// Reads the whole regular file at path into out (emptied first) when it holds
// at most maxBytes; a file that grows past the cap while it is read is
// TooLarge too. out is empty unless Ok.
WhReadStatus WhReadFile(std::string_view path, std::size_t maxBytes, std::vector<unsigned char>& out);

// Calls each(piece) for every piece of text bytes a C library line read
// (fgets) with a buffer of pieceSize bytes would give: up to and including a
// line feed, at most pieceSize - 1 bytes, and seen as a C string (up to a NUL).
template <class Each>
void WhForEachTextPiece(const std::vector<unsigned char>& bytes, std::size_t pieceSize, Each&& each) {
  const char* text = reinterpret_cast<const char*>(bytes.data());
  const std::size_t most = pieceSize > 1 ? pieceSize - 1 : 1;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = at;
    while (end < bytes.size() && end - at < most && text[end++] != '\n') {
    }
    std::string_view piece(text + at, end - at);
    each(piece.substr(0, piece.find('\0')));
    at = end;
  }
}

// The size of the regular file open as file, from one system call; false for
// any other kind of file.
bool WhRegularFileSize(std::FILE* file, std::uint64_t& size);

// Reads the regular file open as file from its start into out (emptied first),
// when it holds at most maxBytes; a file that grows past the cap while it is
// read is TooLarge too. The file stays open; out is empty unless Ok.
WhReadStatus WhReadRegularFile(std::FILE* file, std::size_t maxBytes, std::vector<unsigned char>& out);
