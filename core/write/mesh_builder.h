// Welds the corners of a triangle mesh into shared vertices and appends the vertex and index
// blocks to "mesh.bin": as one whole mesh, or split into one part per material ID.
//
// A corner's key is its host vertex's position, its corner normal, its texture vertex (u, v, w)
// when texture coordinates take part, and its face's material ID when the mesh is split. Keys
// compare as floats: a NaN component never matches (not even itself) and +0 matches -0. A corner
// is compared only with the keys already made for its own host vertex, so the cost follows the
// number of distinct keys per vertex, not the size of the mesh.
//
// Output order: host vertices ascending, and each vertex's keys in the order their first corner
// appears (faces in order, corners 0, 1, 2); host vertices that no face uses give nothing.
// Triangles follow in face order, corners 0, 1, 2, or 2, 1, 0 for a mirrored node.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/model/mesh_input.h"
#include "core/write/buffer_writer.h"
#include "sdk/geom.h"

// What one vertex and index block pair holds, in step with the bytes written.
struct MeshBlocks {
  int32_t vertexCount = 0;
  int32_t vertexBytes = 0;  // vertexCount x 18, or x 26 with texture coordinates
  int32_t indexBytes = 0;   // triangles x 3 x IndexWidth(vertexCount)
  // False when the welded mesh's byte counts pass the records' signed 32-bit fields: the counts
  // are then 0, and the blocks may have been written in part. The export cannot hold such a mesh.
  bool fits = true;
};

struct MeshPartBlocks {
  uint16_t materialId = 0;
  bool hasTexCoords = false;
  MeshBlocks blocks;
};

struct WholeMeshOptions {
  bool mirrored = false;
  // Vertices carry texture coordinates (0, 0 when the mesh has no texture vertices), and texture
  // vertices take part in the key.
  bool hasTexCoords = false;
};

struct SplitMeshOptions {
  bool mirrored = false;
  // Whether the part of a material ID carries texture coordinates; empty: no part does.
  // Texture vertices take part in the key whatever it says, so seams split every part.
  std::function<bool(uint16_t materialId)> partHasTexCoords;
};

// Face and texture indices in range, one normal per corner, and one texture face per face when
// there are texture vertices. A mesh that is not is built as no mesh.
bool IsWellFormed(const MeshInput& mesh);

// Corners are numbered in 31 bits while welding; a mesh with more (over 715 million faces) could
// not fit anyway, since its index block alone would pass 2^31 bytes. Such a mesh is built as a
// mesh that does not fit (nothing written).
bool CornersFitBuffer(const MeshInput& mesh);

// A node's transformation turns its geometry inside out when (r0 x r1) . r2 < 0, in 32-bit floats.
bool IsMirrored(const Matrix3& transform);

// The normals of every corner, 3 per face, as the builder reads them: the input's own, or those
// the host's mesh gives on demand (MeshInput::cornerNormal).
std::vector<Point3> CornerNormalsOf(const MeshInput& mesh);

// Appends one vertex block and one index block.
MeshBlocks BuildWholeMesh(const MeshInput& mesh, const WholeMeshOptions& options, BufferWriter& out);

// Appends, for each material ID of the faces in ascending order, the part's vertex block and
// index block; every part counts its vertices from 0 and takes its own index width. A mesh with
// too many corners gives one part that does not fit.
std::vector<MeshPartBlocks> BuildSplitMesh(const MeshInput& mesh, const SplitMeshOptions& options, BufferWriter& out);
