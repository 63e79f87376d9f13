// Publishing a scene package: the service information document, the token exchange, the PUT of
// the archive to the signed storage address and the notification. Every run ends in exactly one
// message box without owner; nothing is returned.
#pragma once

#include <string>

#include "service/http_transfer.h"

struct SceneUploadRequest {
  std::wstring archivePath;
  std::wstring uploadToken;  // as typed; sent as UTF-8, never shown or logged
  bool developFlag = false;  // reads the development information document
  std::string runningVersion;  // the core module's version, for the version gate
  // Called while the archive goes out (libcurl's progress function); must return 0.
  void* progressData = nullptr;
  TransferProgressFunction progressFunction = nullptr;
};

void UploadScenePackageArchive(const SceneUploadRequest& request);

// The two request bodies, in the service's compact JSON form.
std::string TokenExchangeBody(const std::string& fileName, int32_t fileSize, const std::string& uploadToken);
std::string UploadNotificationBody(const std::string& fileId, int32_t fileSpace, const std::string& uploadToken);
