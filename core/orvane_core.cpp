/*
 * Carries out the core's user actions. The constructor routes each exporter's progress to its
 * dialog's bar and to a host interface refresh. The ...AndTell methods run an export, a render or
 * a publish with the running version and then show that run's one message. While the panorama
 * renders, the host's render progress is pointed at the panorama bar. The build number comes from
 * the date and time at which this file was compiled.
 */
#include "core/orvane_core.h"

#include <cstdio>
#include <cstring>

#include "core/core_resources.h"
#include "core/user_messages.h"
#include "sdk/host.h"

// The month's offset in the packed list of names, divided by three, gives its index; a name that
// is empty or not found counts as the first month. For "Feb 28 2017" at "15:13:25": ((1·30 +
// 28)·24 + 15)·60 + 13 = 84433.
int32_t BuildNumberFromTexts(const char* date, const char* time) {
  char month[16] = {};
  int day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
  std::sscanf(date, "%15s %d %d", month, &day, &year);
  std::sscanf(time, "%d:%d:%d", &hours, &minutes, &seconds);
  const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* found = std::strstr(months, month);
  int monthIndex = found != nullptr && month[0] != '\0' ? static_cast<int>(found - months) / 3 : 0;
  int32_t n = ((monthIndex * 30 + day) * 24 + hours) * 60 + minutes;
  return n % 1000000;
}

OrvaneCore::OrvaneCore(bool developMode) : debugMode(developMode) {
  const auto refresh = [] {
    if (Interface* host = GetCOREInterface()) host->RefreshUI();
  };
  sceneExporter.hooks = {[this](int percent) { SetExportProgress(percent); }, refresh};
  panoramaExporter.hooks = {[this](int percent) { SetPanoramaProgress(percent); }, refresh};
}

void OrvaneCore::Initialize() {}

void OrvaneCore::ExportSceneAndTell(const std::wstring& uploadToken, const std::wstring& packageName,
                                    bool developMode) {
  TellSceneExport(ExportScene({uploadToken, packageName, CoreVersionText(), developMode}, sceneExporter.hooks));
}

bool OrvaneCore::RenderPanoramaAndTell(int size, float eyeCm, const std::wstring& cameraName) {
  // The dialog's bar follows the render, then goes back to the upload's.
  Interface* host = GetCOREInterface();
  if (host != nullptr) {
    host->renderProgress = [this](float share) { SetPanoramaProgress(static_cast<int>(share * 100)); };
  }
  const PanoramaRenderOutcome outcome = RenderPanorama(size, eyeCm, cameraName);
  // Cleared after the render, so that later render progress no longer reaches the panorama bar.
  if (host != nullptr) host->renderProgress = nullptr;
  return TellPanoramaRender(outcome);
}

void OrvaneCore::PublishPanoramaAndTell(const std::wstring& uploadToken, const std::wstring& sceneFileName,
                                        const std::wstring& cameraName, bool developMode) {
  ShowUserMessage(MessageForPanorama(PublishPanorama(
      {uploadToken, sceneFileName, cameraName, CoreVersionText(), developMode}, panoramaExporter.hooks)));
}

const char* OrvaneCore::GetVersion() { return CoreVersionText(); }

int32_t OrvaneCore::GetBuildNumber() { return BuildNumberFromTexts(__DATE__, __TIME__); }
