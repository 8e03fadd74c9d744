// Runs a fuzz target over saved inputs, without libFuzzer: every file of each folder given (or each
// file given), in name order. A failing input aborts the run as it would abort the fuzzer; the test
// run replays each target's seed corpus and every input that ever crashed it this way.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    fs::path const given(argv[i]);
    if (fs::is_directory(given)) {
      for (fs::directory_entry const& entry : fs::directory_iterator(given)) {
        // Dot files keep an empty folder in the repository.
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.') inputs.push_back(entry.path());
      }
    } else if (fs::is_regular_file(given)) {
      inputs.push_back(given);
    } else {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 2;
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (fs::path const& input : inputs) {
    std::ifstream stream(input, std::ios::binary);
    std::vector<std::uint8_t> const bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s (%zu bytes)\n", input.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
  return 0;
}
