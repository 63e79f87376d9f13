#include "core/scene/scene_exporter.h"

#include <cstdint>

#include "client/scene_package.h"
#include "client/scene_upload.h"
#include "core/host/camera_views.h"
#include "core/host/host_log.h"
#include "core/host/scene_traversal.h"
#include "core/orvane_core.h"
#include "core/scene/buffer_writer.h"
#include "core/scene/material_resolution.h"
#include "core/scene/mesh_resolution.h"
#include "core/scene/package_name.h"
#include "core/scene/scene_document.h"
#include "core/user_messages.h"
#include "sdk/files.h"
#include "sdk/host.h"

void SceneExporter::ExportScene(const std::wstring& uploadToken, const std::wstring& packageName, bool developMode) {
  const std::wstring folder = GetTempFolder();
  const std::wstring documentPath = folder + L"main.m3d";
  const std::wstring bufferPath = folder + L"mesh.bin";
  const std::wstring packagePath = PackagePathInFolder(folder, packageName);
  stop = ExportStop::None;
  stopNodeName.clear();

  // Every file must be written whole before anything goes out: a package short of a file would
  // be published as if it were the scene.
  if (!BuildMeshBuffer(bufferPath)) {
    ReportExportStop(folder);
    ReleaseRecords();
    return;
  }

  Interface* host = GetCOREInterface();
  host->RefreshUI();
  if (!WriteSceneDocument(documentPath)) stop = ExportStop::FileNotWritten;

  if (stop == ExportStop::None) {
    host->RefreshUI();
    if (!WriteScenePackage(packagePath, bufferPath, documentPath)) stop = ExportStop::FileNotWritten;
  }

  if (stop == ExportStop::None) {
    WriteHostLog(SYSLOG_INFO, L"Scene package written: " + packagePath);
    host->RefreshUI();
    UploadScenePackage(packagePath, uploadToken, developMode);
  } else {
    ReportExportStop(folder);
  }
  ReleaseRecords();
}

bool SceneExporter::BuildMeshBuffer(const std::wstring& bufferPath) {
  BufferWriter buffer;
  if (!buffer.Open(bufferPath)) {
    stop = ExportStop::FileNotWritten;
    return false;
  }

  Interface* host = GetCOREInterface();
  INode* root = host != nullptr ? host->GetRootNode() : nullptr;
  if (root == nullptr) {
    buffer.Close();
    stop = ExportStop::NothingToExport;
    return false;
  }

  nodes.clear();
  materials.clear();
  meshes.clear();
  textures.clear();
  cameras.clear();
  CollectSceneNodes(root, nodes, cameras);
  views = ReadCameraViews(cameras, *host);
  sourceName = host->GetCurFileName();
  if (nodes.empty()) {
    buffer.Close();
    stop = ExportStop::NothingToExport;
    return false;
  }

  NameCounters counters;
  MaterialContext materialContext{materials, textures, counters, GetTempFolder()};
  MeshContext meshContext{meshes, counters, buffer};
  owner->SetExportProgress(0);
  const unsigned n = static_cast<unsigned>(nodes.size());
  for (unsigned i = 0; i < n; ++i) {
    // The material decides whether the new mesh carries texture coordinates: resolve it first.
    ResolveMaterial(nodes[i], materialContext);
    ResolveMesh(nodes[i], meshContext);
    if (meshContext.meshTooLarge) {
      buffer.Close();
      stop = ExportStop::MeshTooLarge;
      stopNodeName = nodes[i].node->GetName();
      return false;
    }
    if (materialContext.textureWriteFailed) {
      buffer.Close();
      stop = ExportStop::FileNotWritten;
      return false;
    }
    owner->SetExportProgress(static_cast<int>(i * 100u / n));
  }
  // A buffer that could not be written whole would not match the records: nothing is uploaded.
  if (!buffer.Close()) {
    stop = ExportStop::FileNotWritten;
    return false;
  }
  // The document addresses "mesh.bin" with signed 32-bit offsets.
  if (BufferBytes(meshes) > INT32_MAX) {
    stop = ExportStop::BufferTooLarge;
    return false;
  }
  return true;
}

int64_t BufferBytes(const std::vector<std::unique_ptr<MeshRecord>>& meshes) {
  int64_t total = 0;
  for (const auto& record : meshes) {
    total += int64_t{record->vertexBytes} + record->indexBytes;
    for (const MeshRecord& part : record->parts) total += int64_t{part.vertexBytes} + part.indexBytes;
  }
  return total;
}

bool SceneExporter::WriteSceneDocument(const std::wstring& documentPath) {
  return WriteSceneDocumentFile(documentPath, BuildSceneDocument(*this, owner->GetVersion()));
}

bool SceneExporter::WriteScenePackage(const std::wstring& archivePath, const std::wstring& meshBufferPath,
                                      const std::wstring& sceneDocumentPath) {
  std::vector<PackageEntry> entries = {PackageEntryForFile(meshBufferPath), PackageEntryForFile(sceneDocumentPath)};
  for (const TextureEntry& texture : textures) entries.push_back({texture.uri, texture.packagePath});
  // The bar runs again from 0 over the archive, as it does over the meshes and the upload.
  PackageOptions options;
  int shown = -1;
  options.progress = [&](uint64_t done, uint64_t total) {
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (owner == nullptr || percent == shown) return;
    shown = percent;
    owner->SetExportProgress(percent);
  };
  return WritePackageArchive(archivePath, entries, options) >= 0;
}

int ExportUploadProgress(void* exporter, double, double, double uploadTotal, double uploadNow) {
  // The total is 0 until libcurl knows it.
  if (uploadTotal == 0) return 0;
  static_cast<SceneExporter*>(exporter)->owner->SetExportProgress(static_cast<int>(uploadNow / uploadTotal * 100));
  return 0;
}

void SceneExporter::UploadScenePackage(const std::wstring& archivePath, const std::wstring& uploadToken,
                                       bool developMode) {
  SceneUploadRequest request;
  request.archivePath = archivePath;
  request.uploadToken = uploadToken;
  // The service shows the scene file's own name (extension kept) with ".m3d".
  request.fileName = (sourceName.empty() ? std::wstring(L"unnamed") : sourceName) + L".m3d";
  request.developMode = developMode;
  request.runningVersion = owner->GetVersion();
  request.progressData = this;
  request.progressFunction = ExportUploadProgress;
  request.betweenSteps = [] { GetCOREInterface()->RefreshUI(); };
  ShowUserMessage(MessageForUpload(UploadScenePackageArchive(request).outcome));
}

void SceneExporter::ReportExportStop(const std::wstring& tempFolder) const {
  const ExportStopReport report = ReportForExportStop(stop, stopNodeName, tempFolder);
  if (!report.logLine.empty()) WriteHostLog(report.logLevel, report.logLine);
  ShowUserMessage(report.message);
}

void SceneExporter::ReleaseRecords() {
  nodes.clear();
  materials.clear();
  meshes.clear();
}
