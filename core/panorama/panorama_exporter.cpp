/*
 * Renders the stereo cube-map panorama by running the module's embedded render script in the host.
 * It then publishes it: panorama.json is written from the active viewport, and the fourteen files
 * of kPanoramaFiles are uploaded from the temp folder. RenderPanorama and PublishPanorama share
 * only that folder, so the render's images must be there before publishing. The run's hooks carry
 * the upload's progress and the calls between steps.
 */
#include "core/panorama/panorama_exporter.h"

#include "base/files.h"
#include "base/text.h"
#include "base/utf16.h"
#include "client/panorama_upload.h"
#include "core/core_module.h"
#include "core/panorama/panorama_document.h"
#include "core/panorama/render_script.h"
#include "sdk/host.h"
#include "sdk/maxscript.h"
#include "sdk/module.h"

#include <cstdio>

const char* const kPanoramaFiles[kPanoramaFileCount] = {
    "panorama_left_posx.png",  "panorama_left_negx.png",  "panorama_left_posy.png",  "panorama_left_negy.png",
    "panorama_left_posz.png",  "panorama_left_negz.png",  "panorama_right_posx.png", "panorama_right_negx.png",
    "panorama_right_posy.png", "panorama_right_negy.png", "panorama_right_posz.png", "panorama_right_negz.png",
    "panorama_thumbnail.png",  "panorama.json",
};

namespace {

// The resource's UTF-16LE bytes as wide text; empty when there is no usable resource (none, or
// bytes that are not UTF-16 text).
std::wstring ScriptText(HINSTANCE module) {
  if (module == nullptr) return {};
  const std::string* bytes = FindCustomResource(module, kRenderScriptResourceType, kRenderScriptResourceId);
  if (bytes == nullptr || bytes->empty()) return {};
  std::wstring text;
  if (!Utf16LeToWide(*bytes, &text)) return {};
  return text;
}

}  // namespace

PanoramaRenderOutcome RenderPanorama(int size, float eyeCm, const std::wstring& cameraName) {
  PanoramaRenderOutcome outcome;
  // The folder is set before any failure, so every outcome names where the images go.
  outcome.folder = GetTempFolder();
  std::wstring script = ScriptText(CoreModuleHandle());
  if (script.empty()) {
    outcome.failure = L"the render script is missing from the core module";
    return outcome;
  }
  // The call line runs the script with the folder, eye distance, size and camera; it begins on a
  // new line after the script's closing comment.
  script += RenderCallLine(outcome.folder, eyeCm, size, cameraName);
  FPValue result;
  result.Init();
  ExecuteMAXScriptScript(script, 1, &result);
  // A Boolean or integer result is the script's answer, and any nonzero low byte counts as
  // rendered. A string is the script's own failure text; any other type means an error the script
  // did not catch.
  if (result.type == TYPE_BOOL || result.type == TYPE_INT) {
    outcome.rendered = (result.i & 0xFF) != 0;
    return outcome;
  }
  outcome.failure =
      result.type == TYPE_TSTR ? result.s : L"the render script stopped on an error (the listener says which)";
  return outcome;
}

PanoramaOutcome PublishPanorama(const PanoramaPublishRequest& request, const RunHooks& hooks) {
  Interface* host = GetCOREInterface();
  const std::string folder = WideToUtf8(GetTempFolder());
  // A document that cannot be written is not reported here: its upload then fails and says so.
  const Point3 viewpoint = host != nullptr ? ViewpointOf(host->GetActiveViewExp().GetAffineTM()) : Point3{};
  if (FILE* file = OpenFile(GetTempFolder() + L"panorama.json", "wb")) {
    const std::string text =
        PanoramaDocumentText(request.cameraName, viewpoint, request.runningVersion, request.sceneFileName);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) std::remove((folder + "panorama.json").c_str());
  }

  PanoramaUploadRequest upload;
  for (const char* name : kPanoramaFiles) {
    const std::string file = name;
    // The document is sent as text/html, as the service stores it; each image is sent as PNG.
    upload.files.push_back({file, folder + file, file == "panorama.json" ? "text/html" : "image/png"});
  }
  upload.uploadToken = request.uploadToken;
  upload.assetName = request.sceneFileName;
  upload.developMode = request.developMode;
  upload.runningVersion = request.runningVersion;
  RunHooks progress = hooks;  // libcurl's progress data is no const pointer
  upload.progressData = &progress;
  upload.progressFunction = UploadProgressToHooks;
  upload.betweenSteps = [&hooks] { hooks.BetweenSteps(); };
  return UploadPanoramaFiles(upload);
}
