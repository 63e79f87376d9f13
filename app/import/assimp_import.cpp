#include "app/import/assimp_import.h"

bool ImportAssimpFile(const std::string& path, Interface&, std::string* error) {
  // No importer for these formats yet.
  *error = path + ": this file format cannot be opened yet";
  return false;
}
