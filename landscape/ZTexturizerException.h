// The failure of a texturizer library call: the library's own error text, a
// library or entry point that cannot be found, or a result that breaks the
// library's contract.
#pragma once

#include "core/ZString.h"

#include <exception>

class ZTexturizerException : public std::exception {
public:
  explicit ZTexturizerException(const ZString& message) : Message(message) {}
  const char* what() const noexcept override { return Message.c_str(); }

  ZString Message;
};
