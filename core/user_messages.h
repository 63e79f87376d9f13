// Every message box the core module shows at the end of a run: one table from the way a run
// ended to its sentence and caption. The scene upload and the panorama upload share it.
#pragma once

#include <string>

#include "client/panorama_upload.h"
#include "client/scene_upload.h"
#include "core/scene/scene_exporter.h"

struct UserMessage {
  std::wstring text;
  std::wstring caption;  // "Error", "Warning", "Success", ...
};

UserMessage MessageForUpload(UploadOutcome outcome);
UserMessage MessageForPanorama(PanoramaOutcome outcome);

// The message of an export that stopped before any network exchange; none (empty text) for a
// scene with nothing to export, which the host's log tells instead.
UserMessage MessageForExportStop(ExportStop stop, const std::wstring& nodeName, const std::wstring& tempFolder);

// One message box without owner, with an OK button; nothing for an empty text.
void ShowUserMessage(const UserMessage& message);
