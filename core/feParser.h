// The keyword-file tokenizer: splits brace-structured text into words, quoted
// strings and braces. Built from a file, it first reads the file whole and
// replaces every "$include" line by the named file's text, recursively, keeping
// for each line of the combined text the file and line it came from so that
// messages name the right place. Every failure is a thrown feParserError.
#pragma once

#include "core/ZString.h"
#include "core/feParserError.h"

#include <cstdint>
#include <string>
#include <vector>

class feParser {
public:
  static constexpr int TokenSize = 1024;       // the token buffer, terminator included
  static constexpr int MaxIncludeDepth = 32;   // include levels below the source file
  static constexpr std::size_t MaxSourceBytes = 16u << 20; // the largest source file read

  feParser(const ZString& path, bool readFromFile); // reads and expands the file; without the flag holds no text
  feParser(const char* buffer, int length);        // tokenizes the caller's buffer, which must outlive the tokenizer
  ~feParser();                                     // frees the text, the line map, the file names and the log
  feParser(const feParser&) = delete;
  feParser& operator=(const feParser&) = delete;

  void NextToken();                        // reads the next token, or delivers the current one again after PushBack; throws at the end
  ZString GetToken() const;                // a copy of the current token
  void PushBack();                         // makes the next NextToken deliver the current token again
  void Expect(const char* text);           // NextToken, throws code 3 unless the token equals the text
  [[noreturn]] void RaiseExpressionError(); // logs the current token's location and throws code 6
  void ReportUnexpectedEnd();              // logs the location of the end of the text; does not throw
  void Log(const char* message);           // to the debugger output and the log

private:
  struct SourceId {                         // identifies an open source file, whatever path named it
    std::uint64_t Device;
    std::uint64_t Inode;
  };

  void ReadSourceFile(const ZString& path, std::string& output, std::vector<SourceId>& includeStack); // appends the expanded file and its line-map entries
  void AddLine(unsigned fileIndex, unsigned lineNumber);  // one line-map entry, both halves clamped to 16 bits
  void GetLocation(const char*& file, int& line) const;  // the file and line of the line counter, clamped to the map
  void StoreTokenChar(char c);                           // appends to the token, throws code 2 at its 1024th character
  [[noreturn]] void Throw(int code) const;               // throws the code with a copy of the log

  ZString LogText;                 // every message written
  std::string OwnedText;           // the combined source text when built from a file
  const char* Text_p;              // the text being tokenized (owned or the caller's)
  const char* Cursor_p;            // the read position
  const char* End_p;               // the end of the text
  int LineCounter;                 // line feeds the cursor has passed
  char* TokenWrite_p;              // where the next token character goes
  char PushBackByte;               // set: NextToken delivers the current token again
  char Token[TokenSize];           // the current token, terminated
  std::vector<ZString> FileNames;  // the sources in the order they were read
  std::vector<std::uint32_t> LineMap; // per line: file index (low 16 bits), source line from 1 (high 16 bits)
};
