// A message posted for the dispatcher's next delivery of its queue.
#pragma once

#include "core/ZPythonObject.h"

struct ZPostedMessage {
  int Code;
  int Type;
  ZPythonObject Argument1;
  ZPythonObject Argument2;
};
