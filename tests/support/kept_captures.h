// What a test's data folder keeps for the instruments: the kept TALVEN
// captures, read as the updater reads them.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/folder_record_store.h"

namespace orlo::test {

// The kept captures of a product (TALVEN unless said) in a data folder,
// oldest first.
inline std::vector<KeptCapture> KeptCapturesIn(const std::string& folder, const std::string& product = "TALVEN",
                                               uint8_t deviceType = 23) {
  FolderRecordStore store(folder, "", nullptr);
  std::vector<KeptCapture> kept;
  EXPECT_EQ(store.Lock(), 1);
  EXPECT_EQ(store.ListKept(product, deviceType, &kept), 1);
  store.Unlock();
  return kept;
}

inline std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace orlo::test
