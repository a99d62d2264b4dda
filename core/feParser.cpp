/*
 * Splits text into tokens, read from a file with its includes or from a caller's buffer. The file
 * constructor first flattens the source and its nested includes into OwnedText, adding one LineMap
 * entry per output line. NextToken then moves Cursor_p through the text, leaves the token in Token
 * and counts the line feeds it skips in LineCounter, which GetLocation uses as an index into
 * LineMap to name the source file and line. Failures throw feParserError with the LogText gathered
 * so far, so a message must be logged before the throw.
 */
#include "core/feParser.h"

#include "platform/WhDebugOutput.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

const char kMemoryBufferName[] = "memory buffer";
const char kIncludeKeyword[] = "$include";

// Bytes below '!' and every byte from 0x80 up (negative as a signed char).
bool IsWhite(char c) {
  return static_cast<signed char>(c) < 0x21;
}

// Closes the file when the reading scope ends, however it ends.
class FileCloser {
public:
  explicit FileCloser(FILE* f) : File_p(f) {}
  ~FileCloser() {
    if (File_p != nullptr) std::fclose(File_p);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

private:
  FILE* File_p;
};

} // namespace

feParser::feParser(const ZString& path, bool readFromFile)
    : Text_p(nullptr), Cursor_p(nullptr), End_p(nullptr), LineCounter(0), TokenWrite_p(Token), PushBackByte(0) {
  Token[0] = '\0';
  if (!readFromFile) {
    Log("custom filesystem is not supported in this version.\n");
    // The text pointers stay null and equal here, so the first NextToken throws
    // feParserError_EndOfData.
    return;
  }
  try {
    std::vector<SourceId> includeStack;
    ReadSourceFile(path, OwnedText, includeStack);
  } catch (const feParserError&) {
    throw;
  } catch (...) {
    Throw(feParserError_Other);
  }
  // Set only once reading is done, because an append to OwnedText may move its storage.
  Text_p = OwnedText.data();
  Cursor_p = Text_p;
  End_p = Text_p + OwnedText.size();
}

// The buffer is not copied and must outlive the parser. A null buffer or a length of 0 or less
// leaves End_p at the start, so the first NextToken throws feParserError_EndOfData.
feParser::feParser(const char* buffer, int length)
    : Text_p(buffer), Cursor_p(buffer), End_p(buffer), LineCounter(0), TokenWrite_p(Token), PushBackByte(0) {
  Token[0] = '\0';
  if (buffer != nullptr && length > 0) End_p = buffer + length;
  FileNames.emplace_back(kMemoryBufferName);
}

feParser::~feParser() {
}

void feParser::NextToken() {
  if (PushBackByte != 0) {
    // Token still holds the last token, so clearing the flag is enough to hand it out again; only
    // one step back is possible.
    PushBackByte = 0;
    return;
  }
  if (Cursor_p >= End_p) Throw(feParserError_EndOfData);

  // White space and comments, in any order.
  for (;;) {
    while (Cursor_p < End_p && IsWhite(*Cursor_p)) {
      if (*Cursor_p == '\n') ++LineCounter;
      ++Cursor_p;
    }
    if (Cursor_p >= End_p) Throw(feParserError_EndOfData);

    const char c = *Cursor_p;
    const char next = (Cursor_p + 1 < End_p) ? Cursor_p[1] : '\0';
    // These marks open a comment only where a token could start: a#b is one token, while a;b gives
    // a and then skips ;b as a comment.
    if (c == '#' || c == ';' || (c == '/' && next == '/')) {
      while (Cursor_p < End_p && *Cursor_p != '\n') ++Cursor_p;
      if (Cursor_p >= End_p) Throw(feParserError_EndOfData);
      ++LineCounter;
      ++Cursor_p;
      continue;
    }
    if (c == '/' && next == '*') {
      Cursor_p += 2;
      for (;;) {
        if (Cursor_p >= End_p) Throw(feParserError_EndOfData);
        if (*Cursor_p == '*' && Cursor_p + 1 < End_p && Cursor_p[1] == '/') break;
        if (*Cursor_p == '\n') ++LineCounter;
        ++Cursor_p;
      }
      Cursor_p += 2;
      continue;
    }
    break;
  }

  TokenWrite_p = Token;
  const char first = *Cursor_p;
  if (first == '"') {
    // Quoted strings are copied as they stand: no escapes, line feeds not counted.
    ++Cursor_p;
    while (Cursor_p < End_p && *Cursor_p != '"') {
      StoreTokenChar(*Cursor_p);
      ++Cursor_p;
    }
    if (Cursor_p < End_p) ++Cursor_p;
  } else if (first == '{' || first == '}') {
    StoreTokenChar(first);
    ++Cursor_p;
  } else {
    while (Cursor_p < End_p) {
      const char c = *Cursor_p;
      if (IsWhite(c) || c == ';' || c == '{' || c == '}') break;
      StoreTokenChar(c);
      ++Cursor_p;
    }
  }
  *TokenWrite_p = '\0';
}

ZString feParser::GetToken() const {
  return ZString(Token);
}

void feParser::PushBack() {
  PushBackByte = 1;
}

void feParser::Expect(const char* text) {
  NextToken();
  if (std::strcmp(Token, text) == 0) return;
  const char* file = nullptr;
  int line = 0;
  GetLocation(file, line);
  ZString message;
  message.printf("[expected '%s'] file '%s', line %d, expression '%s'\n", text, file, line, Token);
  Log(message.c_str());
  Throw(feParserError_Expected);
}

void feParser::RaiseExpressionError() {
  const char* file = nullptr;
  int line = 0;
  GetLocation(file, line);
  ZString message;
  message.printf("[error in expression] file '%s', line %d, expression '%s'\n", file, line, Token);
  Log(message.c_str());
  Throw(feParserError_Expression);
}

void feParser::ReportUnexpectedEnd() {
  const char* file = nullptr;
  int line = 0;
  GetLocation(file, line);
  ZString message;
  message.printf("[unexpected end of file]: file '%s', line %d\n", file, line);
  Log(message.c_str());
}

void feParser::Log(const char* message) {
  OutputDebugStringA(message);
  LogText.append(message);
}

// Appends the file to output, calling itself for an $include line. fileIndex is taken before the
// name is added and so stays this file's own, even when nested calls add more names.
void feParser::ReadSourceFile(const ZString& path, std::string& output, std::vector<SourceId>& includeStack) {
  const unsigned fileIndex = static_cast<unsigned>(FileNames.size());
  FileNames.push_back(path);

  // Only regular files are sources: a folder or a device would open but never read as text.
  WhReadStatus status;
  FILE* f = WhOpenRegularFile(path.c_str(), MaxSourceBytes, &status);
  if (f == nullptr && status == WhReadStatus::TooLarge) {
    ZString message;
    message.printf("[file too large] file '%s'\n", path.c_str());
    Log(message.c_str());
    Throw(feParserError_Other);
  }
  if (f == nullptr) Throw(feParserError_FileNotFound);
  FileCloser closer(f);

  struct stat st;
  if (::fstat(::fileno(f), &st) != 0) Throw(feParserError_Other);
  const SourceId id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // The stack holds only the files still being read, so a file may be included twice in a row but
  // not from within itself. Device and inode also match when the path is spelled differently.
  for (const SourceId& open : includeStack) {
    if (open.Device == id.Device && open.Inode == id.Inode) {
      ZString message;
      message.printf("[recursive include] file '%s'\n", path.c_str());
      Log(message.c_str());
      Throw(feParserError_Other);
    }
  }
  if (static_cast<int>(includeStack.size()) > MaxIncludeDepth) {
    ZString message;
    message.printf("[include nested too deeply] file '%s'\n", path.c_str());
    Log(message.c_str());
    Throw(feParserError_Other);
  }

  std::string source;
  source.reserve(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0));
  char chunk[16384];
  for (;;) {
    const size_t n = std::fread(chunk, 1, sizeof(chunk), f);
    // Checked before the append, so source never exceeds the cap and the subtraction cannot wrap.
    if (n > MaxSourceBytes - source.size()) Throw(feParserError_Other); // grew past the cap while read
    source.append(chunk, n);
    if (n < sizeof(chunk)) break;
  }
  if (std::ferror(f)) Throw(feParserError_Other);

  includeStack.push_back(id);
  const std::string folder = WhPathFolder(path.c_str());

  // A line runs up to and including its line feed (CR LF or a lone LF), so each
  // line feed of the output ends exactly one line-map entry's line.
  const size_t size = source.size();
  size_t start = 0;
  unsigned lineNumber = 1;
  while (start < size) {
    size_t stop = source.find('\n', start);
    const bool terminated = stop != std::string::npos;
    stop = terminated ? stop + 1 : size;
    const char* line = source.data() + start;
    const int length = static_cast<int>(stop - start);
    AddLine(fileIndex, lineNumber);

    bool include = false;
    ZString includeName;
    {
      feParser scan(line, length);
      bool hasToken = true;
      try {
        scan.NextToken();
      } catch (const feParserError& e) {
        // A blank or comment-only line has no token and is copied as plain text; other errors go
        // on to the caller.
        if (e.Code != feParserError_EndOfData) throw;
        hasToken = false;
      }
      if (hasToken && std::strcmp(scan.Token, kIncludeKeyword) == 0) {
        // This call is outside the try, so an $include without a name ends the whole read with
        // feParserError_EndOfData.
        scan.NextToken();
        include = true;
        includeName = scan.GetToken();
      }
    }

    if (include) {
      output.append("\r\n");
      ReadSourceFile(ZString(folder.c_str()) + includeName, output, includeStack);
    } else {
      output.append(line, static_cast<size_t>(length));
      // The last line of an included file ends here too, so that the including
      // file's next line starts a line of its own.
      if (!terminated && includeStack.size() > 1) output.append("\r\n");
    }
    start = stop;
    ++lineNumber;
  }
  if (size > 0 && source[size - 1] == '\n') {
    AddLine(fileIndex, lineNumber);
    output.append("\r\n");
  }
  includeStack.pop_back();
}

void feParser::AddLine(unsigned fileIndex, unsigned lineNumber) {
  const std::uint32_t file = fileIndex > 0xFFFFu ? 0xFFFFu : fileIndex;
  const std::uint32_t line = lineNumber > 0xFFFFu ? 0xFFFFu : lineNumber;
  LineMap.push_back(file | (line << 16));
}

void feParser::GetLocation(const char*& file, int& line) const {
  if (LineMap.empty()) {
    file = FileNames.empty() ? "" : FileNames[0].c_str();
    line = LineCounter + 1;
    return;
  }
  size_t index = LineCounter < 0 ? 0 : static_cast<size_t>(LineCounter);
  // Behind the last line feed LineCounter can equal the number of entries, so the index is held to
  // the last one.
  if (index >= LineMap.size()) index = LineMap.size() - 1;
  const std::uint32_t entry = LineMap[index];
  size_t fileIndex = entry & 0xFFFFu;
  if (fileIndex >= FileNames.size()) fileIndex = FileNames.size() - 1;
  file = FileNames[fileIndex].c_str();
  line = static_cast<int>(entry >> 16);
}

void feParser::StoreTokenChar(char c) {
  // One place is kept for the terminator, so a token holds at most TokenSize - 1 characters.
  if (TokenWrite_p - Token >= TokenSize - 1) {
    *TokenWrite_p = '\0';
    ZString message;
    message.printf("[token too large] line %i\n", LineCounter);
    Log(message.c_str());
    Throw(feParserError_TokenTooLarge);
  }
  *TokenWrite_p++ = c;
}

void feParser::Throw(int code) const {
  throw feParserError(code, LogText);
}
