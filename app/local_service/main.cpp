// orvane-service: the local service as a program. Prints its base address as the first line of
// standard output, the viewer's list page on the second, then one log line per request, and
// serves until interrupted.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/local_service/local_service.h"
#include "base/files.h"
#include "base/text.h"

namespace {

const char kUsage[] =
    "usage: orvane-service [--host ADDRESS] [--port N] [--data DIR] [--version TEXT]\n"
    "                      [--token TOKEN]... [--token-file FILE] [--plugin FILE]\n"
    "                      [--tls-cert FILE --tls-key FILE] [--max-upload BYTES]\n"
    "                      [--storage folder|s3 --s3-endpoint URL --s3-bucket NAME [--s3-region R]]\n"
    "  --host      address to listen on (default 127.0.0.1)\n"
    "  --port      port to listen on; 0 picks a free one (default 0)\n"
    "  --data      folder for the request log, stored uploads and assets\n"
    "              (default: orvane-service in the temporary folder)\n"
    "  --version   version the information documents announce (default: this build's)\n"
    "  --token     an accepted upload token; repeat for more (other users can read it in\n"
    "              the process list: prefer --token-file)\n"
    "  --token-file  a file of accepted upload tokens, one per line\n"
    "  --plugin    file served as the update package\n"
    "  --tls-cert, --tls-key   PEM certificate chain and key: serve HTTPS\n"
    "  --max-upload  the largest upload stored; larger ones are refused with 413\n"
    "              (default 4294967296, 4 GiB)\n"
    "  --storage   where uploads go: folder (the data folder, default) or s3 (an S3-compatible\n"
    "              store the clients upload to through presigned addresses)\n"
    "  --s3-endpoint  the store's address, e.g. http://127.0.0.1:7480 (path-style requests)\n"
    "  --s3-bucket    the bucket uploads go to\n"
    "  --s3-region    the region signed into the addresses (default us-east-1)\n"
    "The storage signing key is ORVANE_SIGNING_SECRET when set, else random per start.\n"
    "The S3 credentials are AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, from the environment only.\n"
    "The browser viewer of what it stores is at the base address's / (printed second).\n";

// One token a line; line ends (LF or CR LF) are not part of the token, empty lines are skipped.
bool ReadTokenFile(const char* path, std::vector<std::string>* tokens) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::string line;
  for (int c = std::fgetc(file);; c = std::fgetc(file)) {
    if (c == EOF || c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) tokens->push_back(line);
      line.clear();
      if (c == EOF) break;
    } else {
      line += static_cast<char>(c);
    }
  }
  bool readAll = !std::ferror(file);
  std::fclose(file);
  return readAll;
}

bool ParseOptions(int argc, char** argv, LocalServiceOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") return false;
    if (i + 1 >= argc) {
      std::fprintf(stderr, "orvane-service: %s needs a value\n", name.c_str());
      return false;
    }
    const char* value = argv[++i];
    if (name == "--host") {
      options->host = value;
    } else if (name == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value, &end, 10);
      if (*value == '\0' || *end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "orvane-service: --port needs a number from 0 to 65535\n");
        return false;
      }
      options->port = static_cast<int>(port);
    } else if (name == "--data") {
      options->dataFolder = value;
    } else if (name == "--version") {
      options->version = value;
    } else if (name == "--token") {
      options->tokens.push_back(value);
    } else if (name == "--token-file") {
      if (!ReadTokenFile(value, &options->tokens)) {
        std::fprintf(stderr, "orvane-service: cannot read the token file %s\n", value);
        return false;
      }
    } else if (name == "--plugin") {
      options->pluginFile = value;
    } else if (name == "--tls-cert") {
      options->tlsCertificateFile = value;
    } else if (name == "--tls-key") {
      options->tlsKeyFile = value;
    } else if (name == "--max-upload") {
      char* end = nullptr;
      const unsigned long long bytes = std::strtoull(value, &end, 10);
      if (*value < '0' || *value > '9' || *end != '\0' || bytes == 0) {
        std::fprintf(stderr, "orvane-service: --max-upload needs a positive number of bytes\n");
        return false;
      }
      options->maxUploadBytes = bytes;
    } else if (name == "--storage") {
      const std::string storage = value;
      if (storage != "folder" && storage != "s3") {
        std::fprintf(stderr, "orvane-service: --storage is folder or s3\n");
        return false;
      }
      options->storage = storage == "s3" ? LocalServiceOptions::Storage::S3 : LocalServiceOptions::Storage::Folder;
    } else if (name == "--s3-endpoint") {
      options->s3.endpoint = value;
    } else if (name == "--s3-bucket") {
      options->s3.bucket = value;
    } else if (name == "--s3-region") {
      options->s3.region = value;
    } else {
      std::fprintf(stderr, "orvane-service: unknown option %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  LocalServiceOptions options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.dataFolder.empty()) options.dataFolder = WideToUtf8(GetTempFolder()) + "orvane-service";
  // From the environment rather than the command line, where every user could read it.
  if (const char* secret = std::getenv("ORVANE_SIGNING_SECRET")) options.signingSecret = secret;
  if (const char* key = std::getenv("AWS_ACCESS_KEY_ID")) options.s3.accessKeyId = key;
  if (const char* secret = std::getenv("AWS_SECRET_ACCESS_KEY")) options.s3.secretAccessKey = secret;
  std::mutex output;
  options.onRequest = [&output](const std::string& line) {
    std::lock_guard<std::mutex> lock(output);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  // Where an asset went: its record names its files, which lie in storage/ under their ids.
  options.onAsset = [&output, &options](const AssetRecord& asset, const std::string& recordPath) {
    std::lock_guard<std::mutex> lock(output);
    const std::string where = options.storage == LocalServiceOptions::Storage::S3 ? "bucket " + options.s3.bucket
                                                                                  : options.dataFolder + "/storage";
    std::printf("asset %s (%s, %zu files in %s): %s\n", asset.assetId.c_str(), asset.type.c_str(), asset.fileIds.size(),
                where.c_str(), recordPath.c_str());
    std::fflush(stdout);
  };

  // Served threads inherit this mask, so the interrupt reaches the sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  LocalService service(options);
  std::string error;
  if (!service.Start(&error)) {
    std::fprintf(stderr, "orvane-service: %s\n", error.c_str());
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(output);
    std::printf("%s\n", service.BaseAddress().c_str());
    // The first line stays the bare address: scripts and benchmarks read it.
    std::printf("viewer: %s/\n", service.BaseAddress().c_str());
    std::fflush(stdout);
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  service.Stop();
  return 0;
}
