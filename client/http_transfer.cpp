#include "client/http_transfer.h"

// Callers hand us libcurl's classic progress function (CURLOPT_PROGRESSFUNCTION), which the
// library marks deprecated in favour of the 64-bit one; keep using it without the warning.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Read at every transfer, so the setting can change between calls.
std::string ExtraRootsFile() {
  const char* file = std::getenv("ORVANE_CA_FILE");
  return file != nullptr ? file : "";
}

// Runs after libcurl has loaded the default trust store into the context, so the file's
// certificates are added to it; CURLOPT_CAINFO would replace the default store instead.
CURLcode AddExtraRoots(CURL* /*curl*/, void* sslContext, void* caFile) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  const std::string& file = *static_cast<const std::string*>(caFile);
  if (store == nullptr || X509_STORE_load_file(store, file.c_str()) != 1) {
    ERR_clear_error();
    return CURLE_SSL_CACERT_BADFILE;  // a named but unreadable file fails the transfer loudly
  }
  return CURLE_OK;
}

// Every transfer checks the peer: the uploads carry the user's token and files.
// extraRoots must outlive the transfer.
void VerifyPeer(CURL* curl, const std::string& extraRoots) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (extraRoots.empty()) return;
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, AddExtraRoots);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &extraRoots);
}

// A whole number of seconds from the setting, or fallback when it is unset or not a positive
// number. Read at every transfer, like the trusted roots.
long SecondsSetting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return (*end == '\0' && value > 0) ? value : fallback;
}

// No transfer waits for ever on a silent peer: connecting has a time-out, and a transfer whose
// bytes stop moving (under one byte a second for the stall time) ends. A slow upload that keeps
// moving is never cut, however long it takes.
void LimitWaiting(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, SecondsSetting("ORVANE_CONNECT_TIMEOUT", 30));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, SecondsSetting("ORVANE_STALL_TIMEOUT", 60));
}

// The response sink: append every chunk; a null sink makes libcurl stop with a write error.
size_t AppendToResponse(char* data, size_t size, size_t count, void* sink) {
  if (sink == nullptr) return 0;
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// libcurl always passes size 1, so the item count fwrite returns is the byte count it expects.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file));
}

// Storage and download answers count only with a 2xx status: a 403 from the storage, or an error
// page where a package should be, is not a completed transfer.
bool AnsweredSuccess(CURL* curl) {
  long status = 0;
  return curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && IsSuccessStatus(status);
}

void ReportFailedTransfer(CURLcode result) {
  if (result != CURLE_OK) std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
}

// Size of an open regular file; -1 for anything else (a folder opens "rb" too on this platform)
// and for 2 GiB or more, which the signed 32-bit result cannot carry.
int64_t RegularFileSize(FILE* file) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  if (status.st_size > std::numeric_limits<int32_t>::max()) return -1;
  return status.st_size;
}

}  // namespace

void HttpGet(const char* url, std::string* response) {
  std::string extraRoots = ExtraRootsFile();
  curl_global_init(CURL_GLOBAL_ALL);
  if (CURL* curl = curl_easy_init()) {
    curl_easy_setopt(curl, CURLOPT_URL, url);
    VerifyPeer(curl, extraRoots);
    LimitWaiting(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToResponse);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
    ReportFailedTransfer(curl_easy_perform(curl));
    curl_easy_cleanup(curl);
  }
  curl_global_cleanup();
}

void HttpPostJson(const char* url, std::string* response, const std::string& body, long* status) {
  if (status != nullptr) *status = 0;
  std::string extraRoots = ExtraRootsFile();
  curl_global_init(CURL_GLOBAL_ALL);
  if (CURL* curl = curl_easy_init()) {
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json;charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    VerifyPeer(curl, extraRoots);
    LimitWaiting(curl);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToResponse);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
    // No CURLOPT_POSTFIELDSIZE: libcurl measures the body up to its first NUL.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode result = curl_easy_perform(curl);
    ReportFailedTransfer(result);
    if (status != nullptr && result == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
  curl_global_cleanup();
}

bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

int32_t HttpPutFile(const char* url, const char* path, const std::vector<std::string>& headerLines, void* progressData,
                    TransferProgressFunction progressFunction) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  const int64_t size = RegularFileSize(file);
  if (size < 0) {
    std::fclose(file);
    return -1;
  }

  std::string extraRoots = ExtraRootsFile();
  int32_t result = -1;
  curl_global_init(CURL_GLOBAL_ALL);
  if (CURL* curl = curl_easy_init()) {
    curl_slist* headers = nullptr;
    bool headersBuilt = true;
    for (const std::string& line : headerLines) {
      curl_slist* longer = curl_slist_append(headers, line.c_str());
      if (longer == nullptr) {
        headersBuilt = false;
        break;
      }
      headers = longer;
    }
    std::string answer;  // collected only so the connection drains; nobody reads it
    curl_easy_setopt(curl, CURLOPT_URL, url);
    VerifyPeer(curl, extraRoots);
    LimitWaiting(curl);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // No CURLOPT_READFUNCTION: libcurl's default reader freads the open file in chunks.
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE, static_cast<long>(size));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToResponse);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, progressData);
    curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, progressFunction);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A header list cut short by lack of memory would send the file without the caller's lines.
    if (headersBuilt && curl_easy_perform(curl) == CURLE_OK && AnsweredSuccess(curl)) {
      result = static_cast<int32_t>(size);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
  curl_global_cleanup();
  std::fclose(file);
  return result;
}

bool HttpDownloadFile(const char* url, const char* path, void* progressData,
                      TransferProgressFunction progressFunction) {
  std::string extraRoots = ExtraRootsFile();
  bool completed = false;
  curl_global_init(CURL_GLOBAL_ALL);
  if (CURL* curl = curl_easy_init()) {
    curl_easy_setopt(curl, CURLOPT_URL, url);
    VerifyPeer(curl, extraRoots);
    LimitWaiting(curl);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, progressData);
    curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, progressFunction);
    // The target is opened only now, so a folder that does not exist costs no request.
    if (FILE* file = std::fopen(path, "wb")) {
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
      const bool transferred = curl_easy_perform(curl) == CURLE_OK && AnsweredSuccess(curl);
      // The last buffered bytes reach the disk only at close; a failed close is a failed download.
      const bool closed = std::fclose(file) == 0;
      completed = transferred && closed;
    }
    curl_easy_cleanup(curl);
  }
  curl_global_cleanup();
  return completed;
}
