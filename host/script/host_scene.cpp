// Scene facilities: nodes by path name and their properties, the stereoscopic helper,
// deleting and copying nodes, the active viewport and unit conversion.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/scene/stereo_helper.h"
#include "host/script/ast.h"
#include "host/script/host_objects.h"

namespace script {

namespace {

// fov is stored in radians and shown to scripts in degrees: 0.785398 radians reads as about 45.
constexpr double kDegreesPerRadian = 180.0 / M_PI;

// A preorder walk that pushes each child before the child's own children. For root→A→B and root→C
// the order is A, B, C. The node passed in is never added, so the root does not appear.
void CollectNodes(INode* node, std::vector<INode*>* out) {
  for (INode* child : node->children) {
    out->push_back(child);
    CollectNodes(child, out);
  }
}

// The stereoscopic helper is tested before the switch, so it gets its own name whatever super
// class it reports. A missing object gives "Dummy", and any super class not listed gives
// "Editable_mesh".
std::string ObjectClass(const Object* object) {
  if (object == nullptr) return "Dummy";
  if (dynamic_cast<const StereoscopicHelper*>(object) != nullptr) return "VRayStereoscopic";
  switch (object->SuperClassID()) {
    case CAMERA_CLASS_ID:
      return "Freecamera";
    case LIGHT_CLASS_ID:
      return "Omnilight";
    case HELPER_CLASS_ID:
      return "Point";
    case SHAPE_CLASS_ID:
      return "SplineShape";
    default:
      return "Editable_mesh";
  }
}

// Both return nullptr when the node has no object or an object of another type. Get and Set use
// this result as their test.
CameraObject* CameraOf(INode* node) { return dynamic_cast<CameraObject*>(node->object); }
StereoscopicHelper* HelperOf(INode* node) { return dynamic_cast<StereoscopicHelper*>(node->object); }

}  // namespace

// Walks from the root on every call, so the list follows the current hierarchy. Deleted nodes are
// detached from their parents and so drop out.
std::vector<INode*> SceneNodes(Interface& host) {
  std::vector<INode*> nodes;
  CollectNodes(host.GetRootNode(), &nodes);
  return nodes;
}

// Returns the first match in depth-first order, so when two nodes match, the one met earlier in
// the walk wins.
INode* FindNode(Interface& host, const std::string& pattern) {
  for (INode* node : SceneNodes(host)) {
    if (MatchPattern(Utf8Text(node->name), pattern)) return node;
  }
  return nullptr;
}

// Trailing digits are stripped, then numbers from 1 are tried until no node has that name. With
// Camera001 and Camera002 in the scene, both "Camera" and "Camera001" give "Camera003". An
// all-digit name such as "123" leaves an empty base and gives "001". Past 999, %03d stops padding
// and the number simply grows.
std::wstring UniqueNodeName(Interface& host, const std::wstring& name) {
  std::wstring base = name;
  while (!base.empty() && base.back() >= L'0' && base.back() <= L'9') base.pop_back();
  const std::vector<INode*> nodes = SceneNodes(host);
  for (int number = 1;; ++number) {
    wchar_t digits[16];
    std::swprintf(digits, 16, L"%03d", number);
    const std::wstring candidate = base + digits;
    // The comparison is exact, case included, against the node list captured once above.
    const bool taken = std::any_of(nodes.begin(), nodes.end(), [&](INode* n) { return n->name == candidate; });
    if (!taken) return candidate;
  }
}

// The new node always goes under the root, after its existing children. The object moves into
// host.objects and the node into host.nodes, and the pointer returned stays valid because the host
// keeps both. A null object leaves node->object as INode sets it.
INode* AddNode(Interface& host, std::unique_ptr<Object> object, const std::wstring& name) {
  auto node = std::make_unique<INode>();
  node->name = name;
  node->parent = host.GetRootNode();
  if (object) {
    node->object = object.get();
    host.objects.push_back(std::move(object));
  }
  host.GetRootNode()->children.push_back(node.get());
  host.nodes.push_back(std::move(node));
  return host.nodes.back().get();
}

Value NodeValue(INode* node) {
  // No node gives the engine's default Value, so a lookup that finds nothing returns that value
  // instead of failing.
  if (node == nullptr) return Value();
  return HostValue(std::make_shared<NodeObject>(node));
}

// Values that hold no node return nullptr, so each caller can choose its own message. Deleted
// nodes stay allocated in HostState, so the set lookup is made on a live address.
INode* NodeOf(Engine& engine, const Value& value, int line) {
  if (value.kind != Kind::Host) return nullptr;
  auto* object = dynamic_cast<NodeObject*>(value.As<HostObject>());
  if (object == nullptr) return nullptr;
  if (StateOf(engine).deleted.count(object->node)) Fail(line, "Attempt to access deleted scene object");
  return object->node;
}

// Derived from the object on every call, so the class name follows the node's current object.
std::string NodeObject::ClassName() const { return ObjectClass(node->object); }

std::string NodeObject::Text() const {
  // Row 3 of the transform is the position, the same row that pos reads and writes.
  const Point3 p = node->transform.rows[3];
  return "$" + ClassName() + ":" + Utf8Text(node->name) + " @ " + PrintForm(Point3Value(p));
}

bool NodeObject::Get(Engine& engine, const std::string& property, Value* out) {
  // Every property read fails on a deleted node. fov applies only to camera nodes, and the two
  // helper properties only to helper nodes; on other nodes these names fall through to false.
  if (StateOf(engine).deleted.count(node)) Fail(0, "Attempt to access deleted scene object");
  if (property == "name") {
    *out = String(Utf8Text(node->name));
  } else if (property == "transform") {
    *out = Matrix3Value(node->transform);
  } else if (property == "pos" || property == "position") {
    *out = Point3Value(node->transform.rows[3]);
  } else if (property == "fov" && CameraOf(node)) {
    *out = Value::Float(CameraOf(node)->fov * kDegreesPerRadian);
  } else if (property == "eye_distance" && HelperOf(node)) {
    *out = Value::Float(HelperOf(node)->eyeDistance);
  } else if (property == "focus_method" && HelperOf(node)) {
    *out = Value::Int(HelperOf(node)->focusMethod);
  } else if (property == "ishidden") {
    *out = Value::Bool(node->hidden);
  } else {
    return false;
  }
  return true;
}

bool NodeObject::Set(Engine& engine, const std::string& property, const Value& value) {
  if (StateOf(engine).deleted.count(node)) Fail(0, "Attempt to access deleted scene object");
  if (property == "name") {
    if (value.kind != Kind::String) Fail(0, "a node's name must be a string, got " + PrintForm(value));
    node->name = WideText(TextOf(value), 0);
  } else if (property == "transform") {
    if (value.kind != Kind::Matrix3) Fail(0, "transform must be a Matrix3, got " + PrintForm(value));
    // transform replaces the whole matrix, while pos below replaces only row 3 and keeps rotation
    // and scale.
    node->transform = value.As<MatrixHeap>()->m;
  } else if (property == "pos" || property == "position") {
    if (value.kind != Kind::Point3) Fail(0, "pos must be a Point3, got " + PrintForm(value));
    node->transform.rows[3] = ToPoint3(value);
  } else if (property == "fov" && CameraOf(node)) {
    const double degrees = NumberOf(value, 0, "fov");
    // Both bounds are exclusive: 0, 180 and NaN fail, while 90 is stored as about 1.5708 radians.
    if (!(degrees > 0 && degrees < 180)) Fail(0, "fov must lie between 0 and 180 degrees");
    CameraOf(node)->fov = static_cast<float>(degrees / kDegreesPerRadian);
  } else if (property == "eye_distance" && HelperOf(node)) {
    HelperOf(node)->eyeDistance = static_cast<float>(NumberOf(value, 0, "eye_distance"));
  } else if (property == "focus_method" && HelperOf(node)) {
    // No range check: the number is truncated toward zero, so 1.9 stores 1.
    HelperOf(node)->focusMethod = static_cast<int>(NumberOf(value, 0, "focus_method"));
  } else if (property == "ishidden") {
    node->hidden = BoolOf(value, 0, "isHidden");
  } else {
    return false;
  }
  return true;
}

Value PathName::Eval(Engine& engine) {
  // `$` alone is the selection; the host stand-in selects nothing.
  if (name.empty()) return Value();
  // The path text is used as a FindNode pattern, so wildcards apply and the first depth-first
  // match is returned.
  return NodeValue(FindNode(HostOf(engine, line), name));
}

namespace {

// The children are re-parented first, then the node is unlinked from its parent and dropped from
// the active view. Ownership then moves from host.nodes to HostState, so existing values keep a
// valid pointer, and last the node is marked deleted. The children's transforms are left
// unchanged.
void DeleteNode(Engine& engine, Interface& host, INode* node) {
  HostState& state = StateOf(engine);
  // Children stay in the scene, moved up to the deleted node's parent.
  INode* parent = node->parent != nullptr ? node->parent : host.GetRootNode();
  for (INode* child : node->children) {
    child->parent = parent;
    parent->children.push_back(child);
  }
  node->children.clear();
  auto& siblings = parent->children;
  // Erase-remove drops every occurrence of the node from its parent's list.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
  if (host.activeView.camera == node) {
    host.activeView.camera = nullptr;
    // A view left without its camera falls back to the user perspective view.
    host.activeView.viewType = ViewType::PerspUser;
  }
  // When host.nodes does not own the node, nothing moves, but the node is still marked deleted
  // below.
  for (auto it = host.nodes.begin(); it != host.nodes.end(); ++it) {
    if (it->get() == node) {
      state.deletedNodes.push_back(std::move(*it));
      host.nodes.erase(it);
      break;
    }
  }
  state.deleted.insert(node);
}

// Only cameras and stereoscopic helpers are copied, through their copy constructors. Any other
// object gives nullptr, which CopyNode takes to mean the object is shared.
std::unique_ptr<Object> CloneObject(const Object* object) {
  if (auto* camera = dynamic_cast<const CameraObject*>(object)) return std::make_unique<CameraObject>(*camera);
  if (auto* helper = dynamic_cast<const StereoscopicHelper*>(object))
    return std::make_unique<StereoscopicHelper>(*helper);
  return nullptr;
}

struct ViewName {
  ViewType type;
  const char* name;
};
// One table serves both directions: gettype looks up by type, and settype looks up by name,
// ignoring case.
constexpr ViewName kViewNames[] = {
    {ViewType::Left, "view_left"},        {ViewType::Right, "view_right"},          {ViewType::Top, "view_top"},
    {ViewType::Bottom, "view_bottom"},    {ViewType::Front, "view_front"},          {ViewType::Back, "view_back"},
    {ViewType::IsoUser, "view_iso_user"}, {ViewType::PerspUser, "view_persp_user"}, {ViewType::Camera, "view_camera"},
};

// Length units units.decodeValue knows, in centimetres.
struct Unit {
  const char* suffix;
  const char* system;  // as units.SystemType names it
  double centimetres;
};
// Two suffixes can name one system: in and " are both inches, and ft and ' are both feet.
constexpr Unit kUnits[] = {
    {"mm", "millimeters", 0.1}, {"cm", "centimeters", 1.0}, {"m", "meters", 100.0},
    {"km", "kilometers", 1e5},  {"in", "inches", 2.54},     {"\"", "inches", 2.54},
    {"ft", "feet", 30.48},      {"'", "feet", 30.48},       {"mi", "miles", 160934.4},
};

// The first entry with this system name wins. An unknown name falls back to 2.54, the inch value
// that HostState uses by default.
double SystemUnitCentimetres(const std::string& system) {
  for (const Unit& unit : kUnits) {
    if (system == unit.system) return unit.centimetres;
  }
  return 2.54;
}

}  // namespace

Value CopyNode(Engine& engine, INode* node) {
  Interface& host = HostOf(engine, 0);
  std::unique_ptr<Object> object = CloneObject(node->object);
  // The copy goes under the root, not under the original's parent, and is named with the next free
  // number after the original's base.
  INode* copy = AddNode(host, std::move(object), UniqueNodeName(host, node->name));
  // Objects that are not cloned here are shared, as an instance would share them.
  if (copy->object == nullptr) copy->object = node->object;
  // Only transform, material, wireColor and renderable are copied. The hidden flag and the
  // children are not.
  copy->transform = node->transform;
  copy->material = node->material;
  copy->wireColor = node->wireColor;
  copy->renderable = node->renderable;
  return NodeValue(copy);
}

void AddSceneFacilities(Engine& engine) {
  engine.DefineFunction("VRayStereoscopic", [](Engine& e, CallArgs& args) {
    Interface& host = HostOf(e, args.line);
    // pos is applied first. Every other keyword then goes through NodeObject::Set, so an unknown
    // keyword fails after the node is already in the scene.
    INode* node = AddNode(host, std::make_unique<StereoscopicHelper>(), UniqueNodeName(host, L"VRayStereoscopic"));
    if (const Value* pos = args.Keyword("pos")) {
      if (pos->kind != Kind::Point3) Fail(args.line, "pos: must be a Point3");
      node->transform.rows[3] = ToPoint3(*pos);
    }
    Value value = NodeValue(node);
    for (const auto& [name, given] : args.keywords) {
      if (name != "pos" && !value.As<HostObject>()->Set(e, name, given)) {
        Fail(args.line, "VRayStereoscopic has no property " + name);
      }
    }
    return value;
  });

  // A node by its name as data: no wildcards, nothing evaluated, so any name finds its own node.
  // exact:true compares case and all; otherwise case is ignored, as the host's names are.
  engine.DefineFunction("getNodeByName", [](Engine& e, CallArgs& args) {
    const std::string name = TextArg(args, 0, "getNodeByName");
    const Value* exact = args.Keyword("exact");
    // A missing exact keyword and exact:false both ignore case, and the first depth-first match
    // wins.
    const bool matchCase = exact != nullptr && BoolOf(*exact, args.line, "exact");
    for (INode* node : SceneNodes(HostOf(e, args.line))) {
      const std::string nodeName = Utf8Text(node->name);
      if (matchCase ? nodeName == name : Lower(nodeName) == Lower(name)) return NodeValue(node);
    }
    return Value();
  });

  engine.DefineFunction("delete", [](Engine& e, CallArgs& args) {
    Interface& host = HostOf(e, args.line);
    const Value& target = Arg(args, 0, "delete");
    // An array deletes its elements in order. A non-node element fails at that point, and the
    // elements before it stay deleted. Deleting a node twice fails inside NodeOf.
    std::vector<Value> targets =
        target.kind == Kind::Array ? target.As<ArrayHeap>()->items : std::vector<Value>{target};
    int64_t count = 0;
    for (const Value& item : targets) {
      INode* node = NodeOf(e, item, args.line);
      if (node == nullptr) Fail(args.line, "delete needs a scene node, got " + PrintForm(item));
      DeleteNode(e, host, node);
      ++count;
    }
    // An array returns the count of nodes deleted; a single target returns Ok.
    return target.kind == Kind::Array ? Value::Int(count) : Value::Ok();
  });

  engine.DefineFunction("isDeleted", [](Engine& e, CallArgs& args) {
    const Value& v = Arg(args, 0, "isDeleted");
    // Unlike NodeOf, this does not fail on a deleted node, so it can answer true.
    auto* object = v.kind == Kind::Host ? dynamic_cast<NodeObject*>(v.As<HostObject>()) : nullptr;
    if (object == nullptr) Fail(args.line, "isDeleted needs a scene node");
    return Value::Bool(StateOf(e).deleted.count(object->node) != 0);
  });

  auto viewport = std::make_shared<Namespace>("viewport");
  viewport->methods["gettype"] = [](Engine& e, CallArgs& args) {
    const ViewType type = HostOf(e, args.line).activeView.viewType;
    for (const ViewName& view : kViewNames) {
      if (view.type == type) return NameValue(view.name);
    }
    // A view type missing from kViewNames gives the default Value.
    return Value();
  };
  viewport->methods["settype"] = [](Engine& e, CallArgs& args) {
    const Value& name = Arg(args, 0, "viewport.setType");
    ViewExp& view = HostOf(e, args.line).activeView;
    for (const ViewName& known : kViewNames) {
      if (name.kind == Kind::Name && EqualNoCase(TextOf(name), known.name)) {
        // A camera view needs a camera: without one the viewport keeps its type.
        if (known.type == ViewType::Camera && view.camera == nullptr) return Value::Bool(false);
        view.viewType = known.type;
        return Value::Bool(true);
      }
    }
    // Reached for a non-name argument or a name that matches no entry.
    Fail(args.line, "viewport.setType: unknown view type " + PrintForm(name));
  };
  viewport->methods["getcamera"] = [](Engine& e, CallArgs& args) {
    const ViewExp& view = HostOf(e, args.line).activeView;
    // The camera is reported only while the view type is Camera. A camera kept after a switch to
    // another view type is not returned.
    return view.viewType == ViewType::Camera ? NodeValue(view.camera) : Value();
  };
  viewport->methods["setcamera"] = [](Engine& e, CallArgs& args) {
    INode* node = NodeOf(e, Arg(args, 0, "viewport.setCamera"), args.line);
    if (node == nullptr) Fail(args.line, "viewport.setCamera needs a camera node");
    // A node that is not a camera returns false and leaves the view unchanged.
    if (CameraOf(node) == nullptr) return Value::Bool(false);
    ViewExp& view = HostOf(e, args.line).activeView;
    view.camera = node;
    view.viewType = ViewType::Camera;
    return Value::Bool(true);
  };
  engine.Define("viewport", HostValue(viewport));

  auto units = std::make_shared<Namespace>("units");
  units->methods["decodevalue"] = [](Engine& e, CallArgs& args) {
    const std::string& text = TextArg(args, 0, "units.decodeValue");
    char* end = nullptr;
    // strtod parses the leading number, and the rest, lowered and stripped of trailing spaces, is
    // the suffix. With the system unit in inches, "2ft" gives 2 × 30.48 / 2.54 = 24, and "25.4mm"
    // gives 1. A bare number is returned unchanged, already in system units.
    const double number = std::strtod(text.c_str(), &end);
    std::string suffix = Lower(end);
    while (!suffix.empty() && suffix.back() == ' ') suffix.pop_back();
    if (end == text.c_str() || !std::isfinite(number))
      Fail(args.line, "units.decodeValue: no number in \"" + text + "\"");
    const double systemCm = SystemUnitCentimetres(StateOf(e).systemUnit);
    if (suffix.empty()) return Value::Float(number);
    for (const Unit& unit : kUnits) {
      if (suffix == unit.suffix) return Value::Float(number * unit.centimetres / systemCm);
    }
    Fail(args.line, "units.decodeValue: unknown unit in \"" + text + "\"");
  };
  units->getters["systemtype"] = [](Engine& e) { return NameValue(StateOf(e).systemUnit); };
  units->setters["systemtype"] = [](Engine& e, const Value& v, int line) {
    for (const Unit& unit : kUnits) {
      if (v.kind == Kind::Name && EqualNoCase(TextOf(v), unit.system)) {
        // The table's spelling is stored, so #Meters stores "meters". For inches the first entry
        // with that name is used.
        StateOf(e).systemUnit = unit.system;
        return;
      }
    }
    Fail(line, "units.SystemType: unknown unit " + PrintForm(v));
  };
  engine.Define("units", HostValue(units));
}

}  // namespace script
