// The host scene that a file opens into, described one fact per line, and the check that our own
// readers and Assimp's parse of one file make the same scene of it: shared by the tests of the
// in-process readers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "app/import/assimp_import.h"
#include "base/text.h"
#include "host_fixture.h"
#include "sdk/host.h"
#include "sdk/light.h"
#include "sdk/material.h"
#include "sdk/texmap.h"

namespace reader_agreement {

inline std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

inline void DescribeMaterial(Mtl* material, std::ostringstream& out) {
  if (material == nullptr) {
    out << " material none\n";
    return;
  }
  out << " material " << WideToUtf8(material->GetName()) << " class " << material->ClassID().a << "\n";
  for (int i = 0; i < material->NumSubMtls(); ++i) DescribeMaterial(material->GetSubMtl(i), out);
  if (auto* standard = dynamic_cast<StdMat*>(material)) {
    const Color d = standard->GetDiffuse();
    out << "  diffuse " << Number(d.r) << " " << Number(d.g) << " " << Number(d.b) << " opacity "
        << Number(standard->GetOpacity(0)) << "\n";
    for (int slot : {1, 6}) {
      if (auto* bitmap = dynamic_cast<BitmapTex*>(standard->GetSubTexmap(slot))) {
        const StdUVGen* uv = bitmap->GetTheUVGen();
        out << "  map " << slot << " " << WideToUtf8(bitmap->GetMapName()) << " offset " << Number(uv->uOffset) << " "
            << Number(uv->vOffset) << " tiling " << Number(uv->uTiling) << " " << Number(uv->vTiling) << "\n";
      }
    }
  }
}

// Everything the export reads of the host's scene, one fact per line: nodes, their placements,
// objects, welded meshes face by face, and materials.
inline std::string DescribeHost(const Interface& host) {
  std::ostringstream out;
  for (const auto& node : host.nodes) {
    out << "node " << WideToUtf8(node->GetName()) << " under "
        << (node->parent != nullptr ? WideToUtf8(node->parent->GetName()) : "-") << "\n";
    for (int row = 0; row < 4; ++row) {
      const Point3 r = node->transform.GetRow(row);
      out << " row " << Number(r.x) << " " << Number(r.y) << " " << Number(r.z) << "\n";
    }
    Object* object = node->GetObjectRef();
    if (object == nullptr) continue;
    out << " object " << WideToUtf8(object->GetObjectName()) << " super " << object->SuperClassID() << "\n";
    if (auto* camera = dynamic_cast<CameraObject*>(object)) {
      out << " camera fov " << Number(camera->fov) << " target " << Number(camera->targetDistance) << "\n";
    }
    if (auto* light = dynamic_cast<LightObject*>(object)) {
      const LightState& s = light->state;
      out << " light " << s.type << " color " << Number(s.color.r) << " " << Number(s.color.g) << " "
          << Number(s.color.b) << " intens " << Number(s.intens) << " cone " << Number(s.hotsize) << " "
          << Number(s.fallsize) << " decay " << static_cast<int>(s.decay) << " " << Number(s.decayStart) << "\n";
    }
    if (auto* tri = dynamic_cast<TriObject*>(object)) {
      const Mesh& mesh = tri->mesh;
      out << " verts " << mesh.getNumVerts() << " faces " << mesh.getNumFaces() << " tverts " << mesh.getNumTVerts()
          << " normals " << mesh.normalSpec.has_value() << "\n";
      for (const Point3& p : mesh.verts) out << "  v " << Number(p.x) << " " << Number(p.y) << " " << Number(p.z) << "\n";
      // A triangle's corners from its lowest vertex: where a polygon's cut starts its triangles
      // changes nothing that is drawn.
      for (const Face& face : mesh.faces) {
        const int first = face.v[0] <= std::min(face.v[1], face.v[2]) ? 0 : face.v[1] <= face.v[2] ? 1 : 2;
        out << "  f " << face.v[first] << " " << face.v[(first + 1) % 3] << " " << face.v[(first + 2) % 3] << " id "
            << face.getMatID() << " sm " << face.smGroup << "\n";
      }
    }
    DescribeMaterial(node->GetMtl(), out);
  }
  return out.str();
}

struct Opened {
  bool ok = false;
  std::string error;
  std::string scene;
};

inline Opened Open(const std::string& path, bool ownReaders) {
  HostFixture fixture;
  ImportOptions options;
  options.isolated = false;
  options.ownReaders = ownReaders;
  Opened opened;
  opened.ok = ImportAssimpFile(path, fixture.host, &opened.error, options);
  if (opened.ok) opened.scene = DescribeHost(fixture.host);
  return opened;
}

// The first line where the two descriptions part, for a readable failure.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream left(a), right(b);
  std::string l, r;
  for (int line = 1;; ++line) {
    const bool hasLeft = static_cast<bool>(std::getline(left, l));
    const bool hasRight = static_cast<bool>(std::getline(right, r));
    if (!hasLeft && !hasRight) return "";
    if (!hasLeft || !hasRight || l != r) {
      return "line " + std::to_string(line) + ": Assimp \"" + (hasLeft ? l : "<end>") + "\", ours \"" +
             (hasRight ? r : "<end>") + "\"";
    }
  }
}

// The host scenes of both readers: both open the file or neither does, and the scenes agree.
// Returns the description of ours (empty where it was refused), for the cases that look further.
inline std::string ExpectSameScene(const std::string& path) {
  SCOPED_TRACE(path);
  testing::internal::CaptureStderr();
  const Opened assimp = Open(path, false);
  const Opened ours = Open(path, true);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ours.ok, assimp.ok) << "Assimp: " << assimp.error << "; ours: " << ours.error;
  if (assimp.ok && ours.ok) {
    EXPECT_EQ(FirstDifference(assimp.scene, ours.scene), "");
  }
  return ours.scene;
}

}  // namespace reader_agreement
