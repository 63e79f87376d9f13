// Publishing a rendered panorama: the service information document, then for each of the
// fourteen files a slot request, the PUT to its signed storage address and a confirmation, then
// the request that adds them to the user's project as one "360image" asset. The caller writes
// the files first and tells the user how the run ended; nothing here talks to the user or the host.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/http_transfer.h"

// How a panorama upload ended: the step that failed, or success. Each has one message.
enum class PanoramaOutcome {
  Succeeded,
  NoServiceInfo,   // the information document is missing, unreadable or lacks an address
  NewerVersion,    // the service publishes a newer plug-in
  SlotRefused,     // a slot answer without "fileId" and "signedUrl", or an address that may not have the token
  StorageRefused,  // a PUT failed, the storage answered outside 2xx, or the local file is missing
  NoConfirmation,  // a confirmation answer that does not parse
  NoAsset,         // the asset answer does not parse
};

struct PanoramaFile {
  std::string name;         // as the service stores it, e.g. "panorama_left_posx.png"
  std::string path;         // the local file
  std::string contentType;  // "image/png", or "text/html" for the document
};

struct PanoramaUploadRequest {
  std::vector<PanoramaFile> files;  // in upload order
  std::wstring uploadToken;         // as typed; sent as UTF-8, never shown or logged
  std::wstring assetName;           // the scene's file name, the asset's name on the service
  bool developMode = false;
  std::string runningVersion;
  // Called while each file goes out (libcurl's progress function); must return 0.
  void* progressData = nullptr;
  TransferProgressFunction progressFunction = nullptr;
  // Called between the steps, so that the caller's window can repaint; may be empty.
  std::function<void()> betweenSteps;
};

PanoramaOutcome UploadPanoramaFiles(const PanoramaUploadRequest& request);

// The request bodies, in the service's compact JSON form.
std::string FileSlotBody(const std::string& fileName, const std::string& contentType, const std::string& uploadToken);
std::string FileConfirmationBody(const std::string& fileId, const std::string& uploadToken);
std::string AssetBody(const std::vector<std::string>& fileIds, const std::string& name, const std::string& uploadToken);
