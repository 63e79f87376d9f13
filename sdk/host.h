// Stand-in for the host application's scene interface: the subset the exporter asks of it.
// Scenes are built in code (host/scene/scene_builder.h) or by the headless host's importers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/geom.h"
#include "sdk/log.h"
#include "sdk/material.h"
#include "sdk/mesh.h"
#include "sdk/render_settings.h"
#include "sdk/view.h"
#include "sdk/window.h"

class IActionManager;
class IMenuManager;
namespace script {
class Engine;
}

using TimeValue = int;
using SClass_ID = unsigned long;

// Super class identifiers that evaluated objects report.
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x10;
constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
constexpr SClass_ID LIGHT_CLASS_ID = 0x30;
constexpr SClass_ID SHAPE_CLASS_ID = 0x40;
constexpr SClass_ID HELPER_CLASS_ID = 0x50;

// A span of animation time; cameras narrow it to where their state holds.
struct Interval {
  TimeValue start, end;
};
constexpr Interval FOREVER{-2147483647 - 1, 2147483647};

class INode;

// An object as a node references it and as it evaluates.
class Object {
 public:
  Object(SClass_ID superClass, std::wstring objectName) : superClassId(superClass), name(std::move(objectName)) {}
  virtual ~Object() = default;

  SClass_ID SuperClassID() const { return superClassId; }
  bool IsRenderable() const { return renderable; }
  const std::wstring& GetObjectName() const { return name; }

  SClass_ID superClassId;
  std::wstring name;
  bool renderable = true;
};

// Geometry (and shapes, which the host derives from it): objects that render as triangle meshes.
class GeomObject : public Object {
 public:
  explicit GeomObject(std::wstring objectName, SClass_ID superClass = GEOMOBJECT_CLASS_ID)
      : Object(superClass, std::move(objectName)) {}

  // 0 or 1: one render mesh, from GetRenderMesh; 2 or more: that many, by number.
  virtual int NumberOfRenderMeshes() { return 0; }
  // The mesh to render at time t for the node seen through view, or nullptr. needDelete tells
  // the caller that the mesh is its own, to delete after use; else the object keeps it.
  virtual Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, bool& needDelete);
  // Render mesh meshNumber (0 .. NumberOfRenderMeshes() - 1); ownership as GetRenderMesh.
  virtual Mesh* GetMultipleRenderMesh(TimeValue t, INode* node, View& view, bool& needDelete, int meshNumber);
  // Where render mesh meshNumber lies relative to the node's object transformation.
  virtual void GetMultipleRenderMeshTM(TimeValue t, INode* node, View& view, int meshNumber, Matrix3& meshTM,
                                       Interval& meshTMValid);
};

// A geometry object that evaluates to one triangle mesh, which it lends to render requests.
class TriObject : public GeomObject {
 public:
  TriObject(std::wstring objectName, Mesh triMesh) : GeomObject(std::move(objectName)), mesh(std::move(triMesh)) {}

  Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, bool& needDelete) override;

  Mesh mesh;
};

// An object that renders as several meshes (a scatter, a particle system). Every request makes
// a new mesh that the caller deletes; the single render mesh joins all of them.
class MultiMeshObject : public GeomObject {
 public:
  explicit MultiMeshObject(std::wstring objectName) : GeomObject(std::move(objectName)) {}

  int NumberOfRenderMeshes() override { return static_cast<int>(meshes.size()); }
  Mesh* GetRenderMesh(TimeValue t, INode* node, View& view, bool& needDelete) override;
  Mesh* GetMultipleRenderMesh(TimeValue t, INode* node, View& view, bool& needDelete, int meshNumber) override;
  void GetMultipleRenderMeshTM(TimeValue t, INode* node, View& view, int meshNumber, Matrix3& meshTM,
                               Interval& meshTMValid) override;

  std::vector<Mesh> meshes;
  std::vector<Matrix3> meshTransforms;  // one per mesh; identity where missing
};

// The camera state record: callers set structSize to 40 and the rest to 0 before asking.
struct CameraState {
  int structSize;
  int isOrtho;
  float fov;             // radians
  float targetDistance;  // host units
  float reserved[6];
};
static_assert(sizeof(CameraState) == 40, "the camera state record is 40 bytes");

class CameraObject : public Object {
 public:
  CameraObject(std::wstring objectName, float fovRadians, float targetDist)
      : Object(CAMERA_CLASS_ID, std::move(objectName)), fov(fovRadians), targetDistance(targetDist) {}

  // Fills fov and target distance, narrows valid to FOREVER's intersection; returns 1 (REF_SUCCEED).
  int EvalCameraState(TimeValue t, Interval& valid, CameraState* state) const;

  float fov;
  float targetDistance;
};

struct ObjectState {
  Object* obj = nullptr;
};

class INode {
 public:
  int NumberOfChildren() const { return static_cast<int>(children.size()); }
  INode* GetChildNode(int i) const { return children[i]; }
  bool IsRootNode() const { return parent == nullptr; }
  // Flag 1 asks whether the node itself is hidden.
  bool IsNodeHidden(int flags = 1) const { return (flags & 1) ? hidden : false; }
  bool Renderable() const { return renderable; }
  const std::wstring& GetName() const { return name; }
  unsigned long GetWireColor() const { return wireColor; }
  float GetVisibility(TimeValue t) const;
  // The transformation that takes the node's evaluated geometry to world coordinates.
  Matrix3 GetObjTMAfterWSM(TimeValue t) const;
  Object* GetObjectRef() const { return object; }
  // The object at the end of the node's pipeline at time t; evalHidden asks it of hidden nodes too.
  ObjectState EvalWorldState(TimeValue t, bool evalHidden = true) const;
  Mtl* GetMtl() const { return material; }

  INode* parent = nullptr;
  std::vector<INode*> children;
  std::wstring name;
  unsigned long wireColor = 0;  // red in bits 0-7, green 8-15, blue 16-23
  float visibility = 1;
  Matrix3 transform;
  // An animated transformation: from each key's time on, the node has that transformation.
  // Before the first key it has transform.
  std::map<TimeValue, Matrix3> transformFrom;
  Object* object = nullptr;
  // Where the pipeline's result changes over time (an animated modifier, say): from each key's
  // time on, the node evaluates to that object. Before the first key it evaluates to object.
  std::map<TimeValue, Object*> evaluatedFrom;
  Mtl* material = nullptr;
  bool hidden = false;
  bool renderable = true;
};

// What a viewport shows: one of the fixed views, the user's own perspective, or a camera.
enum class ViewType { Left, Right, Top, Bottom, Front, Back, IsoUser, PerspUser, Camera };

// The active viewport as the exporter reads it.
class ViewExp {
 public:
  // World-to-view transformation.
  Matrix3 GetAffineTM() const { return affineTM; }
  float GetFOV() const { return fov; }
  float GetFocalDist() const { return focalDistance; }

  Matrix3 affineTM;
  float fov = 0.785398185f;  // 45 degrees
  float focalDistance = 100;
  ViewType viewType = ViewType::PerspUser;
  // The camera node the viewport looks through when viewType is Camera; nullptr: its own view.
  INode* camera = nullptr;
};

// The running host. Owns the scene it shows.
class Interface {
 public:
  Interface();
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  INode* GetRootNode() { return root; }
  TimeValue GetTime() const { return currentTime; }
  const std::wstring& GetCurFileName() const { return currentFileName; }
  // The full path of the current scene file; empty when the scene has never been saved.
  const std::wstring& GetCurFilePath() const { return currentFilePath; }
  // Lets the user interface repaint during a long operation on its own thread.
  void RefreshUI() { ++refreshCount; }
  ViewExp& GetActiveViewExp() { return activeView; }
  // The host's log, which lives as long as the interface.
  LogSys* Log() { return &log; }
  // The environment's background colour: what renderers show where no geometry is, and here also
  // the constant ambient light. Not animated in the stand-in.
  Color GetBackGround(TimeValue t, Interval& valid) const {
    (void)t;
    valid = FOREVER;
    return backgroundColor;
  }
  void SetBackGround(TimeValue t, Color color) {
    (void)t;
    backgroundColor = color;
  }
  // The environment's ambient light, added to the background's where renderers light surfaces:
  // what imported files' ambient lights become. Not animated in the stand-in.
  Color GetAmbient(TimeValue t, Interval& valid) const {
    (void)t;
    valid = FOREVER;
    return ambientColor;
  }
  void SetAmbient(TimeValue t, Color color) {
    (void)t;
    ambientColor = color;
  }

  // The environment map: an equirectangular bitmap file (best a Radiance HDR or OpenEXR file of
  // linear light) that renderers show where no geometry is and that lights the scene in place of
  // the background colour; its top is the scene's up (+Z), its centre looks along +Y. Empty for
  // none. Not animated in the stand-in.
  const std::wstring& GetEnvironmentMapFile() const { return environmentMapFile; }
  void SetEnvironmentMapFile(const std::wstring& path) { environmentMapFile = path; }

  // The main window owns the plug-ins' dialogs; its class small icon is theirs too.
  HWND GetMAXHWnd() { return &mainWindow; }
  // Dialogs registered with the host get its keyboard handling while they are open.
  void RegisterDlgWnd(HWND dialog);
  int UnRegisterDlgWnd(HWND dialog);
  bool IsDlgWndRegistered(HWND dialog) const;
  // The host's keyboard shortcuts are off while a plug-in's text field has the focus.
  void DisableAccelerators() { acceleratorsEnabled = false; }
  void EnableAccelerators() { acceleratorsEnabled = true; }
  bool AcceleratorsEnabled() const { return acceleratorsEnabled; }
  // The register of plug-ins' actions and shortcuts (sdk/actions.h), and that of menus with the
  // main menu bar (sdk/menus.h); both live as long as the interface.
  IActionManager* GetActionManager();
  IMenuManager* GetMenuManager();

  TimeValue currentTime = 0;
  std::wstring currentFileName;
  std::wstring currentFilePath;
  // Where the host looks for a bitmap whose file is not where the scene says (in this order).
  std::vector<std::wstring> mapFolders;
  int refreshCount = 0;
  ViewExp activeView;
  LogSys log;
  Color backgroundColor;  // black, as a new scene's environment
  Color ambientColor;     // black
  std::wstring environmentMapFile;

  // Scene storage: elements live as long as the interface.
  std::vector<std::unique_ptr<INode>> nodes;
  std::vector<std::unique_ptr<Object>> objects;
  std::vector<std::unique_ptr<Mtl>> materials;
  std::vector<std::unique_ptr<Texmap>> texmaps;

  // --- rendering and scripting (sdk/render_settings.h, host/script/, sdk/maxscript.h) ---
  RenderSettings renderSettings;
  // What `max quick render` runs: the renderer plugs itself in here. True when it rendered.
  // Unset: a quick render renders nothing and the script goes on.
  std::function<bool(Interface&)> quickRender;
  // Told how far a quick render got (0 to 1) while it runs, from one thread at a time: the
  // panorama dialog moves its progress bar with it. Unset: only the listener hears of it.
  std::function<void(float share)> renderProgress;
  // The script listener: every line a script prints or an error it reports, without the line
  // end. Unset: the lines are only kept in the engine's log.
  std::function<void(const std::wstring& line)> scriptListener;
  // Made on first use: globals a script defines live as long as the host.
  std::shared_ptr<script::Engine> scriptEngine;

 private:
  INode* root;
  Window mainWindow;
  std::vector<HWND> registeredDialogs;
  bool acceleratorsEnabled = true;
  std::shared_ptr<IActionManager> actionManager;
  std::shared_ptr<IMenuManager> menuManager;
};

// The host interface of this process, or nullptr when no host runs.
Interface* GetCOREInterface();
// The headless host (and tests) install the interface that GetCOREInterface returns.
void SetCOREInterface(Interface* host);
