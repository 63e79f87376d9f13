// Presigned S3 addresses: AWS's own published example, the encoding of keys and header values
// that need it, and the parts of an address the store checks.
#include "app/local_service/sigv4_presign.h"

#include <gtest/gtest.h>

#include "app/local_service/s3_storage.h"

namespace {

// The example of AWS's description of query-string signing: a GET of examplebucket/test.txt with
// the documentation's keys, made 2013-05-24 00:00:00 UTC and valid for a day.
PresignRequest PublishedExample() {
  PresignRequest request;
  request.method = "GET";
  request.scheme = "https";
  request.host = "examplebucket.s3.amazonaws.com";
  request.path = "/test.txt";
  request.accessKeyId = "AKIAIOSFODNN7EXAMPLE";
  request.secretAccessKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  request.time = 1369353600;  // 20130524T000000Z
  request.expiresSeconds = 86400;
  return request;
}

TEST(SigV4Presign, PublishedExampleGivesThePublishedSignature) {
  const PresignRequest request = PublishedExample();
  EXPECT_EQ(AmzDate(request.time), "20130524T000000Z");
  EXPECT_EQ(PresignCanonicalRequest(request),
            "GET\n/test.txt\n"
            "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2F"
            "aws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host\n"
            "host:examplebucket.s3.amazonaws.com\n\nhost\nUNSIGNED-PAYLOAD");
  EXPECT_EQ(PresignSignature(request), "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
  EXPECT_EQ(PresignedUrl(request),
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="
            "AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-"
            "Expires=86400&X-Amz-SignedHeaders=host&X-Amz-Signature="
            "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SigV4Presign, UriEncodingKeepsOnlyUnreservedBytes) {
  struct Case {
    std::string text;
    bool keepSlash;
    std::string encoded;
  };
  const Case cases[] = {
      {"AZaz09-._~", false, "AZaz09-._~"},
      {"a/b", true, "a/b"},
      {"a/b", false, "a%2Fb"},
      {"my file+1.zip", true, "my%20file%2B1.zip"},  // space is %20, never '+'
      {"a=b&c?d#e%f", true, "a%3Db%26c%3Fd%23e%25f"},
      {"caf\xc3\xa9", true, "caf%C3%A9"},  // UTF-8 bytes one by one, upper-case hex
      {"*'()!", true, "%2A%27%28%29%21"},
      {std::string("\x00\x7f", 2), true, "%00%7F"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UriEncode(c.text, c.keepSlash), c.encoded) << c.text;
}

TEST(SigV4Presign, KeysAndHeadersAreSignedAsTheStoreReadsThem) {
  PresignRequest request = PublishedExample();
  request.method = "PUT";
  request.path = "/bucket/scenes/01ab/my room+1 (caf\xc3\xa9).zip";
  request.signedHeaders = {{"X-Amz-Acl", "public-read"}, {"Content-Type", "  image/png "}};
  const std::string canonical = PresignCanonicalRequest(request);
  // The path encoded once, slashes kept; header names lower-case and sorted; values trimmed.
  EXPECT_NE(canonical.find("\n/bucket/scenes/01ab/my%20room%2B1%20%28caf%C3%A9%29.zip\n"), std::string::npos);
  EXPECT_NE(canonical.find("\ncontent-type:image/png\nhost:examplebucket.s3.amazonaws.com\nx-amz-acl:public-read\n"
                           "\ncontent-type;host;x-amz-acl\n"),
            std::string::npos);
  const std::string url = PresignedUrl(request);
  EXPECT_EQ(
      url.rfind("https://examplebucket.s3.amazonaws.com/bucket/scenes/01ab/my%20room%2B1%20%28caf%C3%A9%29.zip?", 0),
      0u);
  EXPECT_NE(url.find("&X-Amz-SignedHeaders=content-type%3Bhost%3Bx-amz-acl&"), std::string::npos);
}

TEST(SigV4Presign, EveryPartChangesTheSignature) {
  const std::string base = PresignSignature(PublishedExample());
  struct Case {
    const char* what;
    void (*change)(PresignRequest&);
  };
  const Case cases[] = {
      {"method", [](PresignRequest& r) { r.method = "PUT"; }},
      {"path", [](PresignRequest& r) { r.path = "/test.txu"; }},
      {"host", [](PresignRequest& r) { r.host = "examplebucket.s3.amazonaws.com:443"; }},
      {"time", [](PresignRequest& r) { r.time += 1; }},
      {"expiry", [](PresignRequest& r) { r.expiresSeconds = 86401; }},
      {"region", [](PresignRequest& r) { r.region = "eu-west-1"; }},
      {"access key", [](PresignRequest& r) { r.accessKeyId = "AKIAIOSFODNN7EXAMPLF"; }},
      {"secret", [](PresignRequest& r) { r.secretAccessKey += "x"; }},
      {"header value",
       [](PresignRequest& r) {
         r.signedHeaders = {{"x-amz-acl", "private"}};
       }},
  };
  for (const Case& c : cases) {
    PresignRequest request = PublishedExample();
    c.change(request);
    EXPECT_NE(PresignSignature(request), base) << c.what;
  }
}

TEST(SigV4Presign, UnsignableRequestsGiveNoAddress) {
  struct Case {
    const char* what;
    void (*change)(PresignRequest&);
  };
  const Case cases[] = {
      {"no host", [](PresignRequest& r) { r.host.clear(); }},
      {"no access key", [](PresignRequest& r) { r.accessKeyId.clear(); }},
      {"no secret", [](PresignRequest& r) { r.secretAccessKey.clear(); }},
      {"relative path", [](PresignRequest& r) { r.path = "test.txt"; }},
  };
  for (const Case& c : cases) {
    PresignRequest request = PublishedExample();
    c.change(request);
    EXPECT_EQ(PresignedUrl(request), "") << c.what;
  }
}

TEST(S3Storage, ObjectKeysAreFreshAndStayInTheirUpload) {
  struct Case {
    SlotKind kind;
    std::string fileName;
    std::string key;
  };
  const Case cases[] = {
      {SlotKind::Scene, "room.zip", "scenes/ab12/room.zip"},
      {SlotKind::AssetFile, "panorama.png", "assets/ab12/panorama.png"},
      {SlotKind::Scene, "my room (1).zip", "scenes/ab12/my room (1).zip"},  // encoded when signed
      {SlotKind::Scene, "../other/room.zip", "scenes/ab12/file"},
      {SlotKind::Scene, "..", "scenes/ab12/file"},
      {SlotKind::Scene, "", "scenes/ab12/file"},
      {SlotKind::Scene, "a\nb", "scenes/ab12/file"},
      {SlotKind::Scene, std::string(201, 'a'), "scenes/ab12/file"},
  };
  for (const Case& c : cases) EXPECT_EQ(S3ObjectKey(c.kind, "ab12", c.fileName), c.key) << c.fileName;
}

TEST(S3Storage, EndpointAndCredentialsAreCheckedAtStart) {
  struct Case {
    const char* endpoint;
    const char* bucket;
    const char* secret;
    bool opens;
    const char* host;
  };
  const Case cases[] = {
      {"http://127.0.0.1:7480", "b", "s", true, "127.0.0.1:7480"},
      {"https://s3.eu-west-1.amazonaws.com/", "b", "s", true, "s3.eu-west-1.amazonaws.com"},
      {"ftp://127.0.0.1", "b", "s", false, ""},
      {"127.0.0.1:7480", "b", "s", false, ""},
      {"http://127.0.0.1:7480/prefix", "b", "s", false, ""},
      {"http://user@127.0.0.1", "b", "s", false, ""},
      {"http://127.0.0.1:7480", "", "s", false, ""},
      {"http://127.0.0.1:7480", "a/b", "s", false, ""},
      {"http://127.0.0.1:7480", "b", "", false, ""},
  };
  for (const Case& c : cases) {
    S3StorageOptions options;
    options.endpoint = c.endpoint;
    options.bucket = c.bucket;
    options.accessKeyId = "key";
    options.secretAccessKey = c.secret;
    S3Store store;
    std::string error;
    EXPECT_EQ(OpenS3Store(options, &store, &error), c.opens) << c.endpoint << " " << c.bucket;
    if (c.opens) {
      EXPECT_EQ(store.host, c.host);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
