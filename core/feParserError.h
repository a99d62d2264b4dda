// The error the keyword tokenizer throws: a code saying what went wrong and a
// copy of the tokenizer's log at the moment it was thrown.
#pragma once

#include "core/ZString.h"

// Error codes carried by feParserError.
enum feParserErrorCode {
  feParserError_FileNotFound = 0,  // a source or included file cannot be opened
  feParserError_EndOfData = 1,     // the end of the text was reached while looking for a token
  feParserError_TokenTooLarge = 2, // a token of 1024 characters or more
  feParserError_Expected = 3,      // the next token is not the expected one
  feParserError_Other = 5,         // any other failure while reading the sources
  feParserError_Expression = 6,    // a reader rejected the current token
};

class feParserError {
public:
  feParserError(int code, const ZString& log) : Code(code), Log(log) {} // the code and a copy of the log

  int Code;    // one of feParserErrorCode
  ZString Log; // everything the tokenizer had logged when it threw
};
