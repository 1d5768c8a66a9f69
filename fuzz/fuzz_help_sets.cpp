// Document sets flattened over a temporary install tree made from the input.
//
// The input is a list of files: a byte naming the file (from a fixed list:
// set and document files in the scratch folder and in its "helpdocs"
// folder, which the scan is pointed at, with extensions of every case and
// some the scan must pass over), two bytes of length (big-endian, at most
// kMaxFile), then the bytes. The first file is read as a set (relative
// paths inside the files resolve against the scratch folder), flattened,
// every entry of the result named, copied and compared with its copy, and
// every embedded document of the result opened and its nodes loaded.
//
// Checks:
// - a raise is never Memory;
// - a copy of an entry equals it (when its reference type is known); the result holds no two equal entries and
//   only document entries;
// - nothing is left behind: no set, entry, held or open file, document.
//
// Seed corpus: fuzz/corpus/help_sets/ (written by mkhelpdoc_fuzzseeds).
//
// fuzz-links: nembra_helpdoc
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/byte_reader.h"
#include "fuzz/help_fuzz.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "runtime/vfs.h"
#include "runtime/vfsfile_testing.h"
#include "text/vtext.h"

namespace {

using fuzzpixmap::check;

constexpr size_t kMaxFile = 1 << 16;

// The files an input may write, by its name byte (modulo the count).
const char *const kFiles[] = {
    "top.vhs",          "x.vhs",          "y.vhd",          "z.vhd",          "helpdocs/a.vhs", "helpdocs/b.vhs",
    "helpdocs/c.vhd",   "helpdocs/d.vhd", "helpdocs/E.VHS", "helpdocs/f.Vhd", "helpdocs/g.vhdx", "helpdocs/h.vh",
};

char scratch[] = "/tmp/nembra-fuzz-help-sets-XXXXXX";

void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

void examine(helpdsSet *flat) {
  for (int32_t i = 0; i < flat->count; i++) {
    helpdsEntry *entry = flat->entries[i];
    check(entry->entryType == helpdsDOCUMENT);
    for (int32_t j = i + 1; j < flat->count; j++) check(!helpdsEntriesEqual(entry, flat->entries[j]));
    fuzzhelp::refused([&] { helpdsGetEntryName(entry); });
    helpdsEntry *copy = helpdsCopyEntry(entry);
    // An unknown reference type is never equal, not even to its copy.
    bool known = entry->referenceType >= helpdsEMBEDDED && entry->referenceType <= helpdsNAME;
    check(helpdsEntriesEqual(entry, copy) == known);
    helpdsDestroyEntry(copy);
    if (entry->referenceType == helpdsEMBEDDED && entry->value.resource) {
      helpdocDocument *document = nullptr;
      if (!fuzzhelp::refused([&] { document = helpdocOpen(entry->value.resource); })) {
        fuzzhelp::refused([&] { helpdocLoadNodes(document); });
        helpdocClose(document);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    fuzzhelp::start("fuzzhelpsets");
    if (!mkdtemp(scratch)) std::abort();
    std::atexit(removeScratch);
    vfsPathGuard directory(vfsPathCreateFromHost((std::string(scratch) + "/helpdocs").c_str()));
    helpdsSetScanDirectory(directory.get());
    started = true;
  }
  // A fresh tree for every input, in the scratch folder, which is the
  // current one while the input runs (the fuzzer's own files stay where
  // it was started).
  vfsPathGuard here(vfsPathCreateFromHost(scratch));
  vfsPushDirectory(here.get());
  struct Back {
    ~Back() { vfsPopDirectory(); }
  } back;
  for (const char *file : kFiles) std::remove(file);
  mkdir("helpdocs", 0755);
  ByteReader in{data, size};
  std::string first;
  while (in.more()) {
    const char *name = kFiles[in.byte() % (sizeof kFiles / sizeof kFiles[0])];
    size_t length = (size_t(in.byte()) << 8 | in.byte()) % (kMaxFile + 1);
    std::string bytes;
    for (size_t i = 0; i < length && in.more(); i++) bytes.push_back(static_cast<char>(in.byte()));
    if (std::FILE *out = std::fopen(name, "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    if (first.empty()) first = name;
  }
  if (first.empty()) return 0;

  size_t sets = helpdsCountSets(), entries = helpdsCountEntries();
  int files = vfsFileCountOpen();
  vfsPathGuard path(vfsPathCreateFromHost(first.c_str()));
  vresource root = 0;
  fuzzhelp::refused([&] { root = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY); });
  if (root) {
    helpdsSet *set = nullptr;
    if (!fuzzhelp::refused([&] { set = helpdsReadSetResource(root); })) {
      helpdsSet *flat = nullptr;
      if (!fuzzhelp::refused([&] { flat = helpdsFlattenSet(set); })) {
        examine(flat);
        helpdsDestroySet(flat);
      }
      helpdsDestroySet(set);
    }
    vresourceCloseFile(root);
  }
  check(helpdsCountSets() == sets && helpdsCountEntries() == entries);
  check(helpdsCountHeldFiles() == 0);
  check(vfsFileCountOpen() == files);
  check(helpdocCountDocuments() == 0);
  return 0;
}
