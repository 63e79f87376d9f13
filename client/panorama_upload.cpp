/*
 * Uploads rendered panorama files and groups them into one service asset. UploadPanoramaFiles
 * reads four entries from the service information document, then checks the version and which
 * addresses may receive the token. For each file it asks for a slot, PUTs the file to the returned
 * signed address and confirms it by file id. The collected ids go into the final asset request.
 * The first failing step ends the run with its outcome, and no asset request is made then.
 */
#include "client/panorama_upload.h"

#include <json/value.h>

#include "base/text.h"
#include "client/address_rule.h"
#include "client/service_confirmation.h"
#include "client/service_info.h"
#include "package/json_text.h"

std::string FileSlotBody(const std::string& fileName, const std::string& contentType, const std::string& uploadToken) {
  Json::Value body;
  body["fileName"] = fileName;
  body["fileContentType"] = contentType;
  body["uploadToken"] = uploadToken;
  return CompactJsonText(body);
}

std::string FileConfirmationBody(const std::string& fileId, const std::string& uploadToken) {
  Json::Value body;
  body["fileId"] = fileId;
  body["uploadToken"] = uploadToken;
  return CompactJsonText(body);
}

std::string AssetBody(const std::vector<std::string>& fileIds, const std::string& name,
                      const std::string& uploadToken) {
  Json::Value body;
  // Set as an array first, so an empty list still gives an array member rather than none.
  body["fileIds"] = Json::Value(Json::arrayValue);
  for (const std::string& id : fileIds) body["fileIds"].append(id);
  body["type"] = "360image";
  body["name"] = name;
  body["uploadToken"] = uploadToken;
  return CompactJsonText(body);
}

PanoramaOutcome UploadPanoramaFiles(const PanoramaUploadRequest& request) {
  // Wraps the optional callback so no call site needs its own emptiness check.
  auto betweenSteps = [&] {
    if (request.betweenSteps) request.betweenSteps();
  };
  ServiceInfo info;
  if (!FetchServiceInfo(request.developMode, &info)) return PanoramaOutcome::NoServiceInfo;
  betweenSteps();
  std::string version, uploadUrl, successUrl, assetUrl;
  if (!ServiceInfoText(info, "version", &version) || !ServiceInfoText(info, "assetFileUploadUrl", &uploadUrl) ||
      !ServiceInfoText(info, "assetFileUploadSuccessUrl", &successUrl) ||
      !ServiceInfoText(info, "assetFileBlobAdd", &assetUrl)) {
    return PanoramaOutcome::NoServiceInfo;
  }
  // Checked before the addresses, so a newer plug-in is reported even when an address would also
  // be refused.
  if (IsNewerVersion(version, request.runningVersion)) return PanoramaOutcome::NewerVersion;
  // The token goes to all three addresses; a document fetched over plain HTTP may have been
  // altered on the way, so only verified or local peers receive it.
  if (!IsSecureOrLoopbackAddress(uploadUrl)) return PanoramaOutcome::SlotRefused;
  if (!IsSecureOrLoopbackAddress(successUrl)) return PanoramaOutcome::NoConfirmation;
  if (!IsSecureOrLoopbackAddress(assetUrl)) return PanoramaOutcome::NoAsset;

  // Converted once and reused in every request body of the run.
  const std::string token = WideToUtf8(request.uploadToken);
  std::vector<std::string> fileIds;
  for (const PanoramaFile& file : request.files) {
    std::string slotAnswer;
    HttpPostJson(uploadUrl.c_str(), &slotAnswer, FileSlotBody(file.name, file.contentType, token));
    Json::Value slot;
    std::string fileId, signedUrl;
    // The slot answer is judged only by whether it parses and has both members; its HTTP status is
    // not asked for.
    if (!ParseJsonText(slotAnswer, &slot) || !JsonTextMember(slot, "fileId", &fileId) ||
        !JsonTextMember(slot, "signedUrl", &signedUrl)) {
      return PanoramaOutcome::SlotRefused;
    }
    // Ids are kept in upload order, and the asset request lists them in that order.
    fileIds.push_back(fileId);
    // The viewer loads the files straight from the storage: they are public.
    const std::vector<std::string> headers = {"Content-Type: " + file.contentType, "Access-Control-Allow-Origin: *",
                                              "x-amz-acl: public-read"};
    if (HttpPutFile(signedUrl.c_str(), file.path.c_str(), headers, request.progressData, request.progressFunction) ==
        -1) {
      return PanoramaOutcome::StorageRefused;
    }
    // Sent only after this file's PUT succeeded, with the id from this file's slot answer.
    if (!PostAccepted(successUrl, FileConfirmationBody(fileId, token))) {
      return PanoramaOutcome::NoConfirmation;
    }
    betweenSteps();
  }
  if (!PostAccepted(assetUrl, AssetBody(fileIds, WideToUtf8(request.assetName), token)))
    return PanoramaOutcome::NoAsset;
  return PanoramaOutcome::Succeeded;
}
