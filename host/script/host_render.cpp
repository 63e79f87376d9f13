// Render facilities: the renderers and their properties, the render variables, the render
// setup dialog, presets, the render type, PNG output settings, pop-up dialogs and the host's
// `max` commands, all bound to the host's RenderSettings.
#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "host/script/ast.h"
#include "host/script/host_objects.h"
#include "sdk/bitmap.h"

namespace script {
namespace {

// Every render facility reaches the host's single RenderSettings through this. HostOf fails with
// the given line when the engine runs without a host, so no facility can read or write settings
// without one.
RenderSettings& Settings(Engine& engine, int line) { return HostOf(engine, line).renderSettings; }

// A thin wrapper that gives flags the same call shape as IntValue; the type check and its error
// message come from BoolOf.
bool BoolValue(const Value& v, int line, const char* what) { return BoolOf(v, line, what); }

// Accepts any number within plus or minus 2147483647 and truncates it toward zero in the cast, so
// 3.9 gives 3 and -3.9 gives -3. Larger magnitudes fail with "<what> out of range" before the cast
// is reached.
int IntValue(const Value& v, int line, const char* what) {
  const double number = NumberOf(v, line, what);
  if (number < -2147483647.0 || number > 2147483647.0) Fail(line, std::string(what) + " out of range");
  return static_cast<int>(number);
}

int RangedInt(const Value& v, const char* what, int low, int high) {
  const int value = IntValue(v, 0, what);
  if (value < low || value > high) {
    Fail(0, std::string(what) + " must lie between " + std::to_string(low) + " and " + std::to_string(high));
  }
  return value;
}

float RangedFloat(const Value& v, const char* what, double low, double high) {
  const double value = NumberOf(v, 0, what);
  // The test is negated so that NaN, for which both comparisons are false, fails along with values
  // outside the inclusive bounds.
  if (!(value >= low && value <= high)) {
    Fail(0, std::string(what) + " must lie between " + std::to_string(low) + " and " + std::to_string(high));
  }
  return static_cast<float>(value);
}

// A filter kernel: a value that carries its class name into the renderer's settings.
struct FilterObject : HostObject {
  // Keeps the wide class name as given. ClassName converts it to UTF-8 for printing, and setting
  // filter_kernel copies this name back into the renderer's settings.
  explicit FilterObject(std::wstring n) : name(std::move(n)) {}
  std::string ClassName() const override { return Utf8Text(name); }
  std::wstring name;
};

// A renderer as a script value. It holds only which renderer it names, and every property access
// goes to that renderer's block of the live RenderSettings, so two values of one kind read and
// write the same settings.
struct RendererObject : HostObject {
  explicit RendererObject(RendererKind k) : kind(k) {}
  std::string ClassName() const override {
    return Utf8Text(kind == RendererKind::RayTracer ? kRayTracerName : kDefaultRendererName);
  }
  // The name constant serves as identity, so two RendererObject values of one kind, made by
  // separate calls, compare equal.
  const void* Identity() const override {
    return kind == RendererKind::RayTracer ? kRayTracerName : kDefaultRendererName;
  }

  RendererProperties& Properties(Engine& engine) {
    RenderSettings& settings = Settings(engine, 0);
    return kind == RendererKind::RayTracer ? settings.rayTracer : settings.defaultRenderer;
  }

  bool Get(Engine& engine, const std::string& property, Value* out) override {
    RendererProperties& p = Properties(engine);
    // filter_kernel and filter_size come first because both renderers have them. Each read of
    // filter_kernel builds a fresh FilterObject from the stored name.
    if (property == "filter_kernel") {
      *out = HostValue(std::make_shared<FilterObject>(p.filterKernel));
    } else if (property == "filter_size") {
      *out = Value::Float(p.filterSize);
    } else if (kind != RendererKind::RayTracer) {
      // Any other property of the default renderer ends here, so the default renderer exposes only
      // the two filter properties.
      return false;
    } else if (property == "camera_type") {
      *out = Value::Int(p.cameraType);
    } else if (property == "output_on") {
      *out = Value::Bool(p.outputOn);
    } else if (property == "colormapping_gamma") {
      *out = Value::Float(p.colorMappingGamma);
    } else if (property == "gi") {
      *out = Value::Bool(p.gi);
    } else if (property == "maxdepth") {
      *out = Value::Int(p.maxDepth);
    } else if (property == "minsamples") {
      *out = Value::Int(p.minSamples);
    } else if (property == "maxsamples") {
      *out = Value::Int(p.maxSamples);
    } else if (property == "noisethreshold") {
      *out = Value::Float(p.noiseThreshold);
    } else if (property == "timelimit") {
      *out = Value::Float(p.timeLimit);
    } else if (property == "denoise") {
      *out = Value::Bool(p.denoise);
    } else {
      // False tells the caller the property is unknown and leaves the error to the caller instead
      // of failing here.
      return false;
    }
    return true;
  }

  // Mirrors Get property for property, including the cut-off for the default renderer. Unlike Get,
  // several ray tracer values are range checked here before they are stored.
  bool Set(Engine& engine, const std::string& property, const Value& value) override {
    RendererProperties& p = Properties(engine);
    if (property == "filter_kernel") {
      // Only a FilterObject is accepted. Non-host values skip the cast and other host objects fail
      // it; both end in the failure below.
      auto* filter = value.kind == Kind::Host ? dynamic_cast<FilterObject*>(value.As<HostObject>()) : nullptr;
      if (filter == nullptr) Fail(0, "filter_kernel must be a filter, got " + PrintForm(value));
      p.filterKernel = filter->name;
    } else if (property == "filter_size") {
      // filter_size has no range check: any number is narrowed to float.
      p.filterSize = static_cast<float>(NumberOf(value, 0, "filter_size"));
    } else if (kind != RendererKind::RayTracer) {
      return false;
    } else if (property == "camera_type") {
      p.cameraType = IntValue(value, 0, "camera_type");
    } else if (property == "output_on") {
      p.outputOn = BoolValue(value, 0, "output_on");
    } else if (property == "colormapping_gamma") {
      // Gamma accepts any number, without the range that fileOutGamma enforces.
      p.colorMappingGamma = static_cast<float>(NumberOf(value, 0, "colorMapping_gamma"));
    } else if (property == "gi") {
      p.gi = BoolValue(value, 0, "gi");
    } else if (property == "maxdepth") {
      p.maxDepth = RangedInt(value, "maxDepth", 1, 1000);
    } else if (property == "minsamples") {
      // The two sample counts are checked separately, each against 1 to 65536 inclusive.
      p.minSamples = RangedInt(value, "minSamples", 1, 65536);
    } else if (property == "maxsamples") {
      p.maxSamples = RangedInt(value, "maxSamples", 1, 65536);
    } else if (property == "noisethreshold") {
      // The noise threshold must lie in 0 to 1 inclusive; the time limit below uses 0 to 1e6, and
      // both reject NaN.
      p.noiseThreshold = RangedFloat(value, "noiseThreshold", 0, 1);
    } else if (property == "timelimit") {
      p.timeLimit = RangedFloat(value, "timeLimit", 0, 1e6);
    } else if (property == "denoise") {
      p.denoise = BoolValue(value, 0, "denoise");
    } else {
      return false;
    }
    return true;
  }

  RendererKind kind;
};

// Each call makes a new object; equality between such values comes from Identity, not from the
// pointer.
Value RendererValue(RendererKind kind) { return HostValue(std::make_shared<RendererObject>(kind)); }

std::wstring PresetFolder(Engine& engine, int line) {
  const RenderSettings& settings = Settings(engine, line);
  // An empty presetFolder means the renderpresets/ folder under the temp folder. The trailing
  // slash of that default is trimmed by GetDir.
  return settings.presetFolder.empty() ? GetTempFolder() + L"renderpresets/" : settings.presetFolder;
}

// renderPresets.save/load take (0, file, categories); the categories pick parts of the
// settings, and every preset here holds them all.
std::wstring PresetFile(CallArgs& args, const char* function) {
  // Two or three positional arguments are accepted. Only index 1, the file name, is read; the
  // leading 0 and the optional categories are checked by count only.
  if (args.positional.size() < 2 || args.positional.size() > 3) {
    Fail(args.line, std::string(function) + " takes 0, a file name and a category bit array");
  }
  // TextArg fails when argument 1 is not text. The file name is used as given and is not joined to
  // PresetFolder.
  return WideText(TextArg(args, 1, function), args.line);
}

void DefineRenderVariables(Engine& engine) {
  // Binds a script variable to an int member of RenderSettings through a member pointer, so one
  // lambda serves several fields. The getter reads the live settings on every access. The setter
  // checks minimum to 65535 inclusive, so renderWidth 0 fails and 640 is stored.
  auto intVariable = [&engine](const char* name, int RenderSettings::*field, int minimum) {
    engine.DefineHostVariable(
        name, [&engine, field] { return Value::Int(Settings(engine, 0).*field); },
        [&engine, field, name, minimum](const Value& v, int line) {
          const int value = IntValue(v, line, name);
          if (value < minimum || value > 65535)
            Fail(line, std::string(name) + " must lie between " + std::to_string(minimum) + " and 65535");
          Settings(engine, line).*field = value;
        });
  };
  intVariable("renderWidth", &RenderSettings::renderWidth, 1);
  intVariable("renderHeight", &RenderSettings::renderHeight, 1);
  // The same pattern for flags, with no range check.
  auto boolVariable = [&engine](const char* name, bool RenderSettings::*field) {
    engine.DefineHostVariable(
        name, [&engine, field] { return Value::Bool(Settings(engine, 0).*field); },
        [&engine, field, name](const Value& v, int line) { Settings(engine, line).*field = BoolValue(v, line, name); });
  };
  boolVariable("rendSaveFile", &RenderSettings::rendSaveFile);
  boolVariable("rendShowVFB", &RenderSettings::rendShowVFB);
  // Only a string is accepted, not a name; the text is converted to wide form before it is stored.
  engine.DefineHostVariable(
      "rendOutputFilename", [&engine] { return String(Utf8Text(Settings(engine, 0).rendOutputFilename)); },
      [&engine](const Value& v, int line) {
        if (v.kind != Kind::String) Fail(line, "rendOutputFilename must be a string, got " + PrintForm(v));
        Settings(engine, line).rendOutputFilename = WideText(TextOf(v), line);
      });
  engine.DefineHostVariable(
      "fileOutGamma", [&engine] { return Value::Float(Settings(engine, 0).fileOutGamma); },
      [&engine](const Value& v, int line) {
        const double gamma = NumberOf(v, line, "fileOutGamma");
        // 0 fails and 10 passes. NaN also fails because the test is negated.
        if (!(gamma > 0 && gamma <= 10)) Fail(line, "fileOutGamma must lie above 0 and at most 10");
        Settings(engine, line).fileOutGamma = static_cast<float>(gamma);
      });
}

void DefineRenderers(Engine& engine) {
  auto renderers = std::make_shared<Namespace>("renderers");
  // current and production share one getter and one setter, so both names read and write the same
  // RenderSettings::current field.
  renderers->getters["current"] = [](Engine& e) { return RendererValue(Settings(e, 0).current); };
  renderers->getters["production"] = renderers->getters["current"];
  renderers->setters["current"] = [](Engine& e, const Value& v, int line) {
    // Only a RendererObject is accepted; the stored setting is the renderer kind, not the value.
    auto* renderer = v.kind == Kind::Host ? dynamic_cast<RendererObject*>(v.As<HostObject>()) : nullptr;
    if (renderer == nullptr) Fail(line, "renderers.current must be a renderer, got " + PrintForm(v));
    Settings(e, line).current = renderer->kind;
  };
  renderers->setters["production"] = renderers->setters["current"];
  engine.Define("renderers", HostValue(renderers));
  // The renderer classes: calling one gives that renderer, to make it current.
  engine.DefineFunction(Utf8Text(kDefaultRendererName),
                        [](Engine&, CallArgs&) { return RendererValue(RendererKind::Default); });
  // The class functions ignore their arguments, and each call returns a fresh value.
  engine.DefineFunction(Utf8Text(kRayTracerName),
                        [](Engine&, CallArgs&) { return RendererValue(RendererKind::RayTracer); });
  engine.DefineFunction(Utf8Text(kBoxFilterName),
                        [](Engine&, CallArgs&) { return HostValue(std::make_shared<FilterObject>(kBoxFilterName)); });
  // Registered under the literal name Area, while the value's class name comes from
  // kAreaFilterName.
  engine.DefineFunction("Area",
                        [](Engine&, CallArgs&) { return HostValue(std::make_shared<FilterObject>(kAreaFilterName)); });

  // The dialog is only a flag in the settings. open and close set it and isopen reads it; the
  // "render scene" command in RunMaxCommand sets the same flag.
  auto dialog = std::make_shared<Namespace>("renderSceneDialog");
  dialog->methods["open"] = [](Engine& e, CallArgs& args) {
    Settings(e, args.line).renderSceneDialogOpen = true;
    return Value::Ok();
  };
  dialog->methods["close"] = [](Engine& e, CallArgs& args) {
    Settings(e, args.line).renderSceneDialogOpen = false;
    return Value::Ok();
  };
  dialog->methods["isopen"] = [](Engine& e, CallArgs& args) {
    return Value::Bool(Settings(e, args.line).renderSceneDialogOpen);
  };
  engine.Define("renderSceneDialog", HostValue(dialog));

  auto presets = std::make_shared<Namespace>("renderPresets");
  presets->methods["save"] = [](Engine& e, CallArgs& args) {
    const std::wstring file = PresetFile(args, "renderPresets.save");
    // Returns SaveRenderPreset's result as a boolean, so a failed save gives false rather than a
    // script error.
    return Value::Bool(SaveRenderPreset(Settings(e, args.line), file));
  };
  presets->methods["load"] = [](Engine& e, CallArgs& args) {
    const std::wstring file = PresetFile(args, "renderPresets.load");
    // LoadRenderPreset writes straight into the live settings through the pointer.
    return Value::Bool(LoadRenderPreset(file, &Settings(e, args.line)));
  };
  engine.Define("renderPresets", HostValue(presets));

  engine.DefineFunction("GetDir", [](Engine& e, CallArgs& args) {
    const Value& which = Arg(args, 0, "GetDir");
    // Only a name value is accepted; a string fails. The name is lowered before comparison, so
    // #RenderPresets and #renderpresets both match.
    if (which.kind != Kind::Name) Fail(args.line, "GetDir needs a name such as #renderPresets");
    const std::string name = Lower(TextOf(which));
    std::wstring folder;
    if (name == "renderpresets") {
      folder = PresetFolder(e, args.line);
    } else if (name == "temp") {
      folder = GetTempFolder();
    } else {
      Fail(args.line, "GetDir: no folder #" + TextOf(which));
    }
    // The host's folders exist: presets are saved into this one without asking.
    std::error_code ignored;
    // The error_code overload swallows failures, so GetDir returns the path even when the folder
    // could not be created.
    std::filesystem::create_directories(Utf8Text(folder), ignored);
    std::string text = Utf8Text(folder);
    // A trailing slash is dropped, so ".../renderpresets/" is returned as ".../renderpresets". A
    // lone "/" is kept because of the size check.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return String(text);
  });

  engine.DefineFunction("setRenderType", [](Engine& e, CallArgs& args) {
    const Value& type = Arg(args, 0, "setRenderType");
    static const char* const known[] = {"view",   "selected",     "region",          "crop",
                                        "blowup", "box_selected", "region_selected", "crop_selected"};
    if (type.kind == Kind::Name) {
      for (const char* name : known) {
        // Matching ignores case, but the stored type is this table's spelling, so #Region stores
        // "region".
        if (EqualNoCase(TextOf(type), name)) {
          Settings(e, args.line).renderType = WideText(name, args.line);
          return Value::Ok();
        }
      }
    }
    // Reached for a non-name argument or a name that matches no entry.
    Fail(args.line, "setRenderType: unknown render type " + PrintForm(type));
  });
}

void DefinePngio(Engine& engine) {
  // One pngio for the whole host process (ThePngIo), as the bitmap writer reads it.
  auto pngio = std::make_shared<Namespace>("pngio");
  pngio->methods["settype"] = [](Engine&, CallArgs& args) {
    const Value& type = Arg(args, 0, "pngio.setType");
    // The kind check sits inside the loop, so a non-name argument passes every entry without a
    // match and fails below. The table's spelling is stored, so #TRUE48 later reads back as
    // #true48.
    for (const char* name : {"true24", "true48", "paletted", "gray8", "gray16"}) {
      if (type.kind == Kind::Name && EqualNoCase(TextOf(type), name)) {
        ThePngIo().type = WideText(name, args.line);
        return Value::Bool(true);
      }
    }
    Fail(args.line, "pngio.setType: unknown type " + PrintForm(type));
  };
  pngio->methods["gettype"] = [](Engine&, CallArgs&) { return NameValue(Utf8Text(ThePngIo().type)); };
  pngio->methods["setinterlaced"] = [](Engine&, CallArgs& args) {
    // These setters return true whenever BoolOf accepts the argument; BoolOf fails for anything
    // else.
    ThePngIo().interlaced = BoolOf(Arg(args, 0, "pngio.setInterlaced"), args.line, "interlaced");
    return Value::Bool(true);
  };
  pngio->methods["getinterlaced"] = [](Engine&, CallArgs&) { return Value::Bool(ThePngIo().interlaced); };
  pngio->methods["setalpha"] = [](Engine&, CallArgs& args) {
    ThePngIo().alpha = BoolOf(Arg(args, 0, "pngio.setAlpha"), args.line, "alpha");
    return Value::Bool(true);
  };
  pngio->methods["getalpha"] = [](Engine&, CallArgs&) { return Value::Bool(ThePngIo().alpha); };
  engine.Define("pngio", HostValue(pngio));
}

void DefinePopups(Engine& engine) {
  auto ui = std::make_shared<Namespace>("UIAccessor");
  ui->methods["getpopupdialogs"] = [](Engine& e, CallArgs& args) {
    std::vector<Value> handles;
    // The handles are returned as integers, in the order popupDialogs holds them.
    for (long long handle : Settings(e, args.line).popupDialogs) handles.push_back(Value::Int(handle));
    return ArrayValue(std::move(handles));
  };
  ui->methods["closedialog"] = [](Engine& e, CallArgs& args) {
    auto& open = Settings(e, args.line).popupDialogs;
    // Removes only the first matching handle. A handle that is not open returns false rather than
    // failing.
    const int64_t handle = IntArg(args, 0, "UIAccessor.CloseDialog");
    auto found = std::find(open.begin(), open.end(), handle);
    if (found == open.end()) return Value::Bool(false);
    open.erase(found);
    return Value::Bool(true);
  };
  engine.Define("UIAccessor", HostValue(ui));
  engine.DefineFunction("vrayCloseMsgLogWindow", [](Engine& e, CallArgs& args) {
    auto& open = Settings(e, args.line).popupDialogs;
    // Erase-remove takes out every entry equal to kMessageLogWindow. Ok is returned whether or not
    // any entry was present.
    open.erase(std::remove(open.begin(), open.end(), kMessageLogWindow), open.end());
    return Value::Ok();
  });
}

}  // namespace

// Dispatches on the exact command text, so case and spacing must match. When a quickRender hook is
// set, a false result from it only prints a line, and the call still returns Ok. "views redraw"
// does nothing, and any other text fails with the command in the message.
Value RunMaxCommand(Engine& engine, const std::string& command, int line) {
  Interface& host = HostOf(engine, line);
  if (command == "quick render") {
    // Without a renderer plugged in the render makes nothing; the script finds no output file.
    if (host.quickRender && !host.quickRender(host)) engine.Print("-- The renderer reported a failed render");
    return Value::Ok();
  }
  if (command == "render scene") {
    // The same flag that renderSceneDialog.open sets, so isOpen reports true afterwards.
    host.renderSettings.renderSceneDialogOpen = true;
    return Value::Ok();
  }
  if (command == "views redraw") return Value::Ok();
  Fail(line, "Unknown max command: " + command);
}

void AddRenderFacilities(Engine& engine) {
  DefineRenderVariables(engine);
  DefineRenderers(engine);
  DefinePngio(engine);
  DefinePopups(engine);
}

}  // namespace script
