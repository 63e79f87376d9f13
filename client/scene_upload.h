// Publishing a scene package: the service information document, the token exchange, the PUT of
// the archive to the signed storage address and the notification. The caller learns how the run
// ended and tells the user; nothing here talks to the user or the host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/http_transfer.h"

// How an upload run ended: the step that failed, or success. Each has one message for the user.
enum class UploadOutcome {
  Succeeded,
  NoServiceInfo,    // the information document is missing, unreadable or lacks an address
  NewerVersion,     // the service publishes a newer plug-in: upgrade before exporting
  PackageTooLarge,  // 2 GiB or more: the service counts sizes in signed 32 bits
  NoTokenExchange,  // the token exchange failed, was a server error (5xx), did not parse, or its address may not have
                    // the token
  TokenRefused,     // the answer carries no signed address: the token is not valid
  StorageRefused,   // the PUT failed or the storage answered outside 2xx
  NoNotification,   // the notification failed, did not parse, or its address may not have the token
};

struct UploadResult {
  UploadOutcome outcome = UploadOutcome::NoServiceInfo;
  int32_t sentBytes = 0;  // the archive's size once the PUT succeeded
};

struct SceneUploadRequest {
  std::wstring archivePath;
  std::wstring uploadToken;    // as typed; sent as UTF-8, never shown or logged
  std::wstring fileName;       // the name the service shows for the package
  bool developMode = false;    // reads the development information document
  std::string runningVersion;  // the core module's version, for the version gate
  // Called while the archive goes out (libcurl's progress function); must return 0.
  void* progressData = nullptr;
  TransferProgressFunction progressFunction = nullptr;
  // Called between the steps, so that the caller's window can repaint; may be empty.
  std::function<void()> betweenSteps;
};

UploadResult UploadScenePackageArchive(const SceneUploadRequest& request);

// The two request bodies, in the service's compact JSON form.
std::string TokenExchangeBody(const std::string& fileName, int32_t fileSize, const std::string& uploadToken);
std::string UploadNotificationBody(const std::string& fileId, int32_t fileSpace, const std::string& uploadToken);
