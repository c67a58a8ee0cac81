// Every committed input of the I/O-control fuzz target (seeds and the input
// of every crash found) replayed on a fresh board in this build, so the
// sanitizer builds of the suite run them too. A failed check aborts the
// program with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzzProgram.h"

namespace vqtest {
namespace {

std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(VQ_FUZZ_CORPUS)) {
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzCorpus, RunsCleanOnAFreshBoard) {
  std::ifstream file(std::string(VQ_FUZZ_CORPUS) + "/" + GetParam(), std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  vqfuzz::runProgram(bytes.data(), bytes.size(), true);
}

TEST(FuzzCorpusFiles, AreThere) { EXPECT_GE(corpusFiles().size(), 6u); }

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzCorpus, ::testing::ValuesIn(corpusFiles()),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vqtest
