// The host's base for objects that can hand out extension interfaces. The stand-in host defines
// no extension interfaces, so every object answers that it has none.
#pragma once

#include "sdk/max_heap.h"

class BaseInterface;

struct Interface_ID {
  unsigned long partA;
  unsigned long partB;
};

class InterfaceServer : public MaxHeapOperators {
 public:
  virtual ~InterfaceServer();
  virtual BaseInterface* GetInterface(Interface_ID id);
};

class BaseInterfaceServer : public InterfaceServer {
 public:
  BaseInterface* GetInterface(Interface_ID id) override;
  virtual int NumInterfaces() const;
  virtual BaseInterface* GetInterfaceAt(int index) const;
};
