// Every message box the core module shows at the end of a run: one table from the way a run
// ended to its sentence and caption. The scene upload and the panorama upload share it.
#pragma once

#include <string>

#include "client/panorama_upload.h"
#include "client/scene_upload.h"
#include "core/panorama/panorama_exporter.h"
#include "core/scene/scene_exporter.h"

struct UserMessage {
  std::wstring text;
  std::wstring caption;  // "Error", "Warning", "Success", ...
};

UserMessage MessageForUpload(UploadOutcome outcome);
UserMessage MessageForPanorama(PanoramaOutcome outcome);
// A panorama that was not rendered: an "Error" naming what failed and the folder it renders in.
UserMessage MessageForPanoramaRenderFailure(const std::wstring& what, const std::wstring& folder);

// How an export that stopped before any network exchange is told: a line for the host's log and
// a message for the user. A scene with nothing to export has its log line only.
struct ExportStopReport {
  unsigned logLevel = 0;  // SYSLOG_*
  std::wstring logLine;
  UserMessage message;
};
ExportStopReport ReportForExportStop(ExportStop stop, const std::wstring& nodeName, const std::wstring& tempFolder);

// One message box without owner, with an OK button; nothing for an empty text.
void ShowUserMessage(const UserMessage& message);

// How a scene export ended, told: a stop's line in the host's log and its message, or the
// upload's message.
void TellSceneExport(const SceneExportOutcome& outcome);
// How a panorama render ended, told: nothing when it rendered or when the script refused (its own
// message box said why), else one "Error" naming what failed. True when it rendered.
bool TellPanoramaRender(const PanoramaRenderOutcome& outcome);
