/*
 * Serves the browser viewer: an HTML list of stored scene packages and panorama assets, the two
 * page files, the listed viewer scripts, and JSON and byte answers read through the ViewerStore
 * callbacks. AddViewerRoutes builds one shared Viewer and binds each route to one of its methods.
 * Scene entries go through OpenPackage, which reads a package whole or in ranges. It also keeps up
 * to kIndexedPackages indexes, checked against each file's size and modification time under a
 * mutex. Panorama files are served only when they belong to the named asset, and served bytes get
 * StoredObjectHeaders.
 */
#include "app/local_service/viewer_routes.h"

#include <httplib.h>
#include <json/value.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "base/files.h"
#include "base/text.h"
#include "package/json_text.h"
#include "package/package_entries.h"

namespace {

using httplib::Request;
using httplib::Response;

// Only assets of exactly this type appear on the list page and are found by the panorama routes.
const char kPanoramaType[] = "360image";
// A panorama file with exactly this name becomes the row's picture; the comparison is
// case-sensitive.
const char kThumbnailName[] = "panorama_thumbnail.png";
// Packages whose index is kept: a page load asks for a package's entries several times at once,
// and the central directory of an exported package is a few KiB.
constexpr size_t kIndexedPackages = 32;

// The pages fetch only from the service itself; the import map is the one inline script.
const char kPagePolicy[] =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' blob: data:; connect-src 'self'";

// The HTTP library compresses text answers with Brotli at its highest quality on every request,
// seconds of the service's time for three.js alone on a page's first load, where the browser
// mostly runs on the same machine. It leaves a type with parameters as it is: scripts and JSON
// are named so, and go uncompressed.
const char kScriptType[] = "application/javascript; charset=utf-8";
// ContentTypeOf also gives this to ".json" and ".m3d" entries, so they carry parameters too.
const char kJsonType[] = "application/json; charset=utf-8";

// Files of the viewer folder that may be served, by address. Nothing else of the folder is
// reachable: no address is ever joined to the folder as a path.
struct ServedFile {
  // Compared with the request path by plain equality, so no prefix or case variant matches.
  const char* address;
  // Relative to the viewer folder; ReadViewerFile joins it there.
  const char* path;
  const char* contentType;
  bool pinned = false;  // a file of the locked three.js version: browsers may keep it
};
// Served scans this table in order. Every other address under "/viewer/" gets 404.
const ServedFile kServedFiles[] = {
    {"/viewer/viewer.css", "viewer.css", "text/css"},
    {"/viewer/scene_page.js", "scene_page.js", kScriptType},
    {"/viewer/scene_document.js", "scene_document.js", kScriptType},
    {"/viewer/panorama_page.js", "panorama_page.js", kScriptType},
    {"/viewer/page_message.js", "page_message.js", kScriptType},
    {"/viewer/scene_look.js", "scene_look.js", kScriptType},
    {"/viewer/scene_inspector.js", "scene_inspector.js", kScriptType},
    {"/viewer/panorama_view.js", "panorama_view.js", kScriptType},
    {"/viewer/three/three.module.js", "node_modules/three/build/three.module.min.js", kScriptType, true},
    {"/viewer/three/addons/controls/OrbitControls.js", "node_modules/three/examples/jsm/controls/OrbitControls.js",
     kScriptType, true},
    {"/viewer/three/addons/environments/RoomEnvironment.js",
     "node_modules/three/examples/jsm/environments/RoomEnvironment.js", kScriptType, true},
    {"/viewer/three/addons/postprocessing/Pass.js", "node_modules/three/examples/jsm/postprocessing/Pass.js",
     kScriptType, true},
    {"/viewer/three/addons/postprocessing/GTAOPass.js", "node_modules/three/examples/jsm/postprocessing/GTAOPass.js",
     kScriptType, true},
    {"/viewer/three/addons/shaders/GTAOShader.js", "node_modules/three/examples/jsm/shaders/GTAOShader.js",
     kScriptType, true},
    {"/viewer/three/addons/shaders/PoissonDenoiseShader.js",
     "node_modules/three/examples/jsm/shaders/PoissonDenoiseShader.js", kScriptType, true},
    {"/viewer/three/addons/shaders/CopyShader.js", "node_modules/three/examples/jsm/shaders/CopyShader.js",
     kScriptType, true},
    {"/viewer/three/addons/math/SimplexNoise.js", "node_modules/three/examples/jsm/math/SimplexNoise.js",
     kScriptType, true},
    {"/viewer/three/addons/shaders/HorizontalBlurShader.js",
     "node_modules/three/examples/jsm/shaders/HorizontalBlurShader.js", kScriptType, true},
    {"/viewer/three/addons/shaders/VerticalBlurShader.js",
     "node_modules/three/examples/jsm/shaders/VerticalBlurShader.js", kScriptType, true},
    {"/viewer/three/addons/webxr/VRButton.js", "node_modules/three/examples/jsm/webxr/VRButton.js", kScriptType,
     true},
};

// Replaces the five characters that matter in HTML text and quoted attributes; other bytes, UTF-8
// included, pass unchanged. For example, a<b becomes a&lt;b.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The unit switches at 1024 and 1048576 bytes: 1023 gives "1023 bytes", 1536 gives "1.5 KiB" and
// 3145728 gives "3.0 MiB".
std::string SizeText(int64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  }
  return text;
}

std::string TimeText(int64_t nanoseconds) {
  // Integer division drops the fraction, so 1500000000 ns shows as one second. A storedAt of 0
  // shows as 1970-01-01 00:00:00 UTC.
  const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000);
  std::tm utc{};
  // The reentrant form, so concurrent handlers do not share a result buffer.
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// JSON answers are never cached, so a page always sees the current entries or files. The type has
// no parameters, unlike kJsonType.
void AnswerJson(Response& res, int status, const Json::Value& value) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(CompactJsonText(value), "application/json");
}

// Every failure answer of the JSON routes has the one shape {"error": message}.
void AnswerError(Response& res, int status, const std::string& message) {
  Json::Value error(Json::objectValue);
  error["error"] = message;
  AnswerJson(res, status, error);
}

// Uses the text after the last dot, lower-cased: "Room.PNG" gives image/png and "scene.m3d" gives
// kJsonType. A name with no dot, or with an unknown extension, gives application/octet-stream.
const char* ContentTypeOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "json" || extension == "m3d") return kJsonType;
  return "application/octet-stream";
}

// One row of the list page: a scene package, or a whole panorama asset.
struct ListItem {
  std::string kind;  // "scene" or "panorama"
  std::string id;
  std::string name;
  int64_t bytes = 0;
  // Nanoseconds. For a panorama, this is the latest time among its files.
  int64_t storedAt = 0;
  // Empty when the row has no picture.
  std::string thumbnailId;
};

// Holds the viewer folder, the storage callbacks and the index cache that its const methods share.
// A single instance serves every route.
class Viewer {
 public:
  Viewer(std::string folder, ViewerStore store) : folder_(std::move(folder)), store_(std::move(store)) {}

  // Builds the page afresh on each request, newest rows first. Names are escaped; ids go in as
  // stored.
  void ListPage(Response& res) const {
    std::vector<ListItem> items = Items();
    std::string rows;
    for (const ListItem& item : items) {
      // The thumbnail address is built under the panorama's own address, so AssetFile checks that
      // the thumbnail belongs to that asset.
      const std::string address = "/view/" + std::string(item.kind == "scene" ? "scene/" : "asset/") + item.id;
      std::string picture;
      if (!item.thumbnailId.empty()) {
        picture = "<img class=\"thumbnail\" alt=\"\" src=\"" + address + "/file/" + item.thumbnailId + "\">";
      }
      rows += "<tr class=\"" + item.kind + "\"><td>" + picture + "</td><td>" + item.kind + "</td><td><a href=\"" +
              address + "\">" + EscapeHtml(item.name.empty() ? item.id : item.name) + "</a></td><td>" +
              SizeText(item.bytes) + "</td><td>" + TimeText(item.storedAt) + "</td></tr>\n";
    }
    // One row across all five columns when there is nothing to list.
    if (rows.empty()) rows = "<tr><td colspan=\"5\">Nothing is stored yet.</td></tr>\n";
    const std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Orvane local service</title>"
        "<link rel=\"stylesheet\" href=\"/viewer/viewer.css\"></head><body class=\"list\">\n"
        "<h1>Stored scene packages and panoramas</h1>\n<table id=\"stored\">\n"
        "<tr><th></th><th>kind</th><th>name</th><th>size</th><th>stored</th></tr>\n" +
        rows + "</table>\n</body></html>\n";
    Page(res, page);
  }

  // The same page is sent for every id; the route's id is not checked against storage here.
  void PageFile(Response& res, const char* name) const {
    std::string page;
    if (!ReadViewerFile(name, &page)) return Missing(res, name);
    Page(res, page);
  }

  // A path that is not in kServedFiles gets a bare 404 with no body.
  void Served(const Request& req, Response& res) const {
    for (const ServedFile& file : kServedFiles) {
      if (req.path != file.address) continue;
      std::string bytes;
      if (!ReadViewerFile(file.path, &bytes)) return Missing(res, file.path);
      // Holds the browser to the declared type of each script.
      res.set_header("X-Content-Type-Options", "nosniff");
      // Every page loads three.js; the page code itself is read afresh, as it changes in development.
      res.set_header("Cache-Control", file.pinned ? "max-age=3600" : "no-cache");
      res.set_content(bytes, file.contentType);
      return;
    }
    res.status = 404;
  }

  // An unknown id, a package that is too large or one that cannot be read answers 404. A package
  // whose bytes were reached but would not index answers 422, because found is set only once the
  // bytes are in hand.
  void Entries(const std::string& fileId, Response& res) const {
    Package package;
    std::string reason;
    if (!OpenPackage(fileId, &package, &reason)) return AnswerError(res, package.found ? 422 : 404, reason);
    Json::Value answer(Json::objectValue);
    answer["fileId"] = fileId;
    answer["name"] = SceneName(fileId);
    // Comes from the whole bytes or from the size the ranged file reports.
    answer["packageBytes"] = static_cast<Json::UInt64>(package.source.size);
    answer["entries"] = Json::Value(Json::arrayValue);
    for (const PackageEntry& entry : package.index->entries) {
      Json::Value item(Json::objectValue);
      item["name"] = entry.name;
      item["size"] = static_cast<Json::UInt64>(entry.size);
      answer["entries"].append(item);
    }
    AnswerJson(res, 200, answer);
  }

  // Every failure here answers 404, a package that fails to index included.
  void Entry(const std::string& fileId, const std::string& name, Response& res) const {
    Package package;
    std::string reason, bytes;
    if (!OpenPackage(fileId, &package, &reason)) return AnswerError(res, 404, reason);
    // The name must match an entry exactly; the route's (.+) lets it contain slashes.
    if (!ReadIndexedEntry(package.source, *package.index, name, &bytes, &reason)) return AnswerError(res, 404, reason);
    // Entry bytes come from an uploaded archive, so they get the stored-object headers.
    StoredObjectHeaders(res);
    res.set_content(bytes, ContentTypeOf(name));
  }

  // store_.objects() is read once for all the files. An id with no stored object is listed without
  // a fileName.
  void AssetFiles(const std::string& assetId, Response& res) const {
    AssetRecord asset;
    if (!FindPanorama(assetId, &asset)) return AnswerError(res, 404, "There is no panorama " + assetId + ".");
    std::vector<StoredObject> objects = store_.objects();
    Json::Value answer(Json::objectValue);
    answer["assetId"] = asset.assetId;
    answer["name"] = asset.name;
    answer["type"] = asset.type;
    answer["files"] = Json::Value(Json::arrayValue);
    for (const std::string& id : asset.fileIds) {
      Json::Value file(Json::objectValue);
      file["fileId"] = id;
      for (const StoredObject& object : objects) {
        if (object.fileId == id) file["fileName"] = object.fileName;
      }
      answer["files"].append(file);
    }
    AnswerJson(res, 200, answer);
  }

  void AssetFile(const std::string& assetId, const std::string& fileId, Response& res) const {
    AssetRecord asset;
    if (!FindPanorama(assetId, &asset)) return AnswerError(res, 404, "There is no panorama " + assetId + ".");
    // Only the asset's own files: the address cannot reach other stored objects.
    if (std::find(asset.fileIds.begin(), asset.fileIds.end(), fileId) == asset.fileIds.end()) {
      return AnswerError(res, 404, "The panorama has no file " + fileId + ".");
    }
    std::string bytes;
    // A file that is listed in the asset but cannot be read also answers 404.
    if (!store_.read(fileId, &bytes)) return AnswerError(res, 404, "The file " + fileId + " is not stored.");
    StoredObject object;
    // The result is ignored: with no record, fileName stays empty and the type becomes
    // application/octet-stream.
    FindObject(fileId, &object);
    StoredObjectHeaders(res);
    res.set_content(bytes, ContentTypeOf(object.fileName));
  }

 private:
  // Joins the folder and the name with '/' and widens the path for ReadWholeFile. Only names from
  // kServedFiles and the two page files reach it.
  bool ReadViewerFile(const std::string& name, std::string* bytes) const {
    std::string error;
    return ReadWholeFile(Utf8ToWide(folder_ + "/" + name), bytes, &error);
  }

  // Only these HTML answers carry kPagePolicy.
  static void Page(Response& res, const std::string& page) {
    res.set_header("Content-Security-Policy", kPagePolicy);
    res.set_header("Cache-Control", "no-store");
    res.set_content(page, "text/html; charset=utf-8");
  }

  // The service runs without its page code when the viewer folder is missing or `npm ci` has
  // not run; say so instead of a bare 404.
  void Missing(Response& res, const std::string& name) const {
    // Answers 500 and names the folder, so a missing install shows as a setup error rather than a
    // missing page.
    res.status = 500;
    res.set_content("The viewer's file " + name + " is missing from " + folder_ +
                        " (scripts/setup installs three.js there with npm ci).\n",
                    "text/plain; charset=utf-8");
  }

  // A stored package ready to read: its bytes in ranges and its index.
  struct Package {
    bool found = false;  // stored and readable, whether or not it is a readable archive
    std::string whole;   // the bytes, where the storage reads whole objects only
    PackageSource source;
    // Shared with the cache, so an index that is evicted stays valid for a request still using it.
    std::shared_ptr<const PackageIndex> index;
  };

  // A kept index, with the size and modification time of the file version it was made from.
  struct IndexedPackage {
    uint64_t size = 0;
    int64_t modifiedAt = 0;
    std::shared_ptr<const PackageIndex> index;
    // The value of useCount_ at the entry's last hit or store; the smallest value is evicted
    // first.
    uint64_t lastUse = 0;
  };

  // Finds the object and refuses anything that is not a scene or is over the size limit. It then
  // reaches the bytes, whole through read or in ranges through open, and finally takes a kept
  // index or builds one. Every failure sets reason.
  bool OpenPackage(const std::string& fileId, Package* package, std::string* reason) const {
    StoredObject object;
    if (!FindObject(fileId, &object) || object.kind != SlotKind::Scene) {
      *reason = "There is no scene package " + fileId + ".";
      return false;
    }
    // Checks the size the store reports before any byte is read. The limit is 1 << 30, that is
    // 1073741824 bytes.
    if (object.size > kLargestViewedPackage) {
      *reason = "The scene package " + fileId + " is larger than the viewer reads (1 GiB).";
      return false;
    }
    StoredFile file;
    // An empty open means the storage reads whole objects only, which is the case the size limit
    // is for.
    if (!store_.open) {
      if (!ReadScene(object, &package->whole, reason)) return false;
      file.size = package->whole.size();
      package->source = MemoryPackageSource(package->whole);
    } else if (store_.open(fileId, &file)) {
      package->source.size = file.size;
      package->source.read = file.read;
    } else {
      *reason = "The scene package " + fileId + " cannot be read from storage.";
      return false;
    }
    package->found = true;
    // Only a package read in ranges is worth its index kept: a whole one was read anyway.
    package->index = store_.open ? CachedIndex(fileId, file) : nullptr;
    // A hit needs the same size and modification time, so a package that has been replaced is
    // indexed again.
    if (package->index) return true;
    auto index = std::make_shared<PackageIndex>();
    // The reason comes from IndexPackage. Because found is already true, Entries answers 422.
    if (!IndexPackage(package->source, index.get(), reason)) return false;
    package->index = index;
    // The index is kept only after it was built successfully. Two requests for the same package
    // may both build one; the later KeepIndex replaces the earlier.
    if (store_.open) KeepIndex(fileId, file, index);
    return true;
  }

  // The index made of this very version of the stored file, if one is kept.
  std::shared_ptr<const PackageIndex> CachedIndex(const std::string& fileId, const StoredFile& file) const {
    // The cache members are mutable because these methods are const. This mutex serialises the
    // handlers that touch them.
    std::lock_guard<std::mutex> lock(indexMutex_);
    auto kept = indexes_.find(fileId);
    if (kept == indexes_.end() || kept->second.size != file.size || kept->second.modifiedAt != file.modifiedAt) {
      return nullptr;
    }
    // Marks the entry as the most recently used; useCount_ only grows.
    kept->second.lastUse = ++useCount_;
    return kept->second.index;
  }

  void KeepIndex(const std::string& fileId, const StoredFile& file, std::shared_ptr<const PackageIndex> index) const {
    std::lock_guard<std::mutex> lock(indexMutex_);
    // Evicts only when the cache is full and the id is new, so replacing an id's index keeps the
    // count the same. With 32 kept, a 33rd id removes the entry with the smallest lastUse.
    if (indexes_.size() >= kIndexedPackages && indexes_.find(fileId) == indexes_.end()) {
      auto oldest = std::min_element(indexes_.begin(), indexes_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      indexes_.erase(oldest);
    }
    indexes_[fileId] = {file.size, file.modifiedAt, std::move(index), ++useCount_};
  }

  // Used only when the storage has no ranged open.
  bool ReadScene(const StoredObject& object, std::string* archive, std::string* reason) const {
    const std::string& fileId = object.fileId;
    if (store_.read(fileId, archive)) return true;
    *reason = "The scene package " + fileId + " cannot be read from storage.";
    return false;
  }

  // An unknown id gives an empty name in the entries answer.
  std::string SceneName(const std::string& fileId) const {
    StoredObject object;
    return FindObject(fileId, &object) ? object.fileName : "";
  }

  // Fetches the full list on every call and copies the first exact match.
  bool FindObject(const std::string& fileId, StoredObject* found) const {
    for (const StoredObject& object : store_.objects()) {
      if (object.fileId == fileId) {
        *found = object;
        return true;
      }
    }
    return false;
  }

  // The id and the type must both match, so an asset of another type with the same id is not
  // found.
  bool FindPanorama(const std::string& assetId, AssetRecord* found) const {
    for (const AssetRecord& asset : store_.assets()) {
      if (asset.assetId == assetId && asset.type == kPanoramaType) {
        *found = asset;
        return true;
      }
    }
    return false;
  }

  // Scenes come first, then panoramas, each in storage order. The stable sort by storedAt,
  // descending, keeps that order among equal times.
  std::vector<ListItem> Items() const {
    const std::vector<StoredObject> objects = store_.objects();
    std::vector<ListItem> items;
    for (const StoredObject& object : objects) {
      if (object.kind != SlotKind::Scene) continue;
      items.push_back({"scene", object.fileId, object.fileName, object.size, object.storedAt, ""});
    }
    for (const AssetRecord& asset : store_.assets()) {
      if (asset.type != kPanoramaType) continue;
      // Starts at 0 bytes and time 0, so a panorama with no stored files sorts last.
      ListItem item{"panorama", asset.assetId, asset.name, 0, 0, ""};
      for (const StoredObject& object : objects) {
        // Skips objects that are not among the asset's files. The cost is the number of objects
        // times the number of files of each asset.
        if (std::find(asset.fileIds.begin(), asset.fileIds.end(), object.fileId) == asset.fileIds.end()) {
          continue;
        }
        item.bytes += object.size;
        item.storedAt = std::max(item.storedAt, object.storedAt);
        // If several files carry the thumbnail name, the last one in storage order wins.
        if (object.fileName == kThumbnailName) item.thumbnailId = object.fileId;
      }
      items.push_back(item);
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const ListItem& a, const ListItem& b) { return a.storedAt > b.storedAt; });
    return items;
  }

  std::string folder_;
  ViewerStore store_;
  mutable std::mutex indexMutex_;  // guards the two below
  // Keyed by fileId, with at most kIndexedPackages entries.
  mutable std::map<std::string, IndexedPackage> indexes_;
  // The source of lastUse; it grows on every hit and every store.
  mutable uint64_t useCount_ = 0;
};

}  // namespace

// The same three headers are set for every stored type, and no-store keeps uploaded bytes out of
// browser caches.
void StoredObjectHeaders(Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Content-Security-Policy", "sandbox");
  res.set_header("Cache-Control", "no-store");
}

// The string comes from the ORVANE_VIEWER_FOLDER macro, fixed when the service is compiled.
std::string DefaultViewerFolder() { return ORVANE_VIEWER_FOLDER; }

void AddViewerRoutes(httplib::Server& server, const std::string& viewerFolder, ViewerStore store) {
  // The handlers each hold a copy of this pointer, so the Viewer lives as long as any of them.
  auto viewer = std::make_shared<Viewer>(viewerFolder, std::move(store));
  server.Get("/", [viewer](const Request&, Response& res) { viewer->ListPage(res); });
  // Browsers ask for it on every page; an empty answer keeps their consoles free of 404s.
  server.Get("/favicon.ico", [](const Request&, Response& res) { res.status = 204; });
  // Every viewer file goes through Served, which matches the full path against kServedFiles.
  server.Get("/viewer/.*", [viewer](const Request& req, Response& res) { viewer->Served(req, res); });
  // Ids must be lower-case hex. The pattern must match the whole path, so the longer scene
  // addresses do not reach this route.
  server.Get("/view/scene/([0-9a-f]+)",
             [viewer](const Request&, Response& res) { viewer->PageFile(res, "scene.html"); });
  server.Get("/view/scene/([0-9a-f]+)/entries",
             [viewer](const Request& req, Response& res) { viewer->Entries(req.matches[1], res); });
  // (.+) takes the rest of the path, slashes included, as the entry's name.
  server.Get("/view/scene/([0-9a-f]+)/entry/(.+)",
             [viewer](const Request& req, Response& res) { viewer->Entry(req.matches[1], req.matches[2], res); });
  server.Get("/view/asset/([0-9a-f]+)",
             [viewer](const Request&, Response& res) { viewer->PageFile(res, "panorama.html"); });
  server.Get("/view/asset/([0-9a-f]+)/files",
             [viewer](const Request& req, Response& res) { viewer->AssetFiles(req.matches[1], res); });
  // Both ids must be hex; AssetFile then requires the file to be one of the asset's.
  server.Get("/view/asset/([0-9a-f]+)/file/([0-9a-f]+)",
             [viewer](const Request& req, Response& res) { viewer->AssetFile(req.matches[1], req.matches[2], res); });
}
