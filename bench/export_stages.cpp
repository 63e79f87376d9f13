// One scene export of a generated benchmark scene, timed stage by stage against the local
// service, so the slowest stage shows: walk and meshes, textures, document, archive, upload.
// Two ways, interleaved round by round, each stage's minimum kept: ours, with the textures
// encoded on a worker while the meshes are welded and "mesh.bin" compressed on the other cores
// while it is written (packing then copies its stream); and the peer, everything done one step
// after the other: the textures written by the host on the calling thread, "mesh.bin"
// compressed when packed. "textures" is the calling thread's share of them; "texture wait" the
// time left to wait for the worker once the meshes are done.
//
// usage: export_stages [sphere segments (default 700)] [copies (default 4)] [rounds (default 3)]
// The scene: `copies` distinct smooth spheres (2 x segments^2 triangles each) with one bitmap
// material each, a 2000 x 2000 JPEG re-encoded at 2048 x 2048. Files go to $TMPDIR (else /tmp).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/local_service/local_service.h"
#include "base/files.h"
#include "base/text.h"
#include "core/host/scene_traversal.h"
#include "core/orvane_core.h"
#include "core/user_messages.h"
#include "core/walk/material_resolution.h"
#include "core/walk/mesh_resolution.h"
#include "core/write/buffer_writer.h"
#include "package/deflate_while_writing.h"
#include "core/write/texture_encoder.h"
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

enum Stage { kWalk, kTextures, kTextureWait, kDocument, kArchive, kUpload, kStages };
const char* const kStageNames[kStages] = {"walk and meshes", "textures", "texture wait",
                                          "document",        "archive",  "upload"};

struct Timing {
  double seconds[kStages] = {};
  double meshes = 0;
  double Total() const {
    double total = 0;
    for (double s : seconds) total += s;
    return total;
  }
};

// The walk of WalkSceneIntoBuffer, with its material and mesh steps timed apart, then the
// document, archive and upload. False when a file could not be written or the upload failed.
bool ExportOnce(Interface& host, bool worker, Timing& timing, std::string& uploadText) {
  SceneRecords records;
  const std::wstring folder = GetTempFolder();
  const std::wstring bufferPath = folder + L"mesh.bin", documentPath = folder + L"main.m3d",
                     packagePath = folder + L"Benchmark.m3d";
  DeflateWhileWriting deflate;
  BufferWriter buffer;
  if (!buffer.Open(bufferPath)) return false;
  if (worker && deflate.Begin(bufferPath, bufferPath + L".deflated")) buffer.DeflateAlongside(&deflate);
  Clock::time_point start = Clock::now();
  CollectSceneNodes(host.GetRootNode(), records.nodes, records.cameras);
  NameCounters counters;
  std::unique_ptr<TextureEncoder> encoder = worker ? std::make_unique<TextureEncoder>() : nullptr;
  MaterialContext materialContext{records.materials, records.textures, counters, folder};
  materialContext.textureEncoder = encoder.get();
  MeshContext meshContext{records.meshes, counters, buffer};
  double textures = 0, meshes = 0;
  for (unsigned i = 0; i < records.nodes.size(); ++i) {
    materialContext.step = i;
    Clock::time_point step = Clock::now();
    ResolveMaterial(records.nodes[i], materialContext);
    textures += SecondsSince(step);
    step = Clock::now();
    ResolveMesh(records.nodes[i], meshContext);
    meshes += SecondsSince(step);
  }
  buffer.Close();
  std::optional<PredeflatedData> meshBufferStream;
  if (worker) meshBufferStream = deflate.Finish(buffer.BytesWritten());
  Clock::time_point wait = Clock::now();
  const bool texturesWritten = encoder == nullptr || !encoder->Finish();
  timing.seconds[kTextureWait] = SecondsSince(wait);
  timing.seconds[kWalk] = SecondsSince(start) - textures - timing.seconds[kTextureWait];
  timing.seconds[kTextures] = textures;
  timing.meshes = meshes;
  if (!texturesWritten || materialContext.textureWriteFailed) return false;

  start = Clock::now();
  WriteSceneDocument(records, documentPath, CoreVersionText());
  timing.seconds[kDocument] = SecondsSince(start);
  start = Clock::now();
  WriteScenePackage(records, packagePath, bufferPath, documentPath, RunHooks(), meshBufferStream);
  timing.seconds[kArchive] = SecondsSince(start);
  start = Clock::now();
  const UploadOutcome uploaded =
      UploadScenePackage(records, packagePath, {L"bench-token", L"Benchmark.m3d", CoreVersionText(), false}, {});
  timing.seconds[kUpload] = SecondsSince(start);
  uploadText = WideToUtf8(MessageForUpload(uploaded).text);
  return true;
}

void KeepMinimum(Timing& best, const Timing& round, bool first) {
  for (int s = 0; s < kStages; ++s)
    best.seconds[s] = first ? round.seconds[s] : std::min(best.seconds[s], round.seconds[s]);
  best.meshes = first ? round.meshes : std::min(best.meshes, round.meshes);
}

void PrintTiming(const char* title, const Timing& timing) {
  const double total = timing.Total();
  std::printf("%s\n%-18s %8s %6s\n", title, "stage", "seconds", "share");
  for (int s = 0; s < kStages; ++s) {
    std::printf("%-18s %8.3f %5.1f%%\n", kStageNames[s], timing.seconds[s], 100 * timing.seconds[s] / total);
  }
  std::printf("%-18s %8.3f\n(mesh building alone: %.3f s)\n", "total", total, timing.meshes);
}

}  // namespace

int main(int argc, char** argv) {
  const int segments = argc > 1 ? std::atoi(argv[1]) : 700;
  const int copies = argc > 2 ? std::atoi(argv[2]) : 4;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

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

  Timing ours, peer;
  std::string uploadText;
  for (int round = 0; round < rounds; ++round) {
    for (bool worker : {false, true}) {
      Timing timing;
      if (!ExportOnce(host, worker, timing, uploadText)) {
        std::fprintf(stderr, "export failed: a file could not be written\n");
        return 1;
      }
      KeepMinimum(worker ? ours : peer, timing, round == 0);
    }
  }
  const auto size = [](const std::wstring& path) {
    std::error_code ignored;
    return static_cast<double>(std::filesystem::file_size(WideToUtf8(path), ignored)) / 1e6;
  };
  const std::wstring folder = GetTempFolder();
  std::printf("mesh.bin %.1f MB, archive %.1f MB, upload: %s\n", size(folder + L"mesh.bin"),
              size(folder + L"Benchmark.m3d"), uploadText.c_str());
  std::printf("minimum of %d rounds each, interleaved\n", rounds);
  PrintTiming("peer: one step after the other (textures by the host, mesh.bin compressed when packed)", peer);
  PrintTiming("ours: textures encoded and mesh.bin compressed while the meshes are welded", ours);
  std::printf("ratio: %.2f (peer total / our total)\n", peer.Total() / ours.Total());
  SetCOREInterface(nullptr);
  return 0;
}
