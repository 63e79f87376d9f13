/*
 * Builds the text of panorama.json with jsoncpp. It maps a key for each cube face of both eyes,
 * and one for the thumbnail, to its PNG name, then adds the camera record, the running version and
 * the scene file's name. The result goes through the styled and HTML-inert writers. ViewpointOf
 * supplies the camera position from a viewport's transformation.
 */
#include "core/panorama/panorama_document.h"

#include <json/value.h>

#include "base/text.h"
#include "package/json_text.h"

namespace {

struct FaceKey {
  const char* key;
  const char* file;
};

constexpr FaceKey kFaceKeys[] = {
    {"left-posx", "panorama_left_posx.png"},   {"left-negx", "panorama_left_negx.png"},
    {"left-posy", "panorama_left_posy.png"},   {"left-negy", "panorama_left_negy.png"},
    {"left-posz", "panorama_left_posz.png"},   {"left-negz", "panorama_left_negz.png"},
    {"right-posx", "panorama_right_posx.png"}, {"right-negx", "panorama_right_negx.png"},
    {"right-posy", "panorama_right_posy.png"}, {"right-negy", "panorama_right_negy.png"},
    {"right-posz", "panorama_right_posz.png"}, {"right-negz", "panorama_right_negz.png"},
    {"thumbnail", "panorama_thumbnail.png"},
};

}  // namespace

std::string PanoramaDocumentText(const std::wstring& cameraName, const Point3& position, const std::string& version,
                                 const std::wstring& sceneFileName) {
  Json::Value document;
  // These file names are the ones the exporter uploads from kPanoramaFiles; changing one here
  // alone would make the document name a file that is not sent.
  for (const FaceKey& face : kFaceKeys) document[face.key] = face.file;
  Json::Value camera;
  camera["name"] = WideToUtf8(cameraName);
  // Single-precision coordinates, written as the doubles they widen to.
  camera["position"] = Json::Value(Json::arrayValue);
  camera["position"].append(static_cast<double>(position.x));
  camera["position"].append(static_cast<double>(position.y));
  camera["position"].append(static_cast<double>(position.z));
  camera["type"] = "rotation";
  document["camera"] = camera;
  document["version"] = version;
  document["sourcefile"] = WideToUtf8(sceneFileName);
  // The protocol stores the document as "text/html", public: a name must not become markup there.
  return HtmlInertJsonText(StyledJsonText(document));
}

// For example, a world-to-view that moves points by (-5, 0, 0) without rotation inverts to a move
// by (5, 0, 0), so the viewpoint is (5, 0, 0).
Point3 ViewpointOf(const Matrix3& worldToView) { return Inverse(worldToView).rows[3]; }
