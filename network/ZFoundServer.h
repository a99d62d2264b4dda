// One session a scan found: a copy of its description (with its own copy of the
// session name) and the host and device addresses of the answer. Entries are
// told apart by the description's instance.
#pragma once

#include "platform/WhDirectPlayTypes.h"

struct ZFoundServer {
  WhDpnAppDesc Desc;
  WhDirectPlayAddress HostAddress;
  WhDirectPlayAddress DeviceAddress;
};
