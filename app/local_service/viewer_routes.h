// The browser viewer of the local service: the list page "/" of stored scene packages and
// "360image" assets, the scene page "/view/scene/<fileId>" and the panorama page
// "/view/asset/<assetId>", with what their scripts fetch:
//   GET /view/scene/<fileId>/entries          the package's entries and stored size as JSON, or
//                                             {"error"}
//   GET /view/scene/<fileId>/entry/<name>     one entry's bytes, found by its exact name
//   GET /view/asset/<assetId>/files           the asset's files as JSON, or {"error"}
//   GET /view/asset/<assetId>/file/<fileId>   one of the asset's files
//   GET /viewer/<file>                        the page code and three.js, from the viewer folder
// The pages fetch nothing from anywhere else. Private to the local service (httplib).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/local_service/upload_ledger.h"

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

// Where a storage reads only whole objects, a package is read whole into memory for each request
// of its entries; larger ones are refused.
constexpr int64_t kLargestViewedPackage = int64_t{1} << 30;

// A stored file opened for reading in ranges; `read` keeps it open until the last copy goes.
struct StoredFile {
  uint64_t size = 0;
  int64_t modifiedAt = 0;  // nanoseconds; with the size, tells one version of the file from another
  std::function<bool(uint64_t offset, size_t length, char* out)> read;
};

// What the viewer reads of the service's storage, kept to three calls so that another storage
// can serve the same pages.
struct ViewerStore {
  // Stored objects only, each with the time it was stored (`storedAt`) as the list page shows it.
  std::function<std::vector<StoredObject>()> objects;
  std::function<std::vector<AssetRecord>()> assets;
  // The stored bytes of one object; false when it is not stored or cannot be read.
  std::function<bool(const std::string& fileId, std::string* bytes)> read;
  // The stored file of one object, for a storage that reads ranges; false when it cannot be opened.
  // Empty where the storage has no such files: packages are then read whole with `read`.
  std::function<bool(const std::string& fileId, StoredFile* file)> open;
};

// The folder of the page code (with three.js under node_modules/ after `npm ci`): the viewer
// folder of the source tree, where `npm ci` installed three.js.
std::string DefaultViewerFolder();

// The headers of every stored object the service serves itself: the bytes are whatever a client
// uploaded, so the browser must neither guess their type nor run them as a page of this origin
// (a sandbox without scripts, on an origin of its own).
void StoredObjectHeaders(httplib::Response& res);

void AddViewerRoutes(httplib::Server& server, const std::string& viewerFolder, ViewerStore store);
