// The mesh builder on a generated mesh of about one million triangles, as a whole mesh and split
// by four material IDs, against meshoptimizer welding the same corners as the reference.
//
// The mesh is a sphere in source order (rings of faces from pole to pole) with:
//   - smoothing: corner normals follow the surface within each latitude band;
//   - hard edges: each band has its own normals, so the vertices on band borders split, and one
//     band is flat-shaded (every corner takes its face normal);
//   - a UV seam: the last column of texture vertices repeats the first at u = 1, and every pole
//     corner has a texture vertex of its own.
// Material IDs 1 to 4 follow the longitude quadrants, so the quadrant borders are shared by two IDs.
// The whole mesh is written with texture coordinates, the split mesh's parts 2 and 4 with them.
//
// The builder's time covers the whole build into a new file: opening, welding, writing, closing.
// The reference gets the corner stream ready-made (position, normal, uvw and, for the split mesh,
// the material ID of every corner) and is timed for meshopt_generateVertexRemap,
// meshopt_remapVertexBuffer and meshopt_remapIndexBuffer, without writing anything.
// Builder and reference runs alternate; each figure is the best of its runs, and "ratio" is the
// lower of the two cases.
#include <meshoptimizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "base/files.h"
#include "base/text.h"
#include "core/model/mesh_input.h"
#include "core/write/buffer_writer.h"
#include "core/write/mesh_builder.h"

// Heap use of this program, to measure the builder's peak working memory: every block counts
// with the size that malloc gives it.
namespace heap {
size_t current = 0;
size_t peak = 0;
}  // namespace heap

void* operator new(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  heap::current += malloc_usable_size(block);
  heap::peak = std::max(heap::peak, heap::current);
  return block;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  heap::current -= malloc_usable_size(block);
  std::free(block);
}

void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }

namespace {

constexpr int kRings = 501;      // latitude rings of faces; 2 x segments x (rings - 1) triangles
constexpr int kSegments = 1000;  // longitude segments
constexpr int kBands = 20;       // latitude bands of smoothing, with hard edges between them
constexpr int kFlatBand = 7;     // this band is flat-shaded
constexpr int kRuns = 7;
constexpr double kPi = 3.14159265358979323846;

Point3 Spherical(double latitude, double longitude) {
  return {static_cast<float>(std::cos(latitude) * std::cos(longitude)),
          static_cast<float>(std::cos(latitude) * std::sin(longitude)), static_cast<float>(std::sin(latitude))};
}

MeshInput GenerateSphere() {
  MeshInput mesh;
  // Host vertices: south pole, rings 1 .. kRings - 1 of kSegments each, north pole.
  auto latitudeOf = [](int ring) { return -kPi / 2 + kPi * ring / kRings; };
  auto longitudeOf = [](int segment) { return 2 * kPi * segment / kSegments; };
  const uint32_t south = 0;
  const uint32_t north = 1 + (kRings - 1) * kSegments;
  auto ringVertex = [](int ring, int segment) {
    return static_cast<uint32_t>(1 + (ring - 1) * kSegments + segment % kSegments);
  };
  mesh.vertices.push_back(Spherical(-kPi / 2, 0));
  for (int ring = 1; ring < kRings; ++ring) {
    for (int segment = 0; segment < kSegments; ++segment) {
      mesh.vertices.push_back(Spherical(latitudeOf(ring), longitudeOf(segment)));
    }
  }
  mesh.vertices.push_back(Spherical(kPi / 2, 0));

  // Texture vertices: a (kSegments + 1) x (kRings + 1) grid, column kSegments repeating column 0.
  for (int ring = 0; ring <= kRings; ++ring) {
    for (int segment = 0; segment <= kSegments; ++segment) {
      mesh.textureVertices.push_back({static_cast<float>(segment) / kSegments, static_cast<float>(ring) / kRings, 0});
    }
  }
  auto textureVertex = [](int ring, int segment) { return static_cast<uint32_t>(ring * (kSegments + 1) + segment); };

  auto bandOf = [](int faceRing) { return faceRing * kBands / kRings; };
  auto bandLatitude = [&](int band) { return -kPi / 2 + kPi * (band + 0.5) / kBands; };
  auto addFace = [&](int faceRing, int segment, const int(&ring)[3], const int(&column)[3], uint32_t const(&v)[3]) {
    MeshInputFace face;
    const int band = bandOf(faceRing);
    face.vertices = {v[0], v[1], v[2]};
    face.smoothingGroups = band == kFlatBand ? 0 : 1u << (band % 32);
    face.materialId = static_cast<uint16_t>(1 + segment * 4 / kSegments);
    mesh.faces.push_back(face);
    std::array<uint32_t, 3> texture;
    for (int c = 0; c < 3; ++c) texture[c] = textureVertex(ring[c], column[c]);
    mesh.textureFaces.push_back(texture);
    if (band == kFlatBand) {
      Point3 a = mesh.vertices[v[0]], b = mesh.vertices[v[1]], c = mesh.vertices[v[2]];
      Point3 normal = Normalize(CrossProd(b - a, c - a));
      for (int i = 0; i < 3; ++i) mesh.cornerNormals.push_back(normal);
      return;
    }
    // Smooth around the band, tilted to the band's own latitude: borders between bands are hard.
    for (int c = 0; c < 3; ++c) {
      const bool pole = ring[c] == 0 || ring[c] == kRings;
      const double longitude = longitudeOf(pole ? segment : column[c]);
      mesh.cornerNormals.push_back(Spherical(bandLatitude(band), longitude));
    }
  };

  for (int faceRing = 0; faceRing < kRings; ++faceRing) {
    for (int segment = 0; segment < kSegments; ++segment) {
      const int next = segment + 1;
      if (faceRing == 0) {
        addFace(faceRing, segment, {0, 1, 1}, {segment, next, segment},
                {south, ringVertex(1, next), ringVertex(1, segment)});
      } else if (faceRing == kRings - 1) {
        addFace(faceRing, segment, {faceRing, faceRing, kRings}, {segment, next, segment},
                {ringVertex(faceRing, segment), ringVertex(faceRing, next), north});
      } else {
        const uint32_t a = ringVertex(faceRing, segment), b = ringVertex(faceRing, next);
        const uint32_t c = ringVertex(faceRing + 1, next), d = ringVertex(faceRing + 1, segment);
        addFace(faceRing, segment, {faceRing, faceRing, faceRing + 1}, {segment, next, next}, {a, b, c});
        addFace(faceRing, segment, {faceRing, faceRing + 1, faceRing + 1}, {segment, next, segment}, {a, c, d});
      }
    }
  }
  return mesh;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MiB(size_t bytes) { return bytes / (1024.0 * 1024.0); }

struct Figures {
  double seconds = 1e30;
  size_t vertices = 0;
  size_t peakBytes = 0;
  uint64_t fileBytes = 0;
};

// Keeps the fastest run.
void KeepBest(Figures& best, const Figures& run) {
  if (run.seconds < best.seconds) best = run;
}

Figures BuildIntoFile(const MeshInput& mesh, bool split, const std::wstring& path) {
  // A fresh file each run: an export truncates "mesh.bin" once, not once per mesh.
  std::remove(WideToUtf8(path).c_str());
  const size_t before = heap::current;
  heap::peak = heap::current;
  const auto start = std::chrono::steady_clock::now();
  BufferWriter out;
  if (!out.Open(path)) {
    std::fprintf(stderr, "mesh_build: cannot create %s\n", WideToUtf8(path).c_str());
    std::exit(1);
  }
  size_t vertices = 0;
  if (split) {
    SplitMeshOptions options;
    options.partHasTexCoords = [](uint16_t id) { return id % 2 == 0; };
    for (const MeshPartBlocks& part : BuildSplitMesh(mesh, options, out)) vertices += part.blocks.vertexCount;
  } else {
    WholeMeshOptions options;
    options.hasTexCoords = true;
    vertices = BuildWholeMesh(mesh, options, out).vertexCount;
  }
  const uint64_t fileBytes = out.BytesWritten();
  if (!out.Close()) {
    std::fprintf(stderr, "mesh_build: cannot write %s\n", WideToUtf8(path).c_str());
    std::exit(1);
  }
  const double seconds = Seconds(start);
  return Figures{seconds, vertices, heap::peak - before, fileBytes};
}

// One corner of the reference's stream: the builder's key.
struct CornerVertex {
  Point3 position, normal, uvw;
};
struct SplitCornerVertex {
  Point3 position, normal, uvw;
  uint32_t materialId;
};
// meshoptimizer compares whole records: they must have no padding.
static_assert(sizeof(CornerVertex) == 36 && sizeof(SplitCornerVertex) == 40, "corner records without padding");

template <typename Corner>
std::vector<Corner> CornerStream(const MeshInput& mesh) {
  const size_t cornerCount = mesh.cornerNormals.size();
  std::vector<Corner> stream(cornerCount);
  for (size_t corner = 0; corner < cornerCount; ++corner) {
    Corner& out = stream[corner];
    out.position = mesh.vertices[mesh.faces[corner / 3].vertices[corner % 3]];
    out.normal = mesh.cornerNormals[corner];
    out.uvw = mesh.textureVertices[mesh.textureFaces[corner / 3][corner % 3]];
    if constexpr (sizeof(Corner) == sizeof(SplitCornerVertex)) out.materialId = mesh.faces[corner / 3].materialId;
  }
  return stream;
}

template <typename Corner>
Figures Weld(const std::vector<Corner>& stream) {
  const size_t cornerCount = stream.size();
  const size_t before = heap::current;
  heap::peak = heap::current;
  const auto start = std::chrono::steady_clock::now();
  std::vector<unsigned int> remap(cornerCount);
  const size_t unique =
      meshopt_generateVertexRemap(remap.data(), nullptr, cornerCount, stream.data(), cornerCount, sizeof(Corner));
  std::vector<Corner> vertices(unique);
  meshopt_remapVertexBuffer(vertices.data(), stream.data(), cornerCount, sizeof(Corner), remap.data());
  std::vector<unsigned int> indices(cornerCount);
  meshopt_remapIndexBuffer(indices.data(), nullptr, cornerCount, remap.data());
  const double seconds = Seconds(start);
  return Figures{seconds, unique, heap::peak - before, 0};
}

// Builder and reference runs alternate, so that a busy moment of the machine falls on both.
template <typename Corner>
void Compare(const MeshInput& mesh, bool split, const std::wstring& path, Figures& builder, Figures& reference) {
  const std::vector<Corner> stream = CornerStream<Corner>(mesh);
  for (int run = 0; run < kRuns; ++run) {
    KeepBest(builder, BuildIntoFile(mesh, split, path));
    KeepBest(reference, Weld(stream));
  }
}

double Report(const char* name, size_t triangles, const Figures& builder, const Figures& reference) {
  const double builderRate = triangles / builder.seconds;
  const double referenceRate = triangles / reference.seconds;
  std::printf(
      "%s mesh: builder       %6.2f M triangles/s  (%.1f ms, %zu vertices, %.1f MiB written, "
      "peak working memory %.1f MiB)\n",
      name, builderRate / 1e6, builder.seconds * 1e3, builder.vertices, MiB(builder.fileBytes), MiB(builder.peakBytes));
  std::printf("%s mesh: meshoptimizer %6.2f M triangles/s  (%.1f ms, %zu vertices, peak working memory %.1f MiB)\n",
              name, referenceRate / 1e6, reference.seconds * 1e3, reference.vertices, MiB(reference.peakBytes));
  if (builder.vertices != reference.vertices) {
    std::printf("%s mesh: the vertex counts differ: the two welds do not agree\n", name);
  }
  const double ratio = builderRate / referenceRate;
  std::printf("%s mesh: ratio %.2f\n", name, ratio);
  return ratio;
}

}  // namespace

int main() {
  const MeshInput mesh = GenerateSphere();
  const size_t triangles = mesh.faces.size();
  const size_t inputBytes = mesh.vertices.size() * sizeof(Point3) + mesh.faces.size() * sizeof(MeshInputFace) +
                            mesh.textureVertices.size() * sizeof(Point3) +
                            mesh.textureFaces.size() * sizeof(mesh.textureFaces[0]) +
                            mesh.cornerNormals.size() * sizeof(Point3);
  std::printf("input: %zu triangles, %zu host vertices, %zu texture vertices (%.1f MiB); best of %d runs\n", triangles,
              mesh.vertices.size(), mesh.textureVertices.size(), MiB(inputBytes), kRuns);

  const std::wstring path = GetTempFolder() + L"orvane-mesh-build-" + std::to_wstring(getpid()) + L".bin";
  Figures wholeBuilder, wholeReference, splitBuilder, splitReference;
  Compare<CornerVertex>(mesh, false, path, wholeBuilder, wholeReference);
  const double wholeRatio = Report("whole", triangles, wholeBuilder, wholeReference);
  Compare<SplitCornerVertex>(mesh, true, path, splitBuilder, splitReference);
  const double splitRatio = Report("split", triangles, splitBuilder, splitReference);
  std::remove(WideToUtf8(path).c_str());

  std::printf("ratio: %.2f\n", std::min(wholeRatio, splitRatio));
  return 0;
}
