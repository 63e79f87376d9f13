// Shared by the host's facilities (host_*.cpp): the state they keep per engine, namespaces
// such as `renderers` and `pngio`, and scene nodes as script values.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/script/engine.h"
#include "sdk/host.h"

namespace script {

struct HostState {
  // Deleted nodes stay allocated until the engine goes: script values may still name them,
  // and using one is an error rather than a dangling pointer.
  std::vector<std::unique_ptr<INode>> deletedNodes;
  std::unordered_set<const INode*> deleted;
  // The scene's system unit, which units.decodeValue converts into: the host's default, inches.
  std::string systemUnit = "inches";
};

HostState& StateOf(Engine& engine);
// The host the engine runs in; an error when the engine runs without one.
Interface& HostOf(Engine& engine, int line);

// A namespace of the host: methods and properties by lower-case name.
struct Namespace : HostObject {
  explicit Namespace(std::string n) : name(std::move(n)) {}
  std::string ClassName() const override { return name; }
  std::string Text() const override { return "<Interface:" + name + ">"; }
  bool Get(Engine& engine, const std::string& property, Value* out) override;
  bool Set(Engine& engine, const std::string& property, const Value& value) override;
  bool Call(Engine& engine, const std::string& method, CallArgs& args, Value* out) override;

  std::string name;
  std::unordered_map<std::string, Builtin> methods;
  std::unordered_map<std::string, std::function<Value(Engine&)>> getters;
  std::unordered_map<std::string, std::function<void(Engine&, const Value&, int)>> setters;
};

// A scene node as a value; nodes of the scene compare equal when they are one node.
struct NodeObject : HostObject {
  explicit NodeObject(INode* n) : node(n) {}
  std::string ClassName() const override;
  std::string Text() const override;
  const void* Identity() const override { return node; }
  bool Get(Engine& engine, const std::string& property, Value* out) override;
  bool Set(Engine& engine, const std::string& property, const Value& value) override;
  INode* node;
};

Value NodeValue(INode* node);
// The live node a value holds, or nullptr when it holds no node; a deleted node is an error.
INode* NodeOf(Engine& engine, const Value& value, int line);
// The first node of the scene, depth first, whose name matches the pattern (wildcards allowed,
// case ignored), or nullptr.
INode* FindNode(Interface& host, const std::string& pattern);
// The scene's nodes under the root, depth first.
std::vector<INode*> SceneNodes(Interface& host);
// base with the next free three-digit number: "Camera" -> "Camera001", "Camera001" -> "Camera002".
std::wstring UniqueNodeName(Interface& host, const std::wstring& base);
// Appends a new node with the object under the root; the host owns both.
INode* AddNode(Interface& host, std::unique_ptr<Object> object, const std::wstring& name);

// A new node in the scene like node: a clone of a camera or helper object, else sharing it.
Value CopyNode(Engine& engine, INode* node);
// The copy of a bitmap (one argument) or a fit of the first into the second (two); false when
// args hold no bitmap, so `copy` can try other kinds.
bool CopyBitmap(Engine& engine, CallArgs& args, Value* out);

std::wstring WideText(const std::string& utf8, int line);
std::string Utf8Text(const std::wstring& wide);

// Registration, one per file.
void AddRenderFacilities(Engine& engine);
void AddSceneFacilities(Engine& engine);
void AddBitmapFacilities(Engine& engine);
void AddFileFacilities(Engine& engine);

}  // namespace script
