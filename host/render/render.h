// The host's own ray tracer, on Embree: what `max quick render` runs for the render type "view".
// It renders the scene that an Interface holds, at its current time, from a view into an RGB
// image, and writes that image as a PNG file through the host's bitmaps.
//
// A caller (the host's render command) does, in this order:
//   1. RenderOptions from the host's render settings and the current renderer's properties
//      (the table beside each member says which);
//   2. a RenderView of the active viewport: ViewFromViewport, or ViewFromCamera when the
//      viewport looks through a camera node;
//   3. RenderScene, printing every line of result.listener to the script listener;
//   4. when rendSaveFile is on and the render succeeded, WriteRenderPng to rendOutputFilename.
// Nothing here shows a message box or writes a file on its own.
//
// The parts, each in a file of its own: scene_gather (the host scene as triangles and lights),
// materials (materials and texture images), embree_scene (the acceleration structure and ray
// queries), cameras (rays of a view), surface (a hit's colour and opacity),
// sampler (stratified samples seeded per pixel), shading (lights, shadows, materials), film (box
// filter and colour mapping), render (the tiles over threads), png_output (the file),
// quick_render (the host's `max quick render` hook).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdk/geom.h"

class INode;
class Interface;
class ViewExp;

// The renderer's camera types ("camera_type").
constexpr int kCameraStandard = 0;  // a perspective render of the view
constexpr int kCameraCubeMap = 10;  // a strip of cube faces, 12 x height by height with stereo

// Filter kernels ("filter_kernel"); the host's box filter is the one this renderer has.
enum class FilterKernel { Box };

// The stereoscopic helper's settings, when the scene holds one (VRayStereoscopic). They make a
// cube strip twelve faces, left eye first; a standard render (camera type 0) stays one view.
struct StereoOptions {
  bool enabled = false;
  float eyeDistance = 6.5f;  // "eye_distance", in system units
  // "focus_method". 2 (shift) is what the panorama uses. In a cube strip the eyes always look
  // parallel: every direction is rendered from eyes set apart across it, so there is no single
  // point to converge on, and 0 (none) and 1 (rotation) render the same strip as 2.
  int focusMethod = 2;
};

// Every setting of a render. The defaults are the host's for a new scene.
struct RenderOptions {
  int width = 640;                                // renderWidth; a cube strip ignores it (12 or 6 x height)
  int height = 480;                               // renderHeight; the face size of a cube strip
  int cameraType = kCameraStandard;               // "camera_type": 0 or 10; any other value fails
  int samplesPerPixel = 4;                        // stratified samples per pixel, 1 or more
  FilterKernel filterKernel = FilterKernel::Box;  // "filter_kernel"
  float filterSize = 1;                           // "filter_size": the filter's width in pixels
  float colorMappingGamma = 2.2f;                 // "colorMapping_gamma": the image holds linear ^ (1 / gamma)
  float fileOutputGamma = 2.2f;                   // fileOutGamma: the gamma the written file holds
  StereoOptions stereo;                           // from the scene's stereoscopic helper
  int threads = 0;                                // 0: every core
  // Colour mapping's exposure: light is scaled by 2^exposure before the gamma. With
  // autoExposure the scale instead brings the log-average luminance of the lit pixels that show
  // a surface (of every lit pixel when none does) to middle grey (0.18), measured on a preview of
  // an eighth of the size: one scale for the whole image, every face of a strip and both eyes
  // alike.
  float exposure = 0;  // "colorMapping_exposure", stops
  bool autoExposure = false;

  // Light transport ("gi"): on, the image is path traced (light bounces, glossy and refracting
  // materials, soft shadows from lights with a radius, the environment lights the scene) with
  // the sampling below; off, the host's direct light only, samplesPerPixel stratified samples a
  // pixel, exactly as before there was a path tracer.
  bool gi = true;
  int maxDepth = 8;              // "maxDepth": bounces a path makes, 1 is direct light alone
  int minSamples = 2;            // "minSamples": every pixel takes at least this many (2 to judge its noise)
  int maxSamples = 4;            // "maxSamples": and never more
  float noiseThreshold = 0.1f;   // "noiseThreshold": a pixel stops when the noise its picture shows falls below
  float timeLimit = 0;           // "timeLimit": seconds for the whole render, 0 for none
  bool denoise = true;           // "denoise": the feature-guided filter, each face on its own
  uint32_t seed = 0;             // picks every random number: the same seed gives the same bytes
  // Called with the share done (0 to 1) as the render goes on, from one thread at a time.
  std::function<void(float)> progress;
};

// Where a render looks from: the view's placement in the world (it looks along its negative Z
// axis, X to its right, Y up, as the host's cameras) and its horizontal field of view.
struct RenderView {
  Matrix3 viewToWorld;
  float fov = 0.785398185f;  // radians
};

// The camera node's placement and field of view at time t; the node must evaluate to a camera.
// False for any other node.
bool ViewFromCamera(INode* camera, int t, RenderView* view);
// The active viewport's own view (its placement is the inverse of its world-to-view
// transformation).
RenderView ViewFromViewport(const ViewExp& viewport);

// Rows top to bottom, 3 bytes a pixel (red, green, blue). The bytes hold linear light raised
// to 1 / gamma.
struct RenderImage {
  int width = 0;
  int height = 0;
  float gamma = 2.2f;
  std::vector<uint8_t> rgb;
};

// Counts for the curious and the benchmark.
struct RenderStats {
  uint64_t cameraRays = 0;  // rays from the eye, and their continuations through transparency
  uint64_t shadowRays = 0;
  uint64_t meshBytes = 0;  // vertices, triangles, normals and texture coordinates handed over
  int triangles = 0;
  int threads = 0;
  double buildSeconds = 0;     // gathering the scene and building the acceleration structure
  double traceSeconds = 0;     // the tiles
  double traceCpuSeconds = 0;  // the process's CPU time over the tiles: all threads together
  float exposure = 0;          // the exposure applied, in stops (the automatic one's result)
  uint64_t surfaces = 0;       // visible surface points shaded
  uint64_t litSurfaces = 0;    // of those, the ones some light or the ambient reached
  double samplesPerPixel = 0;  // the mean over the image
};

struct RenderResult {
  bool ok = false;
  // Lines for the script listener: a failure's reason, meshes skipped, what was rendered.
  std::vector<std::string> listener;
  RenderImage image;  // empty unless ok
  RenderStats stats;
};

// Renders host's scene at its current time: every visible, renderable geometry node's render mesh
// with its material, the scene's lights with shadows (the host's default lighting when there is
// none it can draw), the environment colour as background and, with the environment's ambient,
// as constant ambient light. A light it cannot draw, a render in which no light reached any
// surface, and a cube strip whose every face is one flat colour are each a listener line and a
// warning in the host's log: the picture is still made. Fails, with a
// listener line and no image, for an unknown camera type, a size of 0, a pixel buffer past 2^31
// bytes, or an Embree failure. A mesh with indices out of range or vertices that are not finite
// is left out with a listener line. The bytes do not depend on options.threads.
RenderResult RenderScene(Interface& host, const RenderView& view, const RenderOptions& options);

// Writes image to path as a PNG through the host's bitmap writer, in the host's current pngio
// settings (ThePngIo: the panorama script asks for 24-bit true colour, no alpha, not
// interlaced), converted from the image's gamma to fileOutputGamma. False, with *error set to one line, when it cannot
// be written.
bool WriteRenderPng(const RenderImage& image, float fileOutputGamma, const std::wstring& path, std::string* error);

struct RendererProperties;
// The ray tracer's light transport and sampling properties (gi, maxDepth, minSamples, maxSamples,
// noiseThreshold, timeLimit, denoise) onto options.
void ApplyTransportSettings(const RendererProperties& renderer, RenderOptions* options);

// What `max quick render` runs once plugged into Interface::quickRender: renders the active
// viewport (through its camera when it looks through one) with the host's render settings mapped
// onto RenderOptions (renderWidth/Height; the current renderer's camera_type, filter,
// colorMapping_gamma; fileOutGamma; the scene's stereoscopic helper turns stereo on) and, when
// rendSaveFile is on and rendOutputFilename is set, writes the image there through the pngio
// settings. It opens the renderer's message log (kMessageLogWindow among the pop-up dialogs) and
// leaves it open. Only the ray tracer renders: with the default renderer current it fails. Every
// line of the render, and the reason of a failure, goes to the host's script listener. False
// when nothing was rendered or the file could not be written.
bool QuickRender(Interface& host);
