// The host's current animation time: every value said to be "at the current time" is read at it.
#pragma once

#include "sdk/host.h"

// Asked again at every read, as the host may move it; 0 without a host.
inline TimeValue CurrentTime() {
  Interface* host = GetCOREInterface();
  return host != nullptr ? host->GetTime() : 0;
}
