// Every transfer verifies the TLS peer and its host name; ORVANE_CA_FILE adds trusted roots.
#include <gtest/gtest.h>

#include "client/http_transfer.h"
#include "tests/service_fixture.h"
#include "tests/test_certificates.h"

namespace {

// One flag per transfer helper. Each is true only when that helper's result was checked against
// what the service should have answered, not merely returned.
struct Outcomes {
  bool get = false;
  bool post = false;
  bool put = false;
  bool download = false;
};

// An HTTPS local service whose certificate names `certificateAddress` and is signed by a fresh CA.
class HttpsService {
 public:
  // The certificates and key are made in certificateFolder for the given address. The 100000-byte
  // plugin file is what the download in RunTransfers is later compared against.
  explicit HttpsService(const std::string& certificateAddress) {
    certificatesMade = MakeTestCertificates(certificateFolder.File(""), certificateAddress, &certificates);
    EXPECT_TRUE(certificatesMade);
    LocalServiceOptions options;
    options.tlsCertificateFile = certificates.certificateFile;
    options.tlsKeyFile = certificates.keyFile;
    options.pluginFile = WriteTestFile(certificateFolder, "3dsmax.plugin", PatternBytes(100000));
    // The fixture is built even when making the certificates failed, so each test asserts both
    // certificatesMade and started before any run.
    fixture = std::make_unique<ServiceFixture>(options);
  }

  // Runs each helper once with ORVANE_CA_FILE as given (null: unset).
  Outcomes RunTransfers(const char* caFile) {
    std::string address;
    {
      // The upload address is fetched while ORVANE_CA_FILE names the service's own authority. That
      // setting ends with this block, before the setting under test applies.
      ScopedSetting trusted("ORVANE_CA_FILE", certificates.authorityFile.c_str());
      address = fixture->SignedAddress();
    }
    // No slot when even the service's own CA is refused; any storage address shows that then.
    if (address.empty()) address = fixture->Url("/storage/0");
    // This setting lasts until the return, so it covers all four helpers; a null caFile leaves the
    // variable unset.
    ScopedSetting setting("ORVANE_CA_FILE", caFile);
    Outcomes outcomes;
    std::string document;
    HttpGet(fixture->Url("/info/3dsmax.json").c_str(), &document);
    // A failed request leaves no parseable body with "version", so the flag stays false.
    outcomes.get = ParseJson(document).isMember("version");
    std::string slot;
    HttpPostJson(fixture->Url("/api/upload/token").c_str(), &slot,
                 std::string("{\"uploadToken\":\"") + kTestToken + "\"}");
    outcomes.post = ParseJson(slot).isMember("signedUrl");
    const std::string file = WriteTestFile(fixture->folder, "archive.zip", PatternBytes(70000));
    // The PUT counts as successful only when it reports all 70000 bytes of the file sent.
    outcomes.put = HttpPutFile(address.c_str(), file.c_str(), {}, nullptr, NoProgress) == 70000;
    const std::string target = fixture->folder.File("3dsmax.plugin");
    // The download must both report success and leave exactly the 100000 pattern bytes the
    // constructor gave the service.
    outcomes.download =
        HttpDownloadFile(fixture->Url("/download/3dsmax.plugin").c_str(), target.c_str(), nullptr, NoProgress) &&
        ReadBytes(target) == PatternBytes(100000);
    return outcomes;
  }

  // Declared first, so this folder exists before the constructor body uses it. Members are
  // destroyed in reverse order, so the fixture goes before the certificates and the folder.
  TestFolder certificateFolder;
  TestCertificates certificates;
  bool certificatesMade = false;
  std::unique_ptr<ServiceFixture> fixture;
};

// The label goes into each failure message to tell which of several runs on one service failed.
void ExpectAll(const Outcomes& outcomes, bool expected, const char* label) {
  EXPECT_EQ(outcomes.get, expected) << label << ": HttpGet";
  EXPECT_EQ(outcomes.post, expected) << label << ": HttpPostJson";
  EXPECT_EQ(outcomes.put, expected) << label << ": HttpPutFile";
  EXPECT_EQ(outcomes.download, expected) << label << ": HttpDownloadFile";
}

TEST(TlsTransfers, TrustedOnlyWithTheServicesAuthority) {
  HttpsService https("127.0.0.1");
  ASSERT_TRUE(https.certificatesMade && https.fixture->started);

  testing::internal::CaptureStderr();
  ExpectAll(https.RunTransfers(nullptr), false, "default store only");
  // With no extra roots, curl's report of a refused peer certificate must appear among the
  // captured output.
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_NE(reports.find("curl_easy_perform() failed: SSL peer certificate or SSH remote key was not OK\n"),
            std::string::npos)
      << reports;

  const std::string missing = https.certificateFolder.File("missing.pem");
  testing::internal::CaptureStderr();
  ExpectAll(https.RunTransfers(missing.c_str()), false, "unreadable CA file");
  // The captured output is read only to end the capture.
  testing::internal::GetCapturedStderr();

  testing::internal::CaptureStderr();
  ExpectAll(https.RunTransfers(https.certificates.authorityFile.c_str()), true, "with the service's CA");
  testing::internal::GetCapturedStderr();
  // Each of the three runs asks for its own upload slot, so exactly one Stored object means only
  // the run trusting the service's CA got its PUT through.
  int stored = 0;
  for (const StoredObject& object : https.fixture->service->Objects()) stored += object.state == SlotState::Stored;
  EXPECT_EQ(stored, 1);  // only the trusted run's upload arrived
}

TEST(TlsTransfers, HostNameIsVerifiedToo) {
  HttpsService https("127.0.0.2");  // a trusted certificate, but for another address
  ASSERT_TRUE(https.certificatesMade && https.fixture->started);
  testing::internal::CaptureStderr();
  // The service's own CA is trusted here, so any refusal can come only from the name check.
  const Outcomes outcomes = https.RunTransfers(https.certificates.authorityFile.c_str());
  testing::internal::GetCapturedStderr();
  ExpectAll(outcomes, false, "certificate for 127.0.0.2");
}

}  // namespace
