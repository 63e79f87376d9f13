// The four HTTP transfers of the system, over libcurl's easy interface. Each call initialises the
// library, makes one handle, performs exactly one request and releases everything again: no
// connection reuse, no retry and no redirect following. Connecting times out after the setting
// ORVANE_CONNECT_TIMEOUT (seconds, default 30), and a transfer whose bytes stop moving for
// ORVANE_STALL_TIMEOUT (seconds, default 60) fails; the whole transfer has no time limit. GET
// and POST do not look at the HTTP status themselves (an error page is an answer like any other,
// judged by whether it parses; POST hands the status to callers that ask); PUT and the download
// count only with a 2xx status. Calls block; never run two at once on
// different threads, because each one initialises and releases the library globally.
//
// Every transfer verifies the TLS peer and host name. Trusted roots are the system's default
// store plus, when the setting ORVANE_CA_FILE names a PEM file, the certificates in that file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// libcurl's classic progress function: the caller's data, then download total, download so far,
// upload total, upload so far in bytes (a total is 0 while unknown). Non-zero aborts the transfer.
using TransferProgressFunction = int (*)(void* data, double downloadTotal, double downloadNow, double uploadTotal,
                                         double uploadNow);

// GET url, appending the answer's bytes to *response (which is not cleared first). A null
// response aborts the transfer at the first byte with a write error. A failed transfer prints
// "curl_easy_perform() failed: <reason>\n" to stderr and may leave partial data in *response.
void HttpGet(const char* url, std::string* response);

// POST body as "Content-Type: application/json;charset=utf-8", appending the answer to *response
// like HttpGet. The body is sent up to its first NUL byte. Failures print the same stderr line.
// When status is given it receives the answer's HTTP status, 0 when there was no answer: the
// service's confirmations are judged by it too, since a refusal comes as JSON with an error status.
void HttpPostJson(const char* url, std::string* response, const std::string& body, long* status = nullptr);

// True for a 2xx status.
bool IsSuccessStatus(long status);

// PUT the file at path (UTF-8) with its size as the upload size and headerLines ("Name: value",
// no line end) sent in list order; a line naming a header libcurl would write replaces libcurl's.
// The answer is read and dropped. progressFunction is required (with none, libcurl prints its own
// meter to stderr); it is called with progressData while the file goes out. Returns the file
// size, or -1 when the file cannot be opened or measured (no request is made then), is 2 GiB or
// larger (no request), the transfer fails, or the server answers a status outside 2xx (a storage
// refusal). Prints nothing.
int32_t HttpPutFile(const char* url, const char* path, const std::vector<std::string>& headerLines, void* progressData,
                    TransferProgressFunction progressFunction);

// GET url into the file at path (UTF-8), created or emptied, with a verbose libcurl trace on
// stderr. True exactly when the transfer completed with a 2xx status. False without any request
// when the file cannot be created; a failed transfer, or an answer with another status (whose
// body, an error page, is never a package), leaves what was written behind. progressFunction is required, as for
// HttpPutFile.
bool HttpDownloadFile(const char* url, const char* path, void* progressData, TransferProgressFunction progressFunction);
