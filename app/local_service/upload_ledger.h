// What the local service remembers between requests: the accepted tokens, every storage slot it
// handed out and the assets it made. Plain records; the service serialises access.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

enum class SlotKind { Scene, AssetFile };
enum class SlotState { Issued, Receiving, Stored };

struct StoredObject {
  std::string fileId;
  SlotKind kind = SlotKind::Scene;
  std::string fileName;     // as the client announced it
  std::string contentType;  // as the client announced it
  SlotState state = SlotState::Issued;
  bool confirmed = false;  // the client reported the finished upload
  int64_t size = 0;        // bytes stored
  std::string path;        // the stored bytes, once Stored
  std::string objectKey;   // with S3 storage: the object's key in the bucket
  int64_t storedAt = 0;    // nanoseconds since 1970 when the service learnt it was Stored
};

struct AssetRecord {
  std::string assetId;
  std::string type;
  std::string name;
  std::vector<std::string> fileIds;
};

struct UploadLedger {
  std::set<std::string> tokens;
  std::map<std::string, StoredObject> objects;    // by fileId
  std::map<std::string, std::string> slotOwners;  // fileId -> the token that asked for it
  std::vector<AssetRecord> assets;
};

// Empty tokens are never accepted.
bool IsKnownToken(const UploadLedger& ledger, const std::string& token);

// A new slot with a fresh random file id, owned by token; nullptr when no id could be made.
StoredObject* OpenSlot(UploadLedger& ledger, const std::string& token, SlotKind kind, const std::string& fileName,
                       const std::string& contentType);

// The slot when it exists, is of the kind and belongs to token, in any state; else nullptr.
StoredObject* SlotOf(UploadLedger& ledger, const std::string& fileId, SlotKind kind, const std::string& token);

// The slot when it exists, is Stored, is of the kind and belongs to token; else nullptr.
StoredObject* StoredSlotOf(UploadLedger& ledger, const std::string& fileId, SlotKind kind, const std::string& token);
