#include "client/scene_upload.h"

#include <sys/stat.h>

#include <cstdint>

#include <json/value.h>

#include "base/text.h"
#include "client/address_rule.h"
#include "client/service_confirmation.h"
#include "client/service_info.h"
#include "package/json_text.h"

namespace {

// The archive's size; 0 when the file cannot be measured (the PUT then fails and says so).
int64_t ArchiveSize(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_size;
}

UploadResult Ended(UploadOutcome outcome) { return UploadResult{outcome, 0}; }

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

UploadResult UploadScenePackageArchive(const SceneUploadRequest& request) {
  auto betweenSteps = [&] {
    if (request.betweenSteps) request.betweenSteps();
  };
  ServiceInfo info;
  if (!FetchServiceInfo(request.developMode, &info)) return Ended(UploadOutcome::NoServiceInfo);
  betweenSteps();

  const std::string fileName = WideToUtf8(request.fileName);
  // All three are read before the version is compared; a document without them is unusable.
  std::string version, tokenAccessUrl, tokenUploadSuccessUrl;
  if (!ServiceInfoText(info, "version", &version) || !ServiceInfoText(info, "tokenAccessUrl", &tokenAccessUrl) ||
      !ServiceInfoText(info, "tokenUploadSuccessUrl", &tokenUploadSuccessUrl)) {
    return Ended(UploadOutcome::NoServiceInfo);
  }
  // The token goes to both addresses; a document fetched over plain HTTP may have been altered
  // on the way, so only verified or local peers receive it.
  if (!IsSecureOrLoopbackAddress(tokenAccessUrl)) return Ended(UploadOutcome::NoTokenExchange);
  if (!IsSecureOrLoopbackAddress(tokenUploadSuccessUrl)) return Ended(UploadOutcome::NoNotification);
  if (IsNewerVersion(version, request.runningVersion)) return Ended(UploadOutcome::NewerVersion);

  const std::string archivePath = WideToUtf8(request.archivePath);
  const std::string token = WideToUtf8(request.uploadToken);
  // The service counts sizes in signed 32 bits, and so does the PUT's result.
  const int64_t measuredSize = ArchiveSize(archivePath);
  if (measuredSize > INT32_MAX) return Ended(UploadOutcome::PackageTooLarge);
  const int32_t archiveSize = static_cast<int32_t>(measuredSize);

  std::string tokenAnswer;
  tokenAnswer.reserve(1024);
  long status = 0;
  HttpPostJson(tokenAccessUrl.c_str(), &tokenAnswer, TokenExchangeBody(fileName, archiveSize, token), &status);
  Json::Value grant;
  // A server error (the store down) says nothing of the token: the exchange itself failed.
  if (status >= 500 || !ParseJsonText(tokenAnswer, &grant)) return Ended(UploadOutcome::NoTokenExchange);
  // A refused token comes back without a signed address; one of the wrong type is no better.
  std::string fileId, signedUrl;
  if (!JsonTextMember(grant, "signedUrl", &signedUrl) || !JsonTextMember(grant, "fileId", &fileId)) {
    return Ended(UploadOutcome::TokenRefused);
  }
  betweenSteps();

  // The storage keeps the object private (its canned access rule).
  const std::vector<std::string> headers = {"Content-Type: multipart", "Access-Control-Allow-Origin: *",
                                            "x-amz-acl: private"};
  int32_t sent =
      HttpPutFile(signedUrl.c_str(), archivePath.c_str(), headers, request.progressData, request.progressFunction);
  if (sent == -1) return Ended(UploadOutcome::StorageRefused);

  if (!PostAccepted(tokenUploadSuccessUrl, UploadNotificationBody(fileId, sent, token))) {
    return UploadResult{UploadOutcome::NoNotification, sent};
  }
  return UploadResult{UploadOutcome::Succeeded, sent};
}
