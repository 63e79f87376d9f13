// One scene export of a generated benchmark scene, timed stage by stage against the local
// service, so the slowest stage shows: walk and meshes, textures, document, archive, upload.
//
// usage: export_stages [sphere segments (default 700)] [copies (default 4)]
// The scene: `copies` distinct smooth spheres (2 x segments^2 triangles each) with one bitmap
// material each, a 2000 x 2000 JPEG re-encoded at 2048 x 2048. Files go to $TMPDIR (else /tmp).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/local_service/local_service.h"
#include "base/files.h"
#include "base/text.h"
#include "core/host/scene_traversal.h"
#include "core/orvane_core.h"
#include "core/user_messages.h"
#include "core/walk/material_resolution.h"
#include "core/walk/mesh_resolution.h"
#include "core/write/buffer_writer.h"
#include "host/scene/scene_builder.h"
#include "sdk/bitmap.h"
#include "sdk/message_box.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A smooth, photo-like map of size x size pixels.
void WritePhoto(const std::wstring& path, int size, int seed) {
  PaintImageFile(path, size, size, [seed](int x, int y) {
    float shade = 0.5f + 0.25f * std::sin((x + seed * 37) * 0.013f) * std::cos(y * 0.021f);
    return BMM_Color_fl{shade, shade * 0.8f, 0.3f + 0.1f * std::sin(x * y * 1e-4f), 1};
  });
}

void BuildScene(Interface& host, int segments, int copies) {
  host.currentFileName = L"Benchmark.max";
  for (int i = 0; i < copies; ++i) {
    Object* sphere = AddMeshObject(host, L"Sphere", MakeSphereMesh(50, segments));
    std::wstring map = GetTempFolder() + L"benchmark_map_" + std::to_wstring(i) + L".jpg";
    WritePhoto(map, 2000, i);
    StdMat* material = AddMaterial(host, NewDefaultStdMat(L"Photo"));
    auto* bitmap = AddTexmap(host, std::make_unique<BitmapTex>(L"Map"));
    bitmap->SetMapName(map);
    material->SetSubTexmap(1, bitmap);
    INode* node = AddNode(host, nullptr, L"Sphere", sphere);
    node->material = material;
    node->transform = MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {i * 120.0f, 0, 0});
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int segments = argc > 1 ? std::atoi(argv[1]) : 700;
  const int copies = argc > 2 ? std::atoi(argv[2]) : 4;

  LocalServiceOptions options;
  options.dataFolder = WideToUtf8(GetTempFolder()) + "orvane-bench-service";
  options.tokens = {"bench-token"};
  LocalService service(options);
  std::string error;
  if (!service.Start(&error)) {
    std::fprintf(stderr, "local service: %s\n", error.c_str());
    return 1;
  }
  setenv("ORVANE_INFO_SERVER", service.BaseAddress().c_str(), 1);

  Interface host;
  SetCOREInterface(&host);
  std::printf("generating %d spheres of %d triangles with 2000 x 2000 maps...\n", copies, 2 * segments * segments);
  BuildScene(host, segments, copies);

  SceneRecords records;
  const std::wstring folder = GetTempFolder();
  const std::wstring bufferPath = folder + L"mesh.bin", documentPath = folder + L"main.m3d",
                     packagePath = folder + L"Benchmark.m3d";

  // The walk of WalkSceneIntoBuffer, with its material and mesh steps timed apart.
  BufferWriter buffer;
  if (!buffer.Open(bufferPath)) return 1;
  Clock::time_point start = Clock::now();
  CollectSceneNodes(host.GetRootNode(), records.nodes, records.cameras);
  NameCounters counters;
  MaterialContext materialContext{records.materials, records.textures, counters, folder};
  MeshContext meshContext{records.meshes, counters, buffer};
  double textures = 0, meshes = 0;
  for (ExportNode& node : records.nodes) {
    Clock::time_point step = Clock::now();
    ResolveMaterial(node, materialContext);
    textures += SecondsSince(step);
    step = Clock::now();
    ResolveMesh(node, meshContext);
    meshes += SecondsSince(step);
  }
  buffer.Close();
  const double walk = SecondsSince(start) - textures;

  start = Clock::now();
  WriteSceneDocument(records, documentPath, CoreVersionText());
  const double document = SecondsSince(start);
  start = Clock::now();
  WriteScenePackage(records, packagePath, bufferPath, documentPath);
  const double archive = SecondsSince(start);
  start = Clock::now();
  const UploadOutcome uploaded =
      UploadScenePackage(records, packagePath, {L"bench-token", L"Benchmark.m3d", CoreVersionText(), false}, {});
  const double upload = SecondsSince(start);

  const auto size = [](const std::wstring& path) {
    std::error_code ignored;
    return static_cast<double>(std::filesystem::file_size(WideToUtf8(path), ignored)) / 1e6;
  };
  const double total = walk + textures + document + archive + upload;
  std::printf("mesh.bin %.1f MB, archive %.1f MB, upload: %s\n", size(bufferPath), size(packagePath),
              WideToUtf8(MessageForUpload(uploaded).text).c_str());
  std::printf("%-18s %8s %6s\n", "stage", "seconds", "share");
  const struct {
    const char* name;
    double seconds;
  } stages[] = {{"walk and meshes", walk},
                {"textures", textures},
                {"document", document},
                {"archive", archive},
                {"upload", upload}};
  for (const auto& stage : stages) {
    std::printf("%-18s %8.3f %5.1f%%\n", stage.name, stage.seconds, 100 * stage.seconds / total);
  }
  std::printf("%-18s %8.3f\n", "total", total);
  std::printf("(mesh building alone: %.3f s)\n", meshes);
  SetCOREInterface(nullptr);
  return 0;
}
