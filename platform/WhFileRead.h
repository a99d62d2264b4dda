// Whole files read into memory by the readers that parse a file at once: only
// a regular file is read, and only when it holds no more than the reader's
// cap, so that a folder (whose end a seek reports as the largest offset) or a
// device never sizes a buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

enum class WhReadStatus {
  Ok,         // the whole file is in the buffer
  NotRegular, // a folder, device, pipe or socket: nothing read
  TooLarge,   // more than the cap: nothing kept
  Failed,     // the system refused the size or the read
};

// The size of the regular file open as file, from one system call; false for
// any other kind of file.
bool WhRegularFileSize(std::FILE* file, std::uint64_t& size);

// Reads the regular file open as file from its start into out (emptied first),
// when it holds at most maxBytes; a file that grows past the cap while it is
// read is TooLarge too. The file stays open; out is empty unless Ok.
WhReadStatus WhReadRegularFile(std::FILE* file, std::size_t maxBytes, std::vector<unsigned char>& out);
