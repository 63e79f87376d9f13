// The host's side of its script engine: ExecuteMAXScriptScript, the engine each host keeps,
// and the pieces every facility shares.
#include "sdk/maxscript.h"

#include <algorithm>

#include "base/text.h"
#include "host/script/host_objects.h"

namespace script {

// Made on first use and kept on the engine, so every facility that asks the same engine shares one
// HostState.
HostState& StateOf(Engine& engine) {
  if (!engine.hostState) engine.hostState = std::make_shared<HostState>();
  return *std::static_pointer_cast<HostState>(engine.hostState);
}

// Used by facilities that need the host application; an engine made without one turns any such
// call into a runtime error at the script's line.
Interface& HostOf(Engine& engine, int line) {
  if (engine.host == nullptr) Fail(line, "no host application runs this script");
  return *engine.host;
}

// An empty result from non-empty input is taken as a failed conversion and reported at the given
// line.
std::wstring WideText(const std::string& utf8, int line) {
  std::wstring wide = Utf8ToWide(utf8);
  if (wide.empty() && !utf8.empty()) Fail(line, "text is not UTF-8");
  return wide;
}

std::string Utf8Text(const std::wstring& wide) { return WideToUtf8(wide); }

// Getters win over methods of the same name; a method is returned as a builtin value named
// "namespace.property". False means the property is not here, for the caller to report or look
// elsewhere.
bool Namespace::Get(Engine& engine, const std::string& property, Value* out) {
  auto getter = getters.find(property);
  if (getter != getters.end()) {
    *out = getter->second(engine);
    return true;
  }
  auto method = methods.find(property);
  if (method == methods.end()) return false;
  *out = BuiltinValue(name + "." + property, method->second);
  return true;
}

// Returns false without calling anything when the property has no setter, so read-only properties
// stay unassigned.
bool Namespace::Set(Engine& engine, const std::string& property, const Value& value) {
  auto setter = setters.find(property);
  if (setter == setters.end()) return false;
  // Line 0: the property assignment that called this puts its own line into the error.
  setter->second(engine, value, 0);
  return true;
}

bool Namespace::Call(Engine& engine, const std::string& method, CallArgs& args, Value* out) {
  auto found = methods.find(method);
  if (found == methods.end()) return false;
  *out = found->second(engine, args);
  return true;
}

void AddHostFacilities(Engine& engine) {
  AddRenderFacilities(engine);
  AddSceneFacilities(engine);
  AddBitmapFacilities(engine);
  AddFileFacilities(engine);
}

// One engine per host, made on the first call, so globals and the listener log last from one
// ExecuteMAXScriptScript call to the next.
Engine& EngineOf(Interface& host) {
  if (!host.scriptEngine) host.scriptEngine = std::make_shared<Engine>(&host);
  return *host.scriptEngine;
}

}  // namespace script

void FPValue::Init() {
  type = TYPE_VOID;
  i = 0;
  s.clear();
  p = Point3{};
}

namespace {

void ToFPValue(const script::Value& v, FPValue* out) {
  using script::Kind;
  // Reset first, so any kind the switch does not handle leaves a TYPE_VOID value.
  out->Init();
  switch (v.kind) {
    case Kind::Bool:
      out->type = TYPE_BOOL;
      out->i = v.b ? 1 : 0;
      break;
    case Kind::Int:
      out->type = TYPE_INT;
      // The host's integers are 32 bits.
      out->i = static_cast<int>(std::clamp<int64_t>(v.i, -2147483647 - 1, 2147483647));
      break;
    case Kind::Float:
      out->type = TYPE_FLOAT;
      out->f = static_cast<float>(v.f);
      break;
    case Kind::String:
    case Kind::Name:
      out->type = TYPE_TSTR;
      out->s = Utf8ToWide(script::TextOf(v));
      break;
    case Kind::Point3:
      out->type = TYPE_POINT3;
      out->p = script::ToPoint3(v);
      break;
    default:
      // undefined, OK and values without a counterpart: no value.
      break;
  }
}

}  // namespace

bool ExecuteMAXScriptScript(const std::wstring& script, int quietErrors, FPValue* result) {
  (void)quietErrors;  // errors always go to the listener; there is no dialog to suppress
  // The result is reset before anything can fail, so a false return never leaves a stale value in
  // it.
  if (result != nullptr) result->Init();
  Interface* host = GetCOREInterface();
  if (host == nullptr) return false;
  const std::string text = WideToUtf8(script);
  script::Engine& engine = script::EngineOf(*host);
  // Non-empty wide text converting to empty UTF-8 means the conversion failed.
  if (text.empty() && !script.empty()) {
    engine.Print("-- Syntax error: line 1: the script holds characters that are no text");
    return false;
  }
  const script::RunResult run = engine.Run(text);
  if (result != nullptr) ToFPValue(run.value, result);
  return run.ok;
}

const std::string& ScriptListenerLog(Interface& host) { return script::EngineOf(host).ListenerLog(); }
