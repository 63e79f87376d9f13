// Rendering and publishing a stereo panorama: the render script run in the host, then
// "panorama.json" and the fourteen uploads. Both tell no one: the panorama dialog turns their
// outcomes into its message (core/user_messages.h).
#pragma once

#include <string>

#include "client/panorama_upload.h"
#include "core/run_hooks.h"

// The fourteen files of a published panorama, in upload order: the twelve faces (left eye
// +X, -X, +Y, -Y, +Z, -Z, then the right eye's), the thumbnail and "panorama.json".
constexpr int kPanoramaFileCount = 14;
extern const char* const kPanoramaFiles[kPanoramaFileCount];

// How a render ended. Not rendered with no failure text: the script refused, and its own
// message box said why.
struct PanoramaRenderOutcome {
  bool rendered = false;
  std::wstring failure;  // what failed, when the script could not run or stopped on an error
  std::wstring folder;   // the temporary folder the render writes into
};

// Runs the render script with the call line for these choices in the host's script engine.
// Rendered when the script's final value (RenderCubemaps's) is true: the twelve faces and the
// thumbnail are then in the temporary folder. A missing resource, a script that stopped on an
// error and one that answered what failed each give that failure.
PanoramaRenderOutcome RenderPanorama(int size, float eyeCm, const std::wstring& cameraName);

struct PanoramaPublishRequest {
  std::wstring uploadToken;    // exactly as typed: only the service can tell whether it is valid
  std::wstring sceneFileName;  // the asset's name
  std::wstring cameraName;     // the camera the panorama was rendered from
  std::string runningVersion;  // the core module's version
  bool developMode = false;
};

// Writes "panorama.json" (the viewpoint read from the active viewport now, after the script
// restored it), uploads the fourteen files and adds them as one asset named after the scene file.
PanoramaOutcome PublishPanorama(const PanoramaPublishRequest& request, const RunHooks& hooks);

// What OrvaneCore keeps for its panorama runs: where their progress goes.
struct PanoramaExporter {
  RunHooks hooks;
};
