// Replays a fuzz target's corpus as an ordinary program: every regular file
// of the folder given, in name order, goes once through the target's
// LLVMFuzzerTestOneInput, after LLVMFuzzerInitialize when the target has
// one. Linked with each target in the test build (its compiler, its
// sanitizers), so every test run goes through the seeds and every finding
// kept in a corpus. A folder that is missing or holds no file fails: every
// target keeps a corpus.
//
//   fuzz_<name>_replay <corpus folder>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Null unless the target defines it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(argv[1], error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file()) files.push_back(it->path());
  if (error) {
    std::fprintf(stderr, "cannot read the corpus folder %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  if (files.empty()) {
    std::fprintf(stderr, "the corpus folder %s holds no input\n", argv[1]);
    return 1;
  }
  std::sort(files.begin(), files.end());

  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (const fs::path &file : files) {
    // An exact-size block of its own, as the fuzzer gives: a read past the
    // input is caught, and an empty input still has an address.
    const size_t size = static_cast<size_t>(fs::file_size(file, error));
    std::unique_ptr<uint8_t[]> data(new uint8_t[error ? 0 : size]);
    std::ifstream in(file, std::ios::binary);
    if (error || !in.read(reinterpret_cast<char *>(data.get()), static_cast<std::streamsize>(size))) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
    std::printf("%s (%zu bytes)\n", file.filename().c_str(), size);
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(data.get(), size);
  }
  std::printf("%zu inputs replayed\n", files.size());
  return 0;
}
