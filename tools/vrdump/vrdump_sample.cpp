// Writes the sample resource files that vrdump's test prints, one in each
// format: every value type as a dictionary entry and as array elements,
// nested containers; and a damaged copy of the chunk file (cut short) that
// vrdump must refuse.
//
//   vrdump_sample <chunk file> <b-tree file> <damaged file> <holed file>
//
// The holed file is a b-tree file whose string array has an element that
// was never given its record: vrdump notes it and prints the rest; it also
// holds a character code wider than 8 bits.
#include <cstdio>
#include <vector>

#include "resource/vresource.h"
#include "runtime/vfspath.h"
#include "runtime/vmain.h"
#include "runtime/vname.h"

namespace {

const vname *tag(const char *text) { return vnameInternLiteral(text); }

void fill(vresource root) {
  vresourceSetTag(root, tag("Kind"), tag("Menu"));
  vresourceSetTag(root, tag("Odd Tag"), tag("two words"));
  vresourceSetInteger(root, tag("Count"), -42);
  vresourceSetFixed(root, tag("Ratio"), 0x00018000);
  vresourceSetFloat(root, tag("Scale"), 0.25);
  vresourceSetString(root, tag("Title"), "Say \"hi\"\n\xe9", 10);
  vresourceSetString(root, tag("Blank"), "", 0);
  vresourceSetCharacter(root, tag("Letter"), 'x');
  vresourceSetBoolean(root, tag("Shown"), 1);
  vresourceSetBoolean(root, tag("Hidden"), 0);
  const unsigned char bytes[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xfe, 0xff, 0x80, 0x7f};
  vresourceSetOpaque(root, tag("Bytes"), bytes, sizeof bytes);
  vresourceSetOpaque(root, tag("Short"), "\x01\x02", 2);
  vresourceMake(root, tag("Nothing"));

  vresource numbers = vresourceCreateArray(root, tag("Numbers"), vresINTEGER, 3);
  for (uint32_t i = 0; i < 3; ++i) vresourceSetElementInteger(numbers, i, static_cast<int32_t>(i) * 10);
  vresource names = vresourceCreateArray(root, tag("Names"), vresSTRING, 2);
  vresourceSetElementString(names, 0, "first", 5);
  vresourceSetElementString(names, 1, "", 0);
  vresource flags = vresourceCreateArray(root, tag("Flags"), vresBOOLEAN, 2);
  vresourceSetElementBoolean(flags, 1, 1);
  vresource tags = vresourceCreateArray(root, tag("Tags"), vresTAG, 1);
  vresourceSetElementTag(tags, 0, tag("Title"));
  vresource fixeds = vresourceCreateArray(root, tag("Fixeds"), vresFIXED, 1);
  vresourceSetElementFixed(fixeds, 0, -0x00008000);
  vresource floats = vresourceCreateArray(root, tag("Floats"), vresFLOAT, 1);
  vresourceSetElementFloat(floats, 0, 1e-3);
  vresource letters = vresourceCreateArray(root, tag("Letters"), vresCHARACTER, 2);
  vresourceSetElementCharacter(letters, 0, 'A');
  vresourceSetElementCharacter(letters, 1, '\'');
  vresource blocks = vresourceCreateArray(root, tag("Blocks"), vresOPAQUE, 1);
  vresourceSetElementOpaque(blocks, 0, "\xab\xcd", 2);
  vresourceCreateArray(root, tag("Undecided"), vresUNTYPED, 1);

  vresource nested = vresourceCreate(root, tag("Nested"), vresDICTIONARY);
  vresourceSetInteger(nested, tag("Depth"), 1);
  vresource inner = vresourceCreate(nested, tag("Inner"), vresDICTIONARY);
  vresourceSetString(inner, tag("Note"), "deep", 4);
  // Container elements through CreateArrayElement: a b-tree array's
  // elements have no resource until it is called.
  vresource grid = vresourceCreateArray(nested, tag("Grid"), vresARRAY, 2);
  vresourceCreateArrayElement(grid, 0, vresARRAY);
  vresource row = vresourceCreateArrayElement(grid, 1, vresARRAY);
  vresourceCreateArray(row, nullptr, vresINTEGER, 2);
  vresourceSetElementInteger(row, 1, 7);
  vresource records = vresourceCreateArray(nested, tag("Records"), vresDICTIONARY, 1);
  vresourceSetInteger(vresourceCreateArrayElement(records, 0, vresDICTIONARY), tag("Id"), 5);
}

// The first `size` bytes of `from` into `to`.
bool cutCopy(const char *from, const char *to, size_t size) {
  std::FILE *in = std::fopen(from, "rb");
  if (!in) return false;
  std::vector<unsigned char> bytes(size);
  size_t count = std::fread(bytes.data(), 1, size, in);
  std::fclose(in);
  std::FILE *out = std::fopen(to, "wb");
  if (!out) return false;
  bool written = std::fwrite(bytes.data(), 1, count, out) == count;
  return std::fclose(out) == 0 && written;
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vrdump_sample <chunk file> <b-tree file> <damaged file> <holed file>\n");
    return 2;
  }
  // The format flag word's bit 0 picks the format of new files.
  for (uint32_t format : {1u, 0u}) {
    vresourceSetDefaultFormat(format);
    vfsPath *path = vfsPathCreateFromHost(argv[format ? 1 : 2]);
    vresource root = vresourceCreateFile(path, 0600);
    fill(root);
    vresourceCloseFile(root);
    vfsPathDestroy(path);
  }
  vfsPath *path = vfsPathCreateFromHost(argv[4]);
  vresource root = vresourceCreateFile(path, 0600);
  vresource names = vresourceCreateArray(root, tag("Names"), vresSTRING, 2);
  vresourceSetElementString(names, 0, "set", 3);
  vresourceSetInteger(root, tag("After"), 1);
  // A character code the b-tree format keeps whole though it is no 8-bit
  // character: printed as its number.
  vresourceSetCharacter(root, tag("Wide"), 0x141);
  vresourceCloseFile(root);
  vfsPathDestroy(path);
  // Header and magic intact, the blocks they point to gone.
  return cutCopy(argv[1], argv[3], 100) ? 0 : 1;
}
