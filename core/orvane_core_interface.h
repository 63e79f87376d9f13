// The core module's interface, shared with the host plug-in. The plug-in calls the operations
// by their slot in the table, so their order is fixed; there is deliberately no destructor in
// the table: the module that made the object deletes it when the module is unloaded.
#pragma once

#include <cstdint>

class IOrvaneCore {
 public:
  virtual void Initialize() = 0;
  // "0.5.5"; the text lives as long as the module.
  virtual const char* GetVersion() = 0;
  virtual int32_t GetBuildNumber() = 0;
  virtual void ShowExportDialog() = 0;
  virtual void ShowPanoramaDialog() = 0;
};

// The core module's only export, looked up by this plain name. Always returns 0.
extern "C" int32_t CreateIOrvaneCore(IOrvaneCore** core, bool developMode);
using CreateIOrvaneCoreFunction = int32_t (*)(IOrvaneCore** core, bool developMode);
