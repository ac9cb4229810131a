// The lists a document sync keeps in its store's meta table: a JSON array of
// strings under a key. A damaged or absent list reads as empty, and writing
// the empty list removes the key.
#pragma once

#include <string>
#include <vector>

#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments::SuiteDocumentMetaLists {

std::vector<std::string> read(SuiteDocumentStore& store, const std::string& key);
void write(SuiteDocumentStore& store, const std::vector<std::string>& list, const std::string& key);
// The list as identifiers; strings that are no UUID are skipped.
std::vector<platform::UUID> readIDs(SuiteDocumentStore& store, const std::string& key);

}  // namespace suitesyncdocuments::SuiteDocumentMetaLists
