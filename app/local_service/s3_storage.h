// The local service in front of an S3-compatible object store (a Ceph RADOS Gateway, MinIO, AWS
// S3). The service never sees the bytes: it hands each upload a presigned PUT address of its own
// object key and later asks the store, with a HEAD request, whether the object arrived and how
// large it is. Path-style addresses ("endpoint/bucket/key"), so a store without wildcard DNS works.
#pragma once

#include <cstdint>
#include <string>

#include "app/local_service/upload_ledger.h"

struct S3StorageOptions {
  std::string endpoint;  // "http://127.0.0.1:7480" or "https://s3.eu-west-1.amazonaws.com"
  std::string bucket;
  std::string region = "us-east-1";
  std::string accessKeyId;  // from the environment, never from the command line or a log
  std::string secretAccessKey;
};

// The endpoint taken apart, checked once at start.
struct S3Store {
  std::string scheme;  // "http" or "https"
  std::string host;    // "127.0.0.1:7480": exactly what the client sends as "Host"
  std::string bucket;
  std::string region;
  std::string accessKeyId;
  std::string secretAccessKey;
};

// False with *error set when the endpoint is not http(s)://host[:port][/] or a field is missing.
bool OpenS3Store(const S3StorageOptions& options, S3Store* store, std::string* error);

// A fresh key per upload: "scenes/<fileId>/<name>" or "assets/<fileId>/<name>". The client's file
// name is kept when it is a plain name (no '/', no control bytes, not "." or "..", at most 200
// bytes), else "file", so a client cannot reach another upload's key.
std::string S3ObjectKey(SlotKind kind, const std::string& fileId, const std::string& fileName);

// The presigned PUT the client uploads to. Content type and canned access rule are signed, so the
// client must send exactly these in "Content-Type" and "x-amz-acl"; other headers pass unsigned.
std::string S3PutAddress(const S3Store& store, const std::string& key, const std::string& contentType,
                         const std::string& acl, int64_t now, int lifetimeSeconds);

// A presigned address for another method on the key ("GET", "HEAD"), valid for a minute; an
// empty key addresses the bucket itself.
std::string S3ReadAddress(const S3Store& store, const std::string& key, const std::string& method, int64_t now);

enum class StoredState { Found, Missing, Unreachable };

struct ObjectCheck {
  StoredState state = StoredState::Unreachable;
  int64_t size = -1;  // bytes, when Found
  int status = 0;     // the store's HTTP status; 0 when it did not answer
};

// HEAD of the object (or of the bucket for an empty key). Missing for 404, Found for 2xx,
// Unreachable for everything else (no answer, refused credentials, a server error), so a broken
// store is never taken for an absent object. Bounded: 5 s to connect, 20 s in all.
ObjectCheck S3HeadObject(const S3Store& store, const std::string& key);

// The object's bytes, for the viewer. False when it is missing, larger than maxBytes (the
// transfer stops there rather than hold more), or the store does not answer; bounded like the
// HEAD, with two minutes for the whole transfer.
bool S3GetObject(const S3Store& store, const std::string& key, uint64_t maxBytes, std::string* bytes);
