// The core module's object: everything the module keeps between user actions.
#pragma once

#include <cstdint>

#include "core/orvane_core_interface.h"
#include "core/panorama/panorama_exporter.h"
#include "core/scene/scene_exporter.h"
#include "sdk/spinner.h"
#include "sdk/window.h"

class OrvaneCore : public IOrvaneCore {
 public:
  // Points the exports' progress at the dialogs' bars.
  explicit OrvaneCore(bool developMode);
  // The dialogs point back at their core: they close with it, never outliving it.
  ~OrvaneCore() {
    CloseExportDialog();
    ClosePanoramaDialog();
  }
  OrvaneCore(const OrvaneCore&) = delete;
  OrvaneCore& operator=(const OrvaneCore&) = delete;

  void Initialize() override;
  const char* GetVersion() override;
  int32_t GetBuildNumber() override;
  void ShowExportDialog() override;
  void ShowPanoramaDialog() override;

  // Shown on the scene export dialog's progress bar; ends with the host's interface refresh.
  void SetExportProgress(int percent);

  // Shown on the panorama dialog's progress bar (when it is open); ends with the host's
  // interface refresh.
  void SetPanoramaProgress(int percent);

  // What the dialogs' buttons run once their fields are read: the run, then its one message.
  void ExportSceneAndTell(const std::wstring& uploadToken, const std::wstring& packageName, bool developMode);
  // False, after its message, when the panorama was not rendered.
  bool RenderPanoramaAndTell(int size, float eyeCm, const std::wstring& cameraName);
  void PublishPanoramaAndTell(const std::wstring& uploadToken, const std::wstring& sceneFileName,
                              const std::wstring& cameraName, bool developMode);

  // Scene export dialog (103).
  void InitExportDialog(HWND window);
  void OnExportUpload();
  void CloseExportDialog();

  // Panorama dialog (104).
  void InitPanoramaDialog(HWND window);
  void OnRenderAndUpload();
  void ClosePanoramaDialog();

  bool debugMode;
  SceneExporter sceneExporter;
  PanoramaExporter panoramaExporter;
  HWND exportWindow = nullptr;
  HWND panoramaWindow = nullptr;
  ISpinner* eyeSpinner = nullptr;  // the eye distance, while the panorama dialog is open
};

// "0.5.5": the text that GetVersion answers (core_version.cpp).
const char* CoreVersionText();

INT_PTR ExportDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR PanoramaDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The names of the scene's cameras for the panorama dialog: depth first, children before their
// parent, hidden cameras left out.
std::vector<std::wstring> CollectSceneCameras();

// Minutes since a notional year of 30-day months, modulo 1000000, from the compiler's build
// date ("Feb 28 2017") and time ("15:13:25"); the year and the seconds are ignored.
int32_t BuildNumberFromTexts(const char* date, const char* time);
