// orvane render: a preview picture of the open scene through the host's own renderer.
#include <functional>

#include "app/orvane/headless_host.h"
#include "base/text.h"
#include "host/render/render.h"
#include "sdk/bitmap.h"
#include "sdk/host.h"
#include "sdk/render_settings.h"

namespace {

// The first camera node of that name in the scene, depth first; nullptr when there is none.
INode* FindCamera(INode* node, const std::wstring& name, TimeValue t) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    INode* child = node->GetChildNode(i);
    Object* object = child->EvalWorldState(t).obj;
    if (child->GetName() == name && object != nullptr && object->SuperClassID() == CAMERA_CLASS_ID) return child;
    if (INode* found = FindCamera(child, name, t)) return found;
  }
  return nullptr;
}

}  // namespace

int RunRenderCommand(Interface& host, const Options& options) {
  // The active viewport as a quick render sees it: through its camera when it looks through one.
  const ViewExp& viewport = host.GetActiveViewExp();
  RenderView view = ViewFromViewport(viewport);
  if (viewport.viewType == ViewType::Camera && viewport.camera != nullptr) {
    ViewFromCamera(viewport.camera, host.GetTime(), &view);
  }
  if (!options.cameraName.empty()) {
    INode* camera = FindCamera(host.GetRootNode(), Utf8ToWide(options.cameraName), host.GetTime());
    if (camera == nullptr || !ViewFromCamera(camera, host.GetTime(), &view)) {
      Note("no camera named \"" + options.cameraName + "\" in the scene");
      return kExitUsage;
    }
  }
  RenderOptions settings;
  if (options.width) settings.width = *options.width;
  if (options.height) settings.height = *options.height;
  // The scene's exposure, as the host's renderer keeps it.
  const RendererProperties& renderer = CurrentRenderer(host.renderSettings);
  settings.exposure = renderer.colorMappingExposure;
  settings.autoExposure = renderer.autoExposure;
  ApplyTransportSettings(renderer, &settings);
  const RenderResult result = RenderScene(host, view, settings);
  for (const std::string& line : result.listener) Note(line);
  if (!result.ok) return kExitFailure;

  // A render has no alpha to keep: the picture is written as 24-bit colour, as the panorama's
  // strip is. The host's pngio settings are this process's own, so nothing else sees the change.
  ThePngIo() = PngOutputSettings{L"true24", false, false};
  std::string error;
  if (!WriteRenderPng(result.image, settings.fileOutputGamma, Utf8ToWide(options.outputFile), &error)) {
    Note(options.outputFile + ": " + error);
    return kExitFailure;
  }
  Note("render written: " + options.outputFile);
  return kExitSuccess;
}
