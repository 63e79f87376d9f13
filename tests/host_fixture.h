// The host of one test, installed as the process's host interface for the test's duration.
#pragma once

#include <ostream>

#include "sdk/host.h"

struct HostFixture {
  Interface host;
  HostFixture() { SetCOREInterface(&host); }
  ~HostFixture() { SetCOREInterface(nullptr); }
  HostFixture(const HostFixture&) = delete;
  HostFixture& operator=(const HostFixture&) = delete;
};

// Points in failure messages as (x, y, z).
inline void PrintTo(const Point3& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }
