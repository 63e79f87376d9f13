// HttpPutFile against `curl -T` of the same file to the same local service, in the same run.
// Prints MB/s of both (best of a few rounds), their ratio, and this process's peak resident
// memory after a small and after the large upload (streaming keeps the two alike).
//
// usage: put_throughput [size in MB, default 256] [rounds, default 4]
// The service runs as its own process (orvane-service) so its memory does not count as ours.
//
// A second row uploads to an S3-compatible gateway when S3_ENDPOINT, S3_BUCKET, AWS_ACCESS_KEY_ID
// and AWS_SECRET_ACCESS_KEY are set (e.g. `set -a; . DIR/s3.env; set +a` after `scripts/ceph start
// DIR`): HttpPutFile and curl -T to the same presigned address, the object's size checked by HEAD.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/local_service/s3_storage.h"
#include "base/files.h"
#include "base/text.h"
#include "client/http_transfer.h"
#include "package/json_text.h"

extern char** environ;

namespace {

const char kToken[] = "bench-token";
const std::vector<std::string> kHeaders = {"Content-Type: multipart", "Access-Control-Allow-Origin: *",
                                           "x-amz-acl: private"};

struct Service {
  pid_t pid = -1;
  FILE* output = nullptr;
  std::string base;
};

bool StartService(const std::string& dataFolder, Service* service) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<std::string> args = {ORVANE_SERVICE_PROGRAM, "--port", "0", "--data", dataFolder, "--token", kToken};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&service->pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) return false;
  service->output = fdopen(pipeEnds[0], "r");
  char line[256] = {};
  if (service->output == nullptr || std::fgets(line, sizeof line, service->output) == nullptr) return false;
  service->base = line;
  while (!service->base.empty() && (service->base.back() == '\n' || service->base.back() == '\r'))
    service->base.pop_back();
  return true;
}

void StopService(Service& service) {
  if (service.pid > 0) {
    kill(service.pid, SIGTERM);
    waitpid(service.pid, nullptr, 0);
  }
  if (service.output != nullptr) std::fclose(service.output);
}

// A fresh slot through the token exchange: {fileId, signedUrl}.
bool StorageSlot(const Service& service, std::string* fileId, std::string* signedUrl) {
  Json::Value request(Json::objectValue);
  request["fileName"] = "bench.m3d";
  request["fileContentType"] = "multipart";
  request["uploadToken"] = kToken;
  std::string answer;
  HttpPostJson((service.base + "/api/upload/token").c_str(), &answer, CompactJsonText(request));
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(answer.data(), answer.data() + answer.size(), &root, nullptr)) return false;
  *fileId = root["fileId"].asString();
  *signedUrl = root["signedUrl"].asString();
  return !fileId->empty() && !signedUrl->empty();
}

bool WriteFile(const std::string& path, size_t megabytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::vector<char> chunk(1 << 20);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
  bool written = true;
  for (size_t i = 0; i < megabytes && written; ++i)
    written = std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
  return std::fclose(file) == 0 && written;
}

int Quiet(void*, double, double, double, double) { return 0; }

bool RunCurl(const std::string& url, const std::string& path) {
  std::vector<std::string> args = {"curl", "-s", "-S", "-o", "/dev/null", "-T", path};
  for (const std::string& header : kHeaders) {
    args.push_back("-H");
    args.push_back(header);
  }
  args.push_back(url);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Uploads the file once, ours or curl's; the seconds taken, or a negative number on failure.
double TimedUpload(const Service& service, const std::string& dataFolder, const std::string& path, size_t bytes,
                   bool ours) {
  std::string fileId, url;
  if (!StorageSlot(service, &fileId, &url)) return -1;
  const auto start = std::chrono::steady_clock::now();
  const bool sent =
      ours ? HttpPutFile(url.c_str(), path.c_str(), kHeaders, nullptr, Quiet) == int32_t(bytes) : RunCurl(url, path);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const std::string stored = dataFolder + "/storage/" + fileId;
  std::error_code ignored;
  const bool complete = sent && std::filesystem::file_size(stored, ignored) == bytes;
  std::filesystem::remove(stored, ignored);  // keep the disk from filling up between rounds
  return complete ? elapsed.count() : -1;
}

// Uploads to the gateway once, ours or curl's, to the same presigned address; seconds, or negative.
double TimedGatewayUpload(const S3Store& store, const std::string& url, const std::string& key, const std::string& path,
                          size_t bytes, bool ours) {
  const auto start = std::chrono::steady_clock::now();
  const bool sent =
      ours ? HttpPutFile(url.c_str(), path.c_str(), kHeaders, nullptr, Quiet) == int32_t(bytes) : RunCurl(url, path);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const ObjectCheck check = S3HeadObject(store, key);
  return sent && check.state == StoredState::Found && check.size == int64_t(bytes) ? elapsed.count() : -1;
}

// The gateway row; false when an upload failed. Prints why it is skipped when no gateway is set.
bool GatewayRow(const std::string& path, size_t megabytes, int rounds) {
  const char* names[] = {"S3_ENDPOINT", "S3_BUCKET", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY"};
  for (const char* name : names) {
    if (std::getenv(name) == nullptr) {
      std::printf("gateway row skipped: %s is not set (start one with scripts/ceph start DIR, then load DIR/s3.env)\n",
                  name);
      return true;
    }
  }
  S3StorageOptions options;
  options.endpoint = std::getenv("S3_ENDPOINT");
  options.bucket = std::getenv("S3_BUCKET");
  options.accessKeyId = std::getenv("AWS_ACCESS_KEY_ID");
  options.secretAccessKey = std::getenv("AWS_SECRET_ACCESS_KEY");
  S3Store store;
  std::string error;
  if (!OpenS3Store(options, &store, &error)) {
    std::printf("gateway row skipped: %s\n", error.c_str());
    return true;
  }
  if (S3HeadObject(store, "").state != StoredState::Found) {
    std::printf("gateway row skipped: no bucket %s answers at %s\n", store.bucket.c_str(), options.endpoint.c_str());
    return true;
  }
  const std::string key = "bench/put_throughput.bin";
  const size_t bytes = megabytes << 20;
  int failures = 0;
  double bestOurs = 0, bestCurl = 0;
  for (int round = 0; round < rounds; ++round) {
    // One address for both uploads of the round, as signed for the plug-in's headers.
    const std::string url = S3PutAddress(store, key, "multipart", "private", std::time(nullptr), 900);
    double ours, curl;
    if (round % 2 == 0) {
      ours = TimedGatewayUpload(store, url, key, path, bytes, true);
      curl = TimedGatewayUpload(store, url, key, path, bytes, false);
    } else {
      curl = TimedGatewayUpload(store, url, key, path, bytes, false);
      ours = TimedGatewayUpload(store, url, key, path, bytes, true);
    }
    failures += (ours < 0) + (curl < 0);
    if (ours > 0) bestOurs = std::max(bestOurs, double(megabytes) / ours);
    if (curl > 0) bestCurl = std::max(bestCurl, double(megabytes) / curl);
    std::printf("gateway round %d: HttpPutFile %.1f MB/s, curl -T %.1f MB/s\n", round + 1,
                ours > 0 ? double(megabytes) / ours : 0.0, curl > 0 ? double(megabytes) / curl : 0.0);
  }
  std::printf("gateway %s, file: %zu MB, best of %d rounds\n", options.endpoint.c_str(), megabytes, rounds);
  std::printf("gateway HttpPutFile: %.1f MB/s\n", bestOurs);
  std::printf("gateway curl -T:     %.1f MB/s\n", bestCurl);
  std::printf("gateway ratio:       %.2f\n", bestCurl > 0 ? bestOurs / bestCurl : 0.0);
  if (failures != 0) std::printf("failed gateway uploads: %d\n", failures);
  return failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
  const std::string folder = WideToUtf8(GetTempFolder()) + "orvane-put-bench";
  const std::string dataFolder = folder + "/service";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string small = folder + "/small.bin";
  const std::string large = folder + "/large.bin";
  if (!WriteFile(small, 16) || !WriteFile(large, megabytes)) {
    std::fprintf(stderr, "cannot write the test files in %s\n", folder.c_str());
    return 1;
  }
  Service service;
  if (!StartService(dataFolder, &service)) {
    std::fprintf(stderr, "cannot start %s\n", ORVANE_SERVICE_PROGRAM);
    return 1;
  }

  int failures = 0;
  failures += TimedUpload(service, dataFolder, small, 16u << 20, true) < 0;
  const long smallPeak = PeakResidentKilobytes();
  double bestOurs = 0, bestCurl = 0;
  const double size = double(megabytes);
  for (int round = 0; round < rounds; ++round) {
    // Alternate who goes first, so neither always meets the disk's write-back of the other's file.
    double ours, curl;
    if (round % 2 == 0) {
      ours = TimedUpload(service, dataFolder, large, megabytes << 20, true);
      curl = TimedUpload(service, dataFolder, large, megabytes << 20, false);
    } else {
      curl = TimedUpload(service, dataFolder, large, megabytes << 20, false);
      ours = TimedUpload(service, dataFolder, large, megabytes << 20, true);
    }
    failures += (ours < 0) + (curl < 0);
    if (ours > 0) bestOurs = std::max(bestOurs, size / ours);
    if (curl > 0) bestCurl = std::max(bestCurl, size / curl);
    std::printf("round %d: HttpPutFile %.1f MB/s, curl -T %.1f MB/s\n", round + 1, ours > 0 ? size / ours : 0.0,
                curl > 0 ? size / curl : 0.0);
  }
  const long largePeak = PeakResidentKilobytes();
  StopService(service);

  std::printf("file: %zu MB, best of %d rounds\n", megabytes, rounds);
  std::printf("HttpPutFile: %.1f MB/s\n", bestOurs);
  std::printf("curl -T:     %.1f MB/s\n", bestCurl);
  std::printf("ratio:       %.2f\n", bestCurl > 0 ? bestOurs / bestCurl : 0.0);
  std::printf("peak resident memory of this process: %.1f MB after a 16 MB upload, %.1f MB after %zu MB uploads\n",
              smallPeak / 1024.0, largePeak / 1024.0, megabytes);
  if (failures != 0) std::printf("failed uploads: %d\n", failures);
  const bool gatewayOk = GatewayRow(large, megabytes, rounds);
  std::filesystem::remove_all(folder);
  return failures == 0 && gatewayOk ? 0 : 1;
}
