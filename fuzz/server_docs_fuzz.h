// The documents the help server's request and command-line targets hand
// it, in a folder of the scratch home ("docs/"): the three sample documents
// the build wrote, a document with the contexts "app", "appdialog" and
// "appdialogitem" and the keywords "printing" and "one", a set of all four,
// two damaged documents (one cut short, one with bytes of its middle
// overwritten), a text file, a folder and a path with no file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/app_fuzz.h"
#include "platform/tests/support/build_paths.h"
#include "resource/vresource.h"
#include "server/client/hclient.h"
#include "server/tests/support/service_guide.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"

namespace fuzzdocs {

enum File { USING, REFERENCE, WRITING, GUIDE, ALL_SET, CUT, OVERWRITTEN, TEXT, FOLDER, MISSING, FILE_COUNT };
inline const char *const kFileNames[FILE_COUNT] = {"usinghelp.vhd", "reference.vhd",   "writing.vhd", "guide.vhd",
                                                   "all.vhs",       "cut.vhd",         "overwritten.vhd",
                                                   "notes.txt",     "folder",          "gone.vhd"};
// Files that always read as a document set, and files that never do.
inline bool alwaysASet(int file) { return file <= ALL_SET; }
inline bool neverASet(int file) { return file == TEXT || file == FOLDER || file == MISSING; }

inline constexpr const char *kGuide = servertest::kServiceGuide;

inline std::string folder;  // with a trailing "/", once made

inline std::string pathOf(int file) { return folder + kFileNames[file]; }

inline std::string bytesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) std::abort();
}

// Makes the folder in the home fuzzapp::start made.
inline void make() {
  folder = std::string(fuzzapp::home) + "/docs/";
  std::filesystem::create_directories(folder + kFileNames[FOLDER]);
  const std::string samples = std::string(NEMBRA_TOOLKIT_HOME) + "/lib/helpdocs/";
  for (int file : {USING, REFERENCE, WRITING}) {
    std::string bytes = bytesOf(samples + kFileNames[file]);
    if (bytes.empty()) {
      std::fprintf(stderr, "no sample document %s%s\n", samples.c_str(), kFileNames[file]);
      std::abort();
    }
    writeBytes(pathOf(file), bytes);
  }
  std::string error;
  auto build = [&](const std::string &source, int file) {
    if (!mkhelpdoc::buildText(source, pathOf(file) + ".txt", pathOf(file), vresourceFORMAT_CHUNK, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", kFileNames[file], error.c_str());
      std::abort();
    }
  };
  build(kGuide, GUIDE);
  std::string set = "@set All\n";
  for (int file : {USING, REFERENCE, WRITING, GUIDE}) set += "@entry document path " + pathOf(file) + "\n";
  build(set, ALL_SET);
  const std::string whole = bytesOf(pathOf(USING));
  writeBytes(pathOf(CUT), whole.substr(0, whole.size() / 2));
  std::string overwritten = whole;
  for (size_t i = overwritten.size() / 3; i < overwritten.size() / 3 + 64 && i < overwritten.size(); ++i)
    overwritten[i] = static_cast<char>(0xA5 ^ i);
  writeBytes(pathOf(OVERWRITTEN), overwritten);
  writeBytes(pathOf(TEXT), "plain text, no document\n");
}

// Every client context the server holds, in its order.
inline std::vector<hclientContext *> clients() {
  std::vector<hclientContext *> all;
  hclientIterator iterator;
  hclientIterate(&iterator);
  while (hclientNext(&iterator)) all.push_back(iterator.current);
  return all;
}

}  // namespace fuzzdocs
