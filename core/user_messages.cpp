/*
 * Turns the way a scene export or a panorama run ended into what the host's log and the user are
 * told. Upload and panorama outcomes are found by a linear search of two constant tables, and an
 * outcome with no row gets "Upload failed!" as an "Error". Export stops are built by a switch that
 * fills in the node name and temporary folder. TellSceneExport and TellPanoramaRender choose among
 * these results and pass each message to ShowUserMessage.
 */
#include "core/user_messages.h"

#include <iterator>

#include "core/host/host_log.h"
#include "sdk/log.h"
#include "sdk/message_box.h"

namespace {

// One row per outcome. The first row whose outcome matches wins, so a second row for the same
// outcome would never be read.
struct UploadMessageRow {
  UploadOutcome outcome;
  const wchar_t* text;
  const wchar_t* caption;
};

// The service's users know these sentences; they stay as they are.
constexpr UploadMessageRow kUploadMessages[] = {
    {UploadOutcome::Succeeded, L"Upload succeed!", L"Success"},
    {UploadOutcome::NoServiceInfo, L"Can't initialize uploading protocol!", L"Error"},
    {UploadOutcome::NewerVersion, L"A new version found! Please upgrade before export!", L"Warning"},
    {UploadOutcome::PackageTooLarge,
     L"The scene package is 2 GB or larger, more than the service accepts. Nothing was uploaded.", L"Error"},
    {UploadOutcome::NoTokenExchange, L"Can't connect to upload server!", L"Error"},
    {UploadOutcome::TokenRefused, L"Invalid token!", L"Error"},
    {UploadOutcome::StorageRefused, L"Can't upload to server!", L"Error"},
    {UploadOutcome::NoNotification, L"Can't get status from upload server!", L"Error"},
};

struct PanoramaMessageRow {
  PanoramaOutcome outcome;
  const wchar_t* text;
  const wchar_t* caption;
};

// The panorama's own captions ("OK", "YES") are the ones its users have always seen.
constexpr PanoramaMessageRow kPanoramaMessages[] = {
    {PanoramaOutcome::Succeeded, L"Upload succeed!", L"OK"},
    {PanoramaOutcome::NoServiceInfo, L"Can't initialize uploading protocol!", L"Error"},
    {PanoramaOutcome::NewerVersion, L"A new version found! Please upgrade before export!", L"Warning"},
    {PanoramaOutcome::SlotRefused, L"Can't connect to server or wrong upload token!", L"Error"},
    {PanoramaOutcome::StorageRefused, L"Can't upload to server!", L"Error"},
    {PanoramaOutcome::NoConfirmation, L"Can't get status from upload server!", L"Error"},
    {PanoramaOutcome::NoAsset, L"Can't add asset to project!", L"YES"},
};

}  // namespace

// The folder comes before the failure text: with what = "script error" and folder = "out", the
// text is "The panorama was not rendered in out: script error."
UserMessage MessageForPanoramaRenderFailure(const std::wstring& what, const std::wstring& folder) {
  return {L"The panorama was not rendered in " + folder + L": " + what + L".", L"Error"};
}

// A linear scan of the seven rows. Like the upload lookup, its fallback is an error caption, never
// a success.
UserMessage MessageForPanorama(PanoramaOutcome outcome) {
  for (const PanoramaMessageRow& row : kPanoramaMessages) {
    if (row.outcome == outcome) return UserMessage{row.text, row.caption};
  }
  return UserMessage{L"Upload failed!", L"Error"};
}

UserMessage MessageForUpload(UploadOutcome outcome) {
  for (const UploadMessageRow& row : kUploadMessages) {
    if (row.outcome == outcome) return UserMessage{row.text, row.caption};
  }
  // Every outcome has its row; an unknown value must still never read as a success.
  return UserMessage{L"Upload failed!", L"Error"};
}

// None gives an empty report: no log line and no message text. NothingToExport leaves its message
// default-constructed, so only its log line is written.
ExportStopReport ReportForExportStop(ExportStop stop, const std::wstring& nodeName, const std::wstring& tempFolder) {
  switch (stop) {
    case ExportStop::None:
      return ExportStopReport{};
    case ExportStop::NothingToExport:
      return ExportStopReport{SYSLOG_WARN, L"Nothing to export: the scene has no visible, renderable geometry.", {}};
    case ExportStop::FileNotWritten:
      return ExportStopReport{SYSLOG_ERROR, L"The temporary folder " + tempFolder + L" cannot be written.",
                              UserMessage{L"Can't write the scene package to the temporary folder \"" + tempFolder +
                                              L"\". It may be full or read-only. Nothing was uploaded.",
                                          L"Error"}};
    case ExportStop::MeshTooLarge:
      return ExportStopReport{
          SYSLOG_ERROR, L"The mesh of node \"" + nodeName + L"\" is too large for the buffer's 32-bit fields.",
          UserMessage{L"The mesh of node \"" + nodeName +
                          L"\" is too large for the scene package (over 2 GB of vertices or triangles). "
                          L"Nothing was uploaded.",
                      L"Error"}};
    case ExportStop::BufferTooLarge:
      return ExportStopReport{
          SYSLOG_ERROR, L"The meshes pass the 2 GB that the document's 32-bit offsets address.",
          UserMessage{L"The scene's meshes come to more than 2 GB, more than the scene package can hold. "
                      L"Nothing was uploaded.",
                      L"Error"}};
  }
  // Reached only for a value outside the enumeration, because every case returns. It still logs an
  // error and tells the user that nothing was uploaded.
  return ExportStopReport{SYSLOG_ERROR, L"The export stopped.",
                          UserMessage{L"The export failed. Nothing was uploaded.", L"Error"}};
}

void ShowUserMessage(const UserMessage& message) {
  // An empty text means no box at all. This keeps NothingToExport silent towards the user.
  if (message.text.empty()) return;
  MessageBoxW(nullptr, message.text, message.caption, MB_OK);
}

void TellSceneExport(const SceneExportOutcome& outcome) {
  // When an export stopped, its upload outcome is never shown. Only the stop's report is used.
  if (outcome.stop == ExportStop::None) {
    ShowUserMessage(MessageForUpload(outcome.upload));
    return;
  }
  const ExportStopReport report = ReportForExportStop(outcome.stop, outcome.stopNodeName, outcome.tempFolder);
  // A report with no log line writes nothing to the host's log. Its message is still passed on and
  // shows if its text is not empty.
  if (!report.logLine.empty()) WriteHostLog(report.logLevel, report.logLine);
  ShowUserMessage(report.message);
}

bool TellPanoramaRender(const PanoramaRenderOutcome& outcome) {
  // A failed render with an empty failure text shows no box here, but the false return still
  // reports the failure.
  if (!outcome.rendered && !outcome.failure.empty()) {
    ShowUserMessage(MessageForPanoramaRenderFailure(outcome.failure, outcome.folder));
  }
  return outcome.rendered;
}
