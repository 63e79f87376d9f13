// The host's render state: what the render setup dialog shows and a quick render uses. The
// host holds two renderers; the current one renders and its properties are the ones a script
// reads and sets. Presets store all of it in a file of our own format.
#pragma once

#include <string>
#include <vector>

// Text forms (class names) of the two renderers. A script recognises the ray tracer by the
// pattern "*V_Ray*" on the text form, so its name must keep that word.
constexpr wchar_t kDefaultRendererName[] = L"Default_Scanline_Renderer";
constexpr wchar_t kRayTracerName[] = L"V_Ray_Tracer";

// Filter kernels a renderer samples its pixels with, by class name.
constexpr wchar_t kBoxFilterName[] = L"VRayBoxFilter";
constexpr wchar_t kAreaFilterName[] = L"Area";

enum class RendererKind { Default, RayTracer };

// Properties of one renderer. The default renderer offers only the filter to scripts; the
// rest belongs to the ray tracer.
struct RendererProperties {
  std::wstring filterKernel = kAreaFilterName;
  float filterSize = 1.5f;
  int cameraType = 0;    // 0: the view's own projection; 10: a stereo cube strip
  bool outputOn = true;  // the ray tracer's own frame buffer output
  float colorMappingGamma = 1.0f;
  // Colour mapping's exposure in stops, or the automatic one (host/render/render.h says how it
  // meters). Imported files render with the automatic one; scenes made here with 0.
  float colorMappingExposure = 0;
  bool autoExposure = false;
  // The ray tracer's light transport and sampling (host/render/render.h, RenderOptions, says what
  // each does); the defaults are the renderer's.
  bool gi = true;
  int maxDepth = 8;
  int minSamples = 2;
  int maxSamples = 4;
  float noiseThreshold = 0.1f;
  float timeLimit = 0;  // seconds, 0 for none
  bool denoise = true;
};

struct RenderSettings {
  int renderWidth = 640;
  int renderHeight = 480;
  std::wstring rendOutputFilename;  // empty: the render is kept in memory only
  bool rendSaveFile = false;
  bool rendShowVFB = true;
  float fileOutGamma = 2.2f;
  bool renderSceneDialogOpen = false;
  std::wstring renderType = L"view";  // setRenderType: "view", "region", "selected", ...

  RendererKind current = RendererKind::RayTracer;
  RendererProperties defaultRenderer;
  RendererProperties rayTracer;

  // Pop-up windows open over the host, by handle: the renderer opens its message log
  // (kMessageLogWindow) while it renders; scripts list and close them.
  std::vector<long long> popupDialogs;
  // Where render presets are kept; empty: "renderpresets/" in the temporary folder.
  std::wstring presetFolder;
};

constexpr long long kMessageLogWindow = 0x10E1;

// The current renderer's properties.
RendererProperties& CurrentRenderer(RenderSettings& settings);
const RendererProperties& CurrentRenderer(const RenderSettings& settings);
// The class name of the current renderer.
const wchar_t* CurrentRendererName(const RenderSettings& settings);

// A render preset file: one "key=value" line per setting, UTF-8. Loading applies every key the
// file holds and refuses a file with an unknown key or a bad value, changing nothing then.
bool SaveRenderPreset(const RenderSettings& settings, const std::wstring& path);
bool LoadRenderPreset(const std::wstring& path, RenderSettings* settings);
