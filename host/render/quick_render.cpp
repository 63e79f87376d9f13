// The host's render command: `max quick render` with the ray tracer as the current renderer.
// The host's render settings are read here, once, so the renderer itself never looks at them.
#include <algorithm>
#include <string>

#include "base/text.h"
#include "host/render/render.h"
#include "host/scene/stereo_helper.h"
#include "host/script/engine.h"
#include "sdk/host.h"
#include "sdk/maxscript.h"
#include "sdk/render_settings.h"

namespace {

// The first stereoscopic helper of the scene, depth first; nullptr when there is none. The host
// renders a stereo pair whenever one is in the scene, wherever it stands and whether shown or not.
const StereoscopicHelper* FindStereoHelper(INode* node) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    INode* child = node->GetChildNode(i);
    if (const auto* helper = dynamic_cast<const StereoscopicHelper*>(child->GetObjectRef())) return helper;
    if (const StereoscopicHelper* found = FindStereoHelper(child)) return found;
  }
  return nullptr;
}

RenderOptions OptionsFromSettings(Interface& host, std::vector<std::string>* notes) {
  const RenderSettings& settings = host.renderSettings;
  const RendererProperties& renderer = CurrentRenderer(settings);
  RenderOptions options;
  options.width = settings.renderWidth;
  options.height = settings.renderHeight;
  options.cameraType = renderer.cameraType;
  // The box filter is the only kernel this renderer has; another kernel keeps its size, so a
  // render with the host's default filter still covers about the same footprint.
  if (renderer.filterKernel != kBoxFilterName) {
    notes->push_back("Render: filter " + WideToUtf8(renderer.filterKernel) + " rendered as a box filter");
  }
  options.filterKernel = FilterKernel::Box;
  options.filterSize = renderer.filterSize;
  options.colorMappingGamma = renderer.colorMappingGamma;
  options.fileOutputGamma = settings.fileOutGamma;
  options.exposure = renderer.colorMappingExposure;
  options.autoExposure = renderer.autoExposure;
  ApplyTransportSettings(renderer, &options);
  if (const StereoscopicHelper* helper = FindStereoHelper(host.GetRootNode())) {
    options.stereo.enabled = true;
    options.stereo.eyeDistance = helper->eyeDistance;
    options.stereo.focusMethod = helper->focusMethod;
  }
  return options;
}

}  // namespace

void ApplyTransportSettings(const RendererProperties& renderer, RenderOptions* options) {
  options->gi = renderer.gi;
  options->maxDepth = renderer.maxDepth;
  options->minSamples = renderer.minSamples;
  options->maxSamples = renderer.maxSamples;
  options->noiseThreshold = renderer.noiseThreshold;
  options->timeLimit = renderer.timeLimit;
  options->denoise = renderer.denoise;
}

bool QuickRender(Interface& host) {
  script::Engine& listener = script::EngineOf(host);
  if (host.renderSettings.current != RendererKind::RayTracer) {
    listener.Print("Render failed: the current renderer " + WideToUtf8(CurrentRendererName(host.renderSettings)) +
                   " cannot render here; choose " + WideToUtf8(kRayTracerName));
    return false;
  }
  std::vector<std::string> notes;
  RenderOptions options = OptionsFromSettings(host, &notes);
  for (const std::string& line : notes) listener.Print(line);
  // The listener hears every tenth of the way, the host's observer (a progress bar) every step.
  int printedTenths = 0;
  options.progress = [&listener, &host, &printedTenths](float share) {
    const int tenths = static_cast<int>(share * 10);
    if (tenths > printedTenths) {
      printedTenths = tenths;
      listener.Print("Render: " + std::to_string(tenths * 10) + "% done");
    }
    if (host.renderProgress) host.renderProgress(share);
  };

  const ViewExp& viewport = host.GetActiveViewExp();
  RenderView view = ViewFromViewport(viewport);
  if (viewport.viewType == ViewType::Camera && viewport.camera != nullptr &&
      !ViewFromCamera(viewport.camera, host.GetTime(), &view)) {
    listener.Print("Render failed: the viewport's camera \"" + WideToUtf8(viewport.camera->GetName()) +
                   "\" is not a camera");
    return false;
  }

  // The ray tracer shows its message log while it renders and leaves it open, as the host's
  // does; scripts close it (vrayCloseMsgLogWindow).
  auto& popups = host.renderSettings.popupDialogs;
  if (std::find(popups.begin(), popups.end(), kMessageLogWindow) == popups.end()) popups.push_back(kMessageLogWindow);
  const RenderResult result = RenderScene(host, view, options);
  for (const std::string& line : result.listener) listener.Print(line);
  if (!result.ok) return false;

  const RenderSettings& settings = host.renderSettings;
  if (!settings.rendSaveFile || settings.rendOutputFilename.empty()) return true;
  std::string error;
  if (!WriteRenderPng(result.image, options.fileOutputGamma, settings.rendOutputFilename, &error)) {
    listener.Print("Render failed: " + WideToUtf8(settings.rendOutputFilename) + ": " + error);
    return false;
  }
  return true;
}
