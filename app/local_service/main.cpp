// orvane-service: the local service as a program. Prints its base address as the first line of
// standard output, the viewer's list page on the second, then one log line per request, and
// serves until SIGINT or SIGTERM, which stop it once the requests it holds are answered.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/local_service/local_service.h"
#include "base/files.h"
#include "base/text.h"

namespace {

const char kProgram[] = "orvane-service";

const char kFooter[] =
    "Upload tokens come from --token-file (one a line); --token puts one on the command line, where\n"
    "other users can read it in the process list. Without any, every upload is refused.\n"
    "Environment: ORVANE_SIGNING_SECRET (the storage signing key, else random per start);\n"
    "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (the S3 credentials, from the environment only).\n"
    "The browser viewer of what it stores is at the base address's / (printed second).\n"
    "Exit status: 0 after SIGINT or SIGTERM, 1 when it cannot start (e.g. the port is in use),\n"
    "2 for a usage error.";

// One token a line; line ends (LF or CR LF) are not part of the token, empty lines are skipped.
bool ReadTokenFile(const std::string& path, std::vector<std::string>* tokens) {
  // Opened in binary mode so CR LF line ends reach the loop unchanged and are stripped there,
  // whatever the platform.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string line;
  // One character at a time, with EOF ending a line like a line feed, so a last line without a
  // line feed still counts; e.g. "a\r\n\r\nb" gives the tokens "a" and "b".
  for (int c = std::fgetc(file);; c = std::fgetc(file)) {
    if (c == EOF || c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) tokens->push_back(line);
      line.clear();
      // The break comes only after the pending line has been flushed above.
      if (c == EOF) break;
    } else {
      line += static_cast<char>(c);
    }
  }
  // A read error makes the result false even though the tokens read before it remain in *tokens;
  // reaching the end of the file alone is success.
  bool readAll = !std::ferror(file);
  std::fclose(file);
  return readAll;
}

std::string ProgramFolder() {
  std::error_code ignored;
  // The running executable is found through Linux's /proc; a failure is ignored and leaves the
  // path empty.
  return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

// Installed, the viewer lies in share/orvane/viewer beside bin/; in the build tree the library's
// default (the source folder's viewer) applies.
std::string InstalledViewerFolder() {
  // E.g. /opt/x/bin/orvane-service gives /opt/x/share/orvane/viewer once lexically_normal removes
  // the "..".
  const std::filesystem::path folder =
      (std::filesystem::path(ProgramFolder()) / ".." / "share" / "orvane" / "viewer").lexically_normal();
  std::error_code ignored;
  // scene.html marks an installed viewer; an empty result leaves the service's own default viewer
  // folder in force.
  return std::filesystem::is_regular_file(folder / "scene.html", ignored) ? folder.string() : "";
}

// Status 2 is the usage-error exit status that the footer promises.
int UsageError(const std::string& reason) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, reason.c_str(), kProgram);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  LocalServiceOptions options;
  // The program logs text lines by default, although the options default to JSON lines.
  std::string tokenFile, storage = "folder", logFormat = "text";
  CLI::App app("The local Orvane service: the online service and its storage, played on this machine.", kProgram);
  app.footer(kFooter);
  app.add_option("--host", options.host, "address to listen on")->capture_default_str()->type_name("ADDRESS");
  // 0 passes the range check and asks the service for a free port.
  app.add_option("--port", options.port, "port to listen on; 0 picks a free one")
      ->capture_default_str()
      ->type_name("N")
      ->check(CLI::Range(0, 65535).description(""));
  app.add_option("--data", options.dataFolder,
                 "folder for the request log, stored uploads and assets (default: orvane-service in the "
                 "temporary folder)")
      ->type_name("DIR");
  app.add_option("--version", options.version, "version the information documents announce (default: this build's)")
      ->type_name("TEXT");
  app.add_option("--token-file", tokenFile, "a file of accepted upload tokens, one per line")->type_name("FILE");
  // expected(1) with TakeAll makes each --token take one value and makes repeated options append
  // to the list rather than replace it.
  app.add_option("--token", options.tokens, "an accepted upload token; repeat for more (prefer --token-file)")
      ->type_name("TOKEN")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--plugin", options.pluginFile, "file served as the update package")->type_name("FILE");
  auto* cert = app.add_option("--tls-cert", options.tlsCertificateFile, "PEM certificate chain: serve HTTPS")
                   ->type_name("FILE");
  auto* key = app.add_option("--tls-key", options.tlsKeyFile, "PEM key of --tls-cert")->type_name("FILE");
  // Each TLS file requires the other, so giving only one is a usage error rather than a quiet fall
  // back to HTTP.
  cert->needs(key);
  key->needs(cert);
  app.add_option("--max-upload", options.maxUploadBytes, "the largest upload stored; larger ones are refused with 413")
      ->capture_default_str()
      ->type_name("BYTES")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Digits only, because strtoull would skip leading spaces and accept a sign; the
            // strtoull test then refuses zero, and errno catches values beyond unsigned long long.
            const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            errno = 0;
            if (digits && std::strtoull(text.c_str(), nullptr, 10) > 0 && errno == 0) return "";
            return "needs a positive number of bytes, not \"" + text + "\"";
          },
          ""));
  app.add_option("--storage", storage,
                 "where uploads go: folder (the data folder) or s3 (an S3-compatible store the clients upload "
                 "to through presigned addresses)")
      ->capture_default_str()
      ->type_name("folder|s3")
      ->check(CLI::IsMember({"folder", "s3"}).description(""));
  app.add_option("--s3-endpoint", options.s3.endpoint,
                 "the store's address, e.g. http://127.0.0.1:7480 (path-style requests)")
      ->type_name("URL");
  app.add_option("--s3-bucket", options.s3.bucket, "the bucket uploads go to")->type_name("NAME");
  app.add_option("--s3-region", options.s3.region, "the region signed into the addresses")
      ->capture_default_str()
      ->type_name("R");
  app.add_option("--log-format", logFormat,
                 "the request lines on standard output: text, one short line a request, or json, the lines "
                 "of requests.jsonl in the data folder")
      ->capture_default_str()
      ->type_name("text|json")
      ->check(CLI::IsMember({"text", "json"}).description(""));
  try {
    // In CLI11, CallForHelp is itself a ParseError, so it must be caught first for --help to print
    // and exit 0 rather than count as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  // Tokens from the file are appended after any given with --token.
  if (!tokenFile.empty() && !ReadTokenFile(tokenFile, &options.tokens)) {
    return UsageError("cannot read the token file " + tokenFile);
  }
  // The IsMember check leaves only "folder" or "s3", so anything but "s3" means folder storage.
  options.storage = storage == "s3" ? LocalServiceOptions::Storage::S3 : LocalServiceOptions::Storage::Folder;
  options.requestLineFormat = logFormat == "json" ? LocalServiceOptions::RequestLineFormat::Json
                                                  : LocalServiceOptions::RequestLineFormat::Text;
  // Always assigned, possibly empty, which keeps the library's default in the build tree.
  options.viewerFolder = InstalledViewerFolder();
  if (options.dataFolder.empty()) options.dataFolder = WideToUtf8(GetTempFolder()) + "orvane-service";
  // From the environment rather than the command line, where every user could read it.
  if (const char* secret = std::getenv("ORVANE_SIGNING_SECRET")) options.signingSecret = secret;
  if (const char* id = std::getenv("AWS_ACCESS_KEY_ID")) options.s3.accessKeyId = id;
  if (const char* secret = std::getenv("AWS_SECRET_ACCESS_KEY")) options.s3.secretAccessKey = secret;
  // Request lines arrive on connection threads and asset lines as well; this lock keeps them and
  // the startup lines whole and unmixed on standard output.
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
  bool anyToken = false;
  // Only a non-empty token counts, matching the service, which ignores empty ones.
  for (const std::string& token : options.tokens) anyToken = anyToken || !token.empty();

  // Served threads inherit this mask, so the interrupt reaches the sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // This must come before Start: the threads made later inherit the blocked set, so the signals
  // wait for sigwait instead of ending the process or landing on a worker.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The service receives its own copy of options, so nothing set after this line reaches it.
  LocalService service(options);
  std::string error;
  if (!service.Start(&error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  // Warned only after a successful start, so a failed start prints its error alone.
  if (!anyToken) {
    std::fprintf(stderr, "%s: warning: no upload token is set (--token-file FILE): every upload will be refused\n",
                 kProgram);
  }
  {
    std::lock_guard<std::mutex> lock(output);
    // The address is flushed immediately because a reader of the pipe may block on it before any
    // request arrives.
    std::printf("%s\n", service.BaseAddress().c_str());
    // The first line stays the bare address: scripts and benchmarks read it.
    std::printf("viewer: %s/\n", service.BaseAddress().c_str());
    std::fflush(stdout);
  }
  int received = 0;
  // Blocks until SIGINT or SIGTERM is pending; received tells which one, for the message below.
  sigwait(&stopSignals, &received);
  // Stop() closes the listening socket first, then waits for the requests in progress.
  std::fprintf(stderr, "%s: %s: finishing the requests in progress\n", kProgram, received == SIGINT ? "SIGINT" : "SIGTERM");
  service.Stop();
  std::fprintf(stderr, "%s: stopped\n", kProgram);
  // Exit status 0 after a signal, as the footer states.
  return 0;
}
