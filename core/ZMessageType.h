// A message type of a console: its handlers by code and its filter.
#pragma once

#include "core/ZPythonObject.h"
#include "platform/WhTypes.h"

#include <list>

// One node of a handler list. A handler that is None was removed; a dispatch of its
// code that reaches it unlinks it: from then on it is no handler of the type (nor
// counted), but the node itself leaves the list only when the outermost engine walk
// ends, since an outer dispatch may still hold its position in the list.
struct ZMessageHandler {
  int Code;              // compared as unsigned
  ZPythonObject Handler; // the callable
  ZPythonObject Extra;   // the registration data, given to the type's filter
  BYTE Pending;          // set on every node of a code when a dispatch of that code begins
  BYTE Unlink = 0;       // removed and reached by a dispatch: out of the count, taken out of the list when the outermost engine walk ends
};

struct ZMessageType {
  int TypeId;
  std::list<ZMessageHandler> Handlers; // by code ascending (unsigned), newest first among equal codes
  ZPythonObject Filter;                // a callable, or None
  bool UnlinkAsked_b = false;          // removed nodes wait to be unlinked when the outermost engine walk ends
  int Unlinked = 0;                    // nodes in the list marked Unlink (no handlers any more)
};
