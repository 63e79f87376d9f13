// The host scene as the renderer's records: the render meshes of the nodes that render, their
// materials and textures, the lights and the environment, all read at the current time through
// the same host calls as the scene export, so a render shows what an export would publish.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "base/text.h"
#include "host/render/path_parts.h"
#include "host/render/render_parts.h"
#include "sdk/bitmap.h"
#include "sdk/host.h"
#include "sdk/log.h"
#include "sdk/material.h"

namespace {

// The exporter's colour for a material ID without a sub-material (red), so a render shows the
// same gap that the published scene will.
constexpr Color kMissingSubMaterial{1, 0, 0};

// The view a render mesh is asked for: the render's camera.
class RenderMeshView : public View {
 public:
  explicit RenderMeshView(const RenderView& view) {
    worldToView = Inverse(view.viewToWorld);
    affineTM = worldToView;
    projType = 0;  // perspective
    fov = view.fov;
    screenW = 640;
    screenH = 480;
  }
  Point2 ViewToScreen(Point3 p) override {
    if (p.z == 0.0f) return {0, 0};
    const float scale = screenW / 2 / std::tan(fov / 2);
    return {screenW / 2 + p.x / -p.z * scale, screenH / 2 - p.y / -p.z * scale};
  }
};

bool Finite(Point3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

Point3 Scaled(Point3 p, float s) { return {p.x * s, p.y * s, p.z * s}; }

float Length(Point3 p) { return std::sqrt(DotProd(p, p)); }

bool IsBlackColor(Color c) { return !(c.r > 0 || c.g > 0 || c.b > 0); }

// The corner normals of a render mesh as the exporter chooses them: the specified normals where
// the mesh has some, else the render normal of the corner's smoothing groups, else the face's.
Point3 CornerNormal(Mesh& mesh, int face, int corner) {
  MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
  if (spec != nullptr && spec->GetNumFaces() > 0) {
    if (spec->GetNumNormals() == 0) return Point3{};
    int index = spec->GetNormalIndex(face, corner);
    if (index < 0 || index >= spec->GetNumNormals()) index = 0;
    return spec->Normal(index);
  }
  const Face& f = mesh.faces[face];
  RVertex& rv = mesh.getRVert(static_cast<int>(f.v[corner]));
  const uint32_t count = rv.rFlags & NORCT_MASK;
  if (rv.rFlags & SPECIFIED_NORMAL) return rv.rn.getNormal();
  if (count == 0 || f.smGroup == 0) return mesh.getFaceNormal(face);
  if (count == 1) return rv.rn.getNormal();
  Point3 normal;
  const size_t listed = std::min<size_t>(count, rv.ern.size());
  for (size_t i = 0; i < listed; ++i) {
    if (rv.ern[i].getSmGroup() & f.smGroup) normal = rv.ern[i].getNormal();
  }
  return normal;
}

// Normals follow the inverse transpose of the transformation; its cofactors give the same
// direction without dividing by the determinant (a mirrored node flips them, which two-sided
// shading does not mind). Made once a mesh.
struct NormalTransform {
  Point3 rows[3];
  explicit NormalTransform(const Matrix3& tm) {
    const Point3 a = tm.rows[0], b = tm.rows[1], c = tm.rows[2];
    rows[0] = CrossProd(b, c);
    rows[1] = CrossProd(c, a);
    rows[2] = CrossProd(a, b);
  }
  // A normal that is not finite (specified so, or scaled past float) counts as none: the
  // shading then takes the face's.
  Point3 Apply(Point3 n) const {
    const Point3 world = Normalize(Scaled(rows[0], n.x) + Scaled(rows[1], n.y) + Scaled(rows[2], n.z));
    return Finite(world) ? world : Point3{};
  }
};

// Why a mesh cannot be rendered, or empty when it can.
std::string MeshFault(const Mesh& mesh) {
  const size_t vertices = mesh.verts.size();
  for (size_t i = 0; i < vertices; ++i) {
    if (!Finite(mesh.verts[i])) return "vertex " + std::to_string(i) + " is not finite";
  }
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    for (uint32_t v : mesh.faces[f].v) {
      if (v >= vertices) {
        return "face " + std::to_string(f) + " uses vertex " + std::to_string(v) + " of " + std::to_string(vertices);
      }
    }
  }
  if (!mesh.tVerts.empty() && mesh.tvFace.size() == mesh.faces.size()) {
    for (size_t i = 0; i < mesh.tVerts.size(); ++i) {
      if (!Finite(mesh.tVerts[i])) return "texture vertex " + std::to_string(i) + " is not finite";
    }
    for (size_t f = 0; f < mesh.tvFace.size(); ++f) {
      for (uint32_t t : mesh.tvFace[f].t) {
        if (t >= mesh.tVerts.size()) {
          return "face " + std::to_string(f) + " uses texture vertex " + std::to_string(t) + " of " +
                 std::to_string(mesh.tVerts.size());
        }
      }
    }
  }
  return {};
}

class Gatherer {
 public:
  Gatherer(Interface& host, const RenderView& view, float gamma)
      : host_(host), view_(view), gamma_(gamma), now_(host.GetTime()) {}

  SceneData Run() {
    Walk(host_.GetRootNode());
    Interval valid = FOREVER;
    data_.environment = Linear(host_.GetBackGround(now_, valid), gamma_);
    const Color ambient = Linear(host_.GetAmbient(now_, valid), gamma_);
    data_.ambient = {data_.environment.r + ambient.r, data_.environment.g + ambient.g, data_.environment.b + ambient.b};
    data_.ambientOnly = ambient;
    AddEnvironmentMap(ambient);
    for (int i = 0; i < 256; ++i) data_.toLinear[i] = Linear(i / 255.0f, gamma_);
    if (!sawLight_) data_.lights = DefaultLights(view_);
    return std::move(data_);
  }

 private:
  // The map lights the scene in place of the background colour. Direct light alone has no use for
  // its directions: there it is the map's mean colour, as background and ambient light.
  void AddEnvironmentMap(Color ambient) {
    const std::wstring& file = host_.GetEnvironmentMapFile();
    if (file.empty()) return;
    std::string fault;
    data_.environmentMap = LoadEnvironmentMap(file, &fault);
    if (data_.environmentMap == nullptr) {
      data_.listener.push_back("Render: environment map \"" + WideToUtf8(file) + "\" not used (" + fault +
                               "): the background colour lights the scene");
      return;
    }
    data_.environment = data_.environmentMap->mean;
    data_.ambient = {data_.environment.r + ambient.r, data_.environment.g + ambient.g, data_.environment.b + ambient.b};
  }

  void Walk(INode* node) {
    for (int i = 0; i < node->NumberOfChildren(); ++i) Walk(node->GetChildNode(i));
    if (node->IsRootNode()) return;
    Object* object = node->EvalWorldState(now_).obj;
    if (object == nullptr) return;
    if (object->SuperClassID() == LIGHT_CLASS_ID) {
      AddLight(node, object);
    } else if (object->SuperClassID() == GEOMOBJECT_CLASS_ID && !node->IsNodeHidden(1) && object->IsRenderable() &&
               node->Renderable()) {
      AddGeometry(node, object);
    }
  }

  // Hidden lights still light the scene, as the host's do; a light that is off does not, but
  // its presence still turns the default lighting off. A light this renderer cannot draw leaves
  // the default lighting on, and says so in the listener and the host's log.
  void AddLight(INode* node, Object* object) {
    const auto* light = dynamic_cast<const LightObject*>(object);
    if (light == nullptr) {
      CannotDraw(node, "its kind of light is not one this renderer draws");
      return;
    }
    LightState state;
    Interval valid = FOREVER;
    light->EvalLightState(now_, valid, &state);
    if (state.type != OMNI_LGT && state.type != SPOT_LGT && state.type != DIRECT_LGT && state.type != AREA_LGT) {
      CannotDraw(node, "its kind of light is not one this renderer draws");
      return;
    }
    const Matrix3 tm = node->GetObjTMAfterWSM(now_);
    SceneLight lit;
    lit.type = state.type;
    lit.position = tm.GetRow(3);
    lit.direction = Normalize(-tm.GetRow(2));
    const Color c = Linear(state.color, gamma_);
    lit.color = {c.r * state.intens, c.g * state.intens, c.b * state.intens};
    const float kRadiansPerDegree = 3.14159265f / 180;
    const float fall = std::clamp(state.fallsize, 0.0f, 179.0f);
    const float hot = std::clamp(state.hotsize, 0.0f, fall);
    lit.cosFall = std::cos(fall / 2 * kRadiansPerDegree);
    lit.cosHot = std::cos(hot / 2 * kRadiansPerDegree);
    lit.shadow = state.shadow;
    lit.decay = state.decay;
    lit.decayStart = std::max(state.decayStart, 0.0f);
    const float radius = std::isfinite(state.radius) ? std::max(0.0f, state.radius) : 0.0f;
    // A directional light's radius is an angle: the sun's is about a quarter of a degree.
    lit.radius = lit.type == DIRECT_LGT ? std::min(radius, 45.0f) * kRadiansPerDegree : radius;
    if (!Finite(lit.position) || !Finite(lit.direction) || (lit.type != OMNI_LGT && lit.direction == Point3{})) {
      CannotDraw(node, "its transformation is not usable");
      return;
    }
    if (lit.type == AREA_LGT && state.shape == AreaShape::Sphere) {
      lit.shape = AreaShape::Sphere;
      // The node's scale scales the ball, by its largest axis.
      const float scale = std::max({Length(tm.GetRow(0)), Length(tm.GetRow(1)), Length(tm.GetRow(2))});
      lit.radius = state.width / 2 * scale;
      if (!(lit.radius > 0) || !std::isfinite(lit.radius)) {
        CannotDraw(node, "its area is empty");
        return;
      }
    } else if (lit.type == AREA_LGT) {
      const float width = state.width / 2;
      const float length = state.shape == AreaShape::Disc ? width : state.length / 2;
      lit.shape = state.shape;
      // The node's scale scales the outline, as it would a mesh.
      lit.halfWidth = Scaled(tm.GetRow(0), width);
      lit.halfLength = Scaled(tm.GetRow(1), length);
      if (!(width > 0 && length > 0) || !Finite(lit.halfWidth) || !Finite(lit.halfLength)) {
        CannotDraw(node, "its area is empty");
        return;
      }
    }
    sawLight_ = true;
    if (state.on) data_.lights.push_back(lit);
  }

  void CannotDraw(INode* node, const std::string& why) {
    const std::string line = "Render: light \"" + WideToUtf8(node->GetName()) + "\" skipped: " + why;
    data_.listener.push_back(line);
    host_.Log()->LogEntry(SYSLOG_WARN, Utf8ToWide(line));
  }

  void AddGeometry(INode* node, Object* object) {
    auto* geometry = dynamic_cast<GeomObject*>(object);
    if (geometry == nullptr) return;
    RenderMeshView view(view_);
    const int count = geometry->NumberOfRenderMeshes();
    for (int i = 0; i < std::max(count, 1); ++i) {
      bool needDelete = false;
      Mesh* mesh = nullptr;
      if (count < 2) {
        mesh = geometry->GetRenderMesh(now_, node, view, needDelete);
      } else {
        // Asked before the mesh, as the host's protocol has it. Like the export, every render
        // mesh is placed by the node's transformation alone.
        Matrix3 meshTM;
        Interval meshValid = FOREVER;
        geometry->GetMultipleRenderMeshTM(now_, node, view, i, meshTM, meshValid);
        mesh = geometry->GetMultipleRenderMesh(now_, node, view, needDelete, i);
      }
      if (mesh == nullptr) continue;
      std::unique_ptr<Mesh> owned(needDelete ? mesh : nullptr);
      AddMesh(node, *mesh);
    }
  }

  void AddMesh(INode* node, Mesh& mesh) {
    if (mesh.faces.empty()) return;
    const std::string fault = MeshFault(mesh);
    if (!fault.empty()) {
      data_.listener.push_back("Render: mesh of \"" + WideToUtf8(node->GetName()) + "\" skipped: " + fault);
      return;
    }
    const Matrix3 tm = node->GetObjTMAfterWSM(now_);
    TriangleMesh out;
    out.vertices.reserve(mesh.verts.size());
    for (Point3 v : mesh.verts) {
      const Point3 world = TransformPoint(tm, v);
      if (!Finite(world)) {
        data_.listener.push_back("Render: mesh of \"" + WideToUtf8(node->GetName()) +
                                 "\" skipped: its transformation gives vertices that are not finite");
        return;
      }
      out.vertices.push_back(world);
    }
    mesh.buildRenderNormals();
    const bool textured = !mesh.tVerts.empty() && mesh.tvFace.size() == mesh.faces.size();
    const size_t faces = mesh.faces.size();
    out.indices.reserve(faces * 3);
    out.normals.reserve(faces * 3);
    if (textured) out.uvs.reserve(faces * 3);
    out.materials.reserve(faces);
    const NodeMaterials materials = MaterialsOf(node);
    const NormalTransform normalTransform(tm);
    for (size_t f = 0; f < faces; ++f) {
      const Face& face = mesh.faces[f];
      for (int c = 0; c < 3; ++c) {
        out.indices.push_back(face.v[c]);
        out.normals.push_back(normalTransform.Apply(CornerNormal(mesh, static_cast<int>(f), c)));
        if (textured) {
          const UVVert uv = mesh.tVerts[mesh.tvFace[f].t[c]];
          out.uvs.push_back({uv.x, uv.y});
        }
      }
      const uint32_t material = materials.ForId(face.getMatID());
      out.materials.push_back(material);
      const SurfaceMaterial& m = data_.materials[material];
      out.seeThrough = out.seeThrough || m.opacity < 1 || m.maskMap >= 0 || m.cutout < 1 || !IsBlackColor(m.refraction);
    }
    data_.meshes.push_back(std::move(out));
  }

  // The material of each of a node's faces: one for all, or one per material ID.
  struct NodeMaterials {
    uint32_t single = 0;
    bool multi = false;
    std::map<int, uint32_t> bySlot;
    uint32_t missing = 0;
    uint32_t ForId(MtlID id) const {
      if (!multi) return single;
      auto slot = bySlot.find(id);
      return slot != bySlot.end() ? slot->second : missing;
    }
  };

  NodeMaterials MaterialsOf(INode* node) {
    Mtl* material = node->GetMtl();
    const float visibility = std::clamp(node->GetVisibility(now_), 0.0f, 1.0f);
    NodeMaterials result;
    if (material == nullptr) {
      result.single = materials_.ForColor(WireColor(node->GetWireColor()), visibility);
      return result;
    }
    if (material->ClassID() != MULTI_SUBOBJECT_CLASS_ID) {
      result.single = materials_.ForMaterial(material, visibility);
      return result;
    }
    // Exactly the slot of the face's material ID, as the export splits meshes; an ID without a
    // sub-material shows the export's error colour.
    result.multi = true;
    for (int slot = 0; slot < material->NumSubMtls(); ++slot) {
      if (Mtl* sub = material->GetSubMtl(slot)) result.bySlot[slot] = materials_.ForMaterial(sub, visibility);
    }
    result.missing = materials_.ForColor(kMissingSubMaterial, visibility);
    return result;
  }

  static Color WireColor(unsigned long wire) {
    return {(wire & 0xFF) / 255.0f, ((wire >> 8) & 0xFF) / 255.0f, ((wire >> 16) & 0xFF) / 255.0f};
  }

  Interface& host_;
  RenderView view_;
  float gamma_;
  TimeValue now_;
  SceneData data_;
  bool sawLight_ = false;
  MaterialTable materials_{data_, now_, gamma_};
};

}  // namespace

SceneData GatherScene(Interface& host, const RenderView& view, float inputGamma) {
  return Gatherer(host, view, inputGamma).Run();
}

std::vector<SceneLight> DefaultLights(const RenderView& view) {
  const Point3 right = Normalize(view.viewToWorld.GetRow(0));
  const Point3 up = Normalize(view.viewToWorld.GetRow(1));
  const Point3 back = Normalize(view.viewToWorld.GetRow(2));  // the view looks along -Z
  SceneLight key;
  key.type = DIRECT_LGT;
  // Travelling away from the viewer's upper left, behind the viewer.
  key.direction = Normalize(Scaled(right, 0.5f) + Scaled(up, -0.6f) + Scaled(back, -1.0f));
  key.color = {1, 1, 1};
  key.shadow = false;
  SceneLight fill = key;
  fill.direction = Normalize(Scaled(right, -0.6f) + Scaled(up, 0.3f) + Scaled(back, 0.4f));
  fill.color = {0.3f, 0.3f, 0.3f};
  return {key, fill};
}
