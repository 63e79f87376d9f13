#include "core/scene/scene_exporter.h"

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/files.h"
#include "base/text.h"
#include "core/host/camera_views.h"
#include "core/host/host_log.h"
#include "core/host/scene_traversal.h"
#include "core/walk/material_resolution.h"
#include "core/walk/mesh_resolution.h"
#include "core/write/buffer_writer.h"
#include "core/write/package_name.h"
#include "core/write/scene_document.h"
#include "core/write/texture_encoder.h"
#include "package/deflate_while_writing.h"
#include "package/scene_package.h"
#include "sdk/host.h"

SceneExportOutcome ExportScene(const SceneExportRequest& request, const RunHooks& hooks) {
  SceneExportOutcome outcome;
  outcome.tempFolder = GetTempFolder();
  const std::wstring& folder = outcome.tempFolder;
  const std::wstring documentPath = folder + L"main.m3d";
  const std::wstring bufferPath = folder + L"mesh.bin";
  const std::wstring packagePath = PackagePathInFolder(folder, request.packageName);
  SceneRecords records;

  // Every file must be written whole before anything goes out: a package short of a file would
  // be published as if it were the scene.
  std::optional<PredeflatedData> meshBufferStream;
  outcome.stop = WalkSceneIntoBuffer(records, bufferPath, hooks, &outcome.stopNodeName, &meshBufferStream);
  if (outcome.stop != ExportStop::None) return outcome;
  // The walk's tables were freed in pieces that glibc keeps for reuse; the archive's buffers come
  // from fresh mappings and would add to them in the peak.
  malloc_trim(0);

  hooks.BetweenSteps();
  if (!WriteSceneDocument(records, documentPath, request.runningVersion)) {
    outcome.stop = ExportStop::FileNotWritten;
    return outcome;
  }
  hooks.BetweenSteps();
  if (!WriteScenePackage(records, packagePath, bufferPath, documentPath, hooks, meshBufferStream)) {
    outcome.stop = ExportStop::FileNotWritten;
    return outcome;
  }
  WriteHostLog(SYSLOG_INFO, L"Scene package written: " + packagePath);
  hooks.BetweenSteps();
  outcome.upload = UploadScenePackage(records, packagePath, request, hooks);
  return outcome;
}

ExportStop WalkSceneIntoBuffer(SceneRecords& records, const std::wstring& bufferPath, const RunHooks& hooks,
                               std::wstring* stopNodeName, std::optional<PredeflatedData>* meshBufferStream) {
  // The compressing threads would idle while this one walks: they compress "mesh.bin" as it
  // grows, and packing it is then a copy. Without the stream the archive compresses the file.
  // Declared first: the writer hands it its last bytes as it closes.
  DeflateWhileWriting deflate;
  BufferWriter buffer;
  if (!buffer.Open(bufferPath)) return ExportStop::FileNotWritten;
  if (meshBufferStream != nullptr) {
    meshBufferStream->reset();
    if (deflate.Begin(bufferPath, bufferPath + L".deflated")) buffer.DeflateAlongside(&deflate);
  }

  Interface* host = GetCOREInterface();
  INode* root = host != nullptr ? host->GetRootNode() : nullptr;
  if (root == nullptr) {
    buffer.Close();
    return ExportStop::NothingToExport;
  }

  records.nodes.clear();
  records.materials.clear();
  records.meshes.clear();
  records.textures.clear();
  records.cameras.clear();
  CollectSceneNodes(root, records.nodes, records.cameras);
  records.views = ReadCameraViews(records.cameras, *host);
  records.sourceName = host->GetCurFileName();
  if (records.nodes.empty()) {
    buffer.Close();
    return ExportStop::NothingToExport;
  }

  NameCounters counters;
  // Declared before the loop's early returns so that every return waits for the worker.
  TextureEncoder textureEncoder;
  MaterialContext materialContext{records.materials, records.textures, counters, GetTempFolder()};
  materialContext.textureEncoder = &textureEncoder;
  MeshContext meshContext{records.meshes, counters, buffer};
  hooks.Progress(0);
  const unsigned n = static_cast<unsigned>(records.nodes.size());
  for (unsigned i = 0; i < n; ++i) {
    materialContext.step = i;
    // The material decides whether the new mesh carries texture coordinates: resolve it first.
    ResolveMaterial(records.nodes[i], materialContext);
    ResolveMesh(records.nodes[i], meshContext);
    if (meshContext.meshTooLarge) {
      buffer.Close();
      // The walk would have stopped at an earlier node whose texture could not be written.
      if (std::optional<unsigned> failed = textureEncoder.Finish(); failed && *failed < i) {
        return ExportStop::FileNotWritten;
      }
      if (stopNodeName != nullptr) *stopNodeName = records.nodes[i].node->GetName();
      return ExportStop::MeshTooLarge;
    }
    if (materialContext.textureWriteFailed || textureEncoder.FirstFailure()) {
      buffer.Close();
      return ExportStop::FileNotWritten;
    }
    hooks.Progress(static_cast<int>(i * 100u / n));
  }
  // Every texture file is written before the archive packs them.
  if (textureEncoder.Finish()) {
    buffer.Close();
    return ExportStop::FileNotWritten;
  }
  // A buffer that could not be written whole would not match the records: nothing is uploaded.
  if (!buffer.Close()) return ExportStop::FileNotWritten;
  if (meshBufferStream != nullptr) *meshBufferStream = deflate.Finish(buffer.BytesWritten());
  // The document addresses "mesh.bin" with signed 32-bit offsets.
  if (BufferBytes(records.meshes) > INT32_MAX) return ExportStop::BufferTooLarge;
  return ExportStop::None;
}

int64_t BufferBytes(const std::vector<std::unique_ptr<MeshRecord>>& meshes) {
  int64_t total = 0;
  for (const auto& record : meshes) {
    total += int64_t{record->vertexBytes} + record->indexBytes;
    for (const MeshRecord& part : record->parts) total += int64_t{part.vertexBytes} + part.indexBytes;
  }
  return total;
}

bool WriteSceneDocument(const SceneRecords& records, const std::wstring& documentPath,
                        const std::string& runningVersion) {
  return WriteSceneDocumentFile(documentPath, BuildSceneDocument(records, runningVersion.c_str()));
}

bool WriteScenePackage(const SceneRecords& records, const std::wstring& archivePath, const std::wstring& meshBufferPath,
                       const std::wstring& sceneDocumentPath, const RunHooks& hooks,
                       const std::optional<PredeflatedData>& meshBufferStream) {
  std::vector<PackageEntry> entries = {PackageEntryForFile(meshBufferPath), PackageEntryForFile(sceneDocumentPath)};
  entries[0].predeflated = meshBufferStream;
  for (const TextureEntry& texture : records.textures) entries.push_back({texture.uri, texture.packagePath});
  // The bar runs again from 0 over the archive, as it does over the meshes and the upload.
  PackageOptions options;
  int shown = -1;
  options.progress = [&](uint64_t done, uint64_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == shown) return;
    shown = percent;
    hooks.Progress(percent);
  };
  const bool written = WritePackageArchive(archivePath, entries, options) >= 0;
  // The stream is "mesh.bin" once more in the temporary folder; the archive holds it now.
  if (meshBufferStream) std::remove(WideToUtf8(meshBufferStream->streamPath).c_str());
  return written;
}

UploadOutcome UploadScenePackage(const SceneRecords& records, const std::wstring& archivePath,
                                 const SceneExportRequest& request, const RunHooks& hooks) {
  SceneUploadRequest upload;
  upload.archivePath = archivePath;
  upload.uploadToken = request.uploadToken;
  // The service shows the scene file's own name (extension kept) with ".m3d".
  upload.fileName = (records.sourceName.empty() ? std::wstring(L"unnamed") : records.sourceName) + L".m3d";
  upload.developMode = request.developMode;
  upload.runningVersion = request.runningVersion;
  RunHooks progress = hooks;  // libcurl's progress data is no const pointer
  upload.progressData = &progress;
  upload.progressFunction = UploadProgressToHooks;
  upload.betweenSteps = [&hooks] { hooks.BetweenSteps(); };
  return UploadScenePackageArchive(upload).outcome;
}
