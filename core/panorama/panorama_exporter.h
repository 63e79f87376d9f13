// Rendering and publishing a stereo panorama: the render script run in the host, then
// "panorama.json" and the fourteen uploads. Owned by OrvaneCore, which it tells the progress.
#pragma once

#include <string>

class OrvaneCore;

// libcurl's progress function during each file's PUT: moves the owner's panorama progress bar to
// the share sent. Always 0 (go on).
int PanoramaUploadProgress(void* exporter, double downloadTotal, double downloadNow, double uploadTotal,
                           double uploadNow);

// The fourteen files of a published panorama, in upload order: the twelve faces (left eye
// +X, -X, +Y, -Y, +Z, -Z, then the right eye's), the thumbnail and "panorama.json".
constexpr int kPanoramaFileCount = 14;
extern const char* const kPanoramaFiles[kPanoramaFileCount];

class PanoramaExporter {
 public:
  explicit PanoramaExporter(OrvaneCore* core) : owner(core) {}

  // Runs the render script with the call line for these choices in the host's script engine.
  // True when the script's final value (RenderCubemaps's) is true: the twelve faces and the
  // thumbnail are then in the temporary folder. False when the script refused (its message box
  // said why), and when the resource is missing, the script stopped on an error or answered what
  // failed: then an "Error" message box names that and the temporary folder.
  bool RenderPanorama(int size, float eyeCm, const std::wstring& cameraName);

  // Writes "panorama.json" (the viewpoint read from the active viewport now, after the script
  // restored it), uploads the fourteen files and adds them as one asset named after the scene
  // file; shows exactly one message box of how that ended.
  void PublishPanorama(const std::wstring& uploadToken, const std::wstring& sceneFileName,
                       const std::wstring& cameraName, bool developMode);

  OrvaneCore* owner;
};
