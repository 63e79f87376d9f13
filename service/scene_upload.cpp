#include "service/scene_upload.h"

#include <sys/stat.h>

#include <cstdint>

#include <json/value.h>

#include "sdk/host.h"
#include "sdk/message_box.h"
#include "sdk/text.h"
#include "service/address_rule.h"
#include "service/json_text.h"
#include "service/service_info.h"

namespace {

void RefreshHost() {
  if (Interface* host = GetCOREInterface()) host->RefreshUI();
}

void Tell(const wchar_t* text, const wchar_t* caption) { MessageBoxW(nullptr, text, caption, MB_OK); }

// The name the service shows: the scene file's own name (extension kept) + ".m3d".
std::string UploadFileName() {
  Interface* host = GetCOREInterface();
  std::wstring scene = host != nullptr ? host->GetCurFileName() : std::wstring();
  if (scene.empty()) scene = L"unnamed";
  return WideToUtf8(scene + L".m3d");
}

// The archive's size; 0 when the file cannot be measured (the PUT then fails and says so).
int64_t ArchiveSize(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_size;
}

}  // namespace

std::string TokenExchangeBody(const std::string& fileName, int32_t fileSize, const std::string& uploadToken) {
  Json::Value body;
  body["fileName"] = fileName;
  body["fileContentType"] = "multipart";
  body["uploadToken"] = uploadToken;
  body["fileSize"] = fileSize;
  return CompactJsonText(body);
}

std::string UploadNotificationBody(const std::string& fileId, int32_t fileSpace, const std::string& uploadToken) {
  Json::Value body;
  body["fileId"] = fileId;
  body["fileSpace"] = fileSpace;
  body["fileContentType"] = "multipart";
  body["uploadToken"] = uploadToken;
  return CompactJsonText(body);
}

void UploadScenePackageArchive(const SceneUploadRequest& request) {
  ServiceInfo info;
  bool available = FetchServiceInfo(request.developFlag, &info);
  if (!available) return Tell(L"Can't initialize uploading protocol!", L"Error");
  RefreshHost();

  const std::string fileName = UploadFileName();
  // All three are read before the version is compared; a document without them is unusable.
  std::string version, tokenAccessUrl, tokenUploadSuccessUrl;
  if (!ServiceInfoText(info, "version", &version) || !ServiceInfoText(info, "tokenAccessUrl", &tokenAccessUrl) ||
      !ServiceInfoText(info, "tokenUploadSuccessUrl", &tokenUploadSuccessUrl)) {
    return Tell(L"Can't initialize uploading protocol!", L"Error");
  }
  // The token goes to both addresses; a document fetched over plain HTTP may have been altered
  // on the way, so only verified or local peers receive it.
  if (!IsSecureOrLoopbackAddress(tokenAccessUrl)) return Tell(L"Can't connect to upload server!", L"Error");
  if (!IsSecureOrLoopbackAddress(tokenUploadSuccessUrl)) {
    return Tell(L"Can't get status from upload server!", L"Error");
  }
  if (IsNewerVersion(version, request.runningVersion)) {
    return Tell(L"A new version found! Please upgrade before export!", L"Warning");
  }

  const std::string archivePath = WideToUtf8(request.archivePath);
  const std::string token = WideToUtf8(request.uploadToken);
  // The service counts sizes in signed 32 bits, and so does the PUT's result.
  const int64_t measuredSize = ArchiveSize(archivePath);
  if (measuredSize > INT32_MAX) {
    return Tell(L"The scene package is 2 GB or larger, more than the service accepts. Nothing was uploaded.",
                L"Error");
  }
  const int32_t archiveSize = static_cast<int32_t>(measuredSize);

  std::string tokenAnswer;
  tokenAnswer.reserve(1024);
  HttpPostJson(tokenAccessUrl.c_str(), &tokenAnswer, TokenExchangeBody(fileName, archiveSize, token));
  Json::Value grant;
  if (!ParseJsonText(tokenAnswer, &grant)) return Tell(L"Can't connect to upload server!", L"Error");
  // A refused token comes back without a signed address; one of the wrong type is no better.
  std::string fileId, signedUrl;
  if (!JsonTextMember(grant, "signedUrl", &signedUrl) || !JsonTextMember(grant, "fileId", &fileId)) {
    return Tell(L"Invalid token!", L"Error");
  }
  RefreshHost();

  // The storage keeps the object private (its canned access rule).
  const std::vector<std::string> headers = {"Content-Type: multipart", "Access-Control-Allow-Origin: *",
                                            "x-amz-acl: private"};
  int32_t sent = HttpPutFile(signedUrl.c_str(), archivePath.c_str(), headers, request.progressData,
                             request.progressFunction);
  if (sent == -1) return Tell(L"Can't upload to server!", L"Error");

  std::string notificationAnswer;
  HttpPostJson(tokenUploadSuccessUrl.c_str(), &notificationAnswer, UploadNotificationBody(fileId, sent, token));
  Json::Value status;
  if (!ParseJsonText(notificationAnswer, &status)) return Tell(L"Can't get status from upload server!", L"Error");
  Tell(L"Upload succeed!", L"Success");
}
