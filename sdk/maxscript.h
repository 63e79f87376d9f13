// The host's script execution, as plug-ins call it: run a script text in the host's engine
// (host/script/) and read its final value.
#pragma once

#include <string>

#include "sdk/geom.h"

class Interface;
namespace script {
class Engine;
// The engine of a host, made on first use and kept as long as the host.
Engine& EngineOf(Interface& host);
}  // namespace script

enum FPValueType { TYPE_VOID, TYPE_BOOL, TYPE_INT, TYPE_FLOAT, TYPE_TSTR, TYPE_POINT3 };

// A script's result: booleans and integers in i (true is 1), floats in f, texts in s.
struct FPValue {
  int type = TYPE_VOID;
  union {
    int i = 0;
    float f;
  };
  std::wstring s;
  Point3 p;

  void Init();
};

// Runs the whole text in the engine of the current host (GetCOREInterface) in global scope.
// A syntax error runs nothing; a syntax or runtime error is written to the script listener as
// one line ("-- Syntax error: line L: ...", "-- Runtime error: line L: ...") and leaves result
// without a value (TYPE_VOID, i == 0). True when the script ran to its end. quietErrors is
// accepted for the host's signature: errors never open a dialog here.
bool ExecuteMAXScriptScript(const std::wstring& script, int quietErrors, FPValue* result);

// Everything the host's script listener has shown so far, lines ending in '\n'.
const std::string& ScriptListenerLog(Interface& host);
