/*
 * Creates and looks up upload slots in an UploadLedger. OpenSlot files a new StoredObject under a
 * random id and records the token that opened it in slotOwners. Both lookups return a slot only
 * for the kind asked and only to that same token. The pointers they return point into the objects
 * map.
 */
#include "app/local_service/upload_ledger.h"

#include "app/local_service/storage_signature.h"

bool IsKnownToken(const UploadLedger& ledger, const std::string& token) {
  return !token.empty() && ledger.tokens.count(token) != 0;
}

StoredObject* OpenSlot(UploadLedger& ledger, const std::string& token, SlotKind kind, const std::string& fileName,
                       const std::string& contentType) {
  std::string fileId = RandomHex(12);
  // Twelve random bytes give a 24-digit hex id. If the id clashes with an existing one, the answer
  // is nullptr, so a slot that belongs to another token is never reused.
  if (fileId.empty() || ledger.objects.count(fileId) != 0) return nullptr;
  StoredObject& object = ledger.objects[fileId];
  object.fileId = fileId;
  object.kind = kind;
  object.fileName = fileName;
  object.contentType = contentType;
  ledger.slotOwners[fileId] = token;
  return &object;
}

StoredObject* StoredSlotOf(UploadLedger& ledger, const std::string& fileId, SlotKind kind, const std::string& token) {
  auto object = ledger.objects.find(fileId);
  if (object == ledger.objects.end() || object->second.state != SlotState::Stored) return nullptr;
  if (object->second.kind != kind || ledger.slotOwners[fileId] != token) return nullptr;
  return &object->second;
}

StoredObject* SlotOf(UploadLedger& ledger, const std::string& fileId, SlotKind kind, const std::string& token) {
  auto object = ledger.objects.find(fileId);
  if (object == ledger.objects.end() || object->second.kind != kind || ledger.slotOwners[fileId] != token)
    return nullptr;
  return &object->second;
}
