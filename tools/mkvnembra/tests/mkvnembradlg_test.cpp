// Resource trees kept as text and the program that adds them to the
// toolkit file: every type and images stored and read back equal, the
// reader's faults with their file and line (limits on both sides), and the
// program run on a copy of the built toolkit file: refusals leave the file
// as it was with no ".new" beside it, and a stored dialog loads back through
// its class in every look.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialog/button/vbutton.h"
#include "dialog/button/vconfirm.h"
#include "dialog/container/vcontainer.h"
#include "dialog/control/vcontrol.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/control/vtoggle.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "platform/tests/support/build_paths.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vfspath.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "tools/mkvnembra/imagetext.h"
#include "tools/mkvnembra/restext.h"
#include "window/app/vwindow.h"
#include "window/driver/vdrawmsw.h"
#include "window/look/vlaf.h"
#include "window/look/vlaf_testing.h"
#include "window/native/vwindowmsw.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"
#include "view/listview/vlistitem.h"
#include "view/textview/vtextitem.h"

namespace fs = std::filesystem;

namespace {

// Holds resource trees read from text against trees built by hand, then runs the generator program
// as a child process on a scratch home. A recursive comparison names the first difference between
// two trees as a path; it serves both the storing test and the checks on files the program wrote.
// Program tests look at exit status, error text and file contents, and the last suites load stored
// objects through their classes under a look chosen by parameter. Tags are interned names, so they
// are compared as pointers throughout.
const vname *N(const char *text) { return vnameInternLiteral(text); }

// Dot has no hot spot, which lets the tests ask for a cursor and expect a refusal; Tip has one and
// can be stored as a cursor.
const char kImages[] =
    "image Dot 2 2\n"
    "colour r FF0000\n"
    "r#\n"
    ".r\n"
    "image Tip 2 2\n"
    "hotspot 0 1\n"
    "#.\n"
    "##\n";

const std::vector<imagetext::Image> &images() {
  // Parsed at the first call and kept for the whole run. It is never deleted, so references to it
  // stay good through the destruction of other statics at exit.
  static const auto *read = new std::vector<imagetext::Image>(imagetext::read(kImages, "images.txt"));
  return *read;
}

std::string text(vscribe *scribe) {
  vstr *s = vstrFromScribe(scribe, nullptr);
  // Copied by length, not up to the first zero byte, so a string with an embedded zero, as in the
  // Text entry below, is compared to its end.
  std::string out(s, vstrLength(s));
  vstrDestroy(s);
  return out;
}

// Two trees equal entry by entry (dictionaries by tag, arrays in order);
// the first difference as a path, or "".
std::string differ(vresource a, vresource b, const std::string &path) {
  // A null tag asks for the type of the node itself; with a tag the same call gives the type of
  // that entry.
  vresourceType type = vresourceGetType(a, nullptr);
  if (type != vresourceGetType(b, nullptr)) return path + ": types differ";
  uint32_t count = vresourceCount(a);
  // Equal counts, together with each tag of a being found in b, leave no room for an extra tag in
  // b.
  if (count != vresourceCount(b)) return path + ": counts differ";
  if (type == vresDICTIONARY) {
    for (uint32_t i = 0; i < count; ++i) {
      const vname *tag = vresourceGetNthTag(a, i);
      vresource other;
      // Looked up by tag, so the order of entries in the two dictionaries does not matter. The
      // test form reports absence, which becomes a difference of its own.
      if (!vresourceTestGet(b, tag, &other)) return path + "/" + tag + ": missing";
      std::string where = path + "/" + tag;
      vresourceType t = vresourceGetType(a, tag);
      if (t != vresourceGetType(b, tag)) return where + ": types differ";
      bool same = true;
      switch (t) {
        case vresDICTIONARY:
        case vresARRAY: {
          // The path grows with each level and the first difference is handed up unchanged, so a
          // wrong row count deep inside reads "/Top/Grid[1]: counts differ".
          std::string d = differ(vresourceGet(a, tag), other, where);
          if (!d.empty()) return d;
          break;
        }
        // Interned names are equal exactly when their pointers are.
        case vresTAG: same = vresourceGetTag(a, tag) == vresourceGetTag(b, tag); break;
        case vresINTEGER: same = vresourceGetInteger(a, tag) == vresourceGetInteger(b, tag); break;
        case vresFIXED: same = vresourceGetFixed(a, tag) == vresourceGetFixed(b, tag); break;
        // Compared exactly, with no tolerance: a value written and read back must be the same
        // number.
        case vresFLOAT: same = vresourceGetFloat(a, tag) == vresourceGetFloat(b, tag); break;
        case vresSTRING: same = text(vresourceGetScribe(a, tag)) == text(vresourceGetScribe(b, tag)); break;
        case vresCHARACTER: same = vresourceGetCharacter(a, tag) == vresourceGetCharacter(b, tag); break;
        case vresBOOLEAN: same = vresourceGetBoolean(a, tag) == vresourceGetBoolean(b, tag); break;
        case vresOPAQUE: {
          uint32_t la = 0, lb = 0;
          // The guards free the two blocks when the case ends. The bytes are compared only for a
          // length above zero, as the pointers need not be usable for an empty value.
          vmemGuard<void> ba{vresourceGetOpaque(a, tag, &la)}, bb{vresourceGetOpaque(b, tag, &lb)};
          same = la == lb && (la == 0 || std::memcmp(ba.get(), bb.get(), la) == 0);
          break;
        }
        default: break;
      }
      if (!same) return where + ": values differ";
    }
    return "";
  }
  // Checked before the elements, so the switch can read both arrays by one type. It also tells
  // apart two empty arrays of different types, which have no element to show it.
  vresourceType element = vresourceGetElementType(a);
  if (element != vresourceGetElementType(b)) return path + ": element types differ";
  for (uint32_t i = 0; i < count; ++i) {
    std::string where = path + "[" + std::to_string(i) + "]";
    bool same = true;
    switch (element) {
      case vresDICTIONARY:
      case vresARRAY: {
        std::string d = differ(vresourceGetElement(a, i), vresourceGetElement(b, i), where);
        if (!d.empty()) return d;
        break;
      }
      // Elements have no tags and are matched by index, so here order does count.
      case vresTAG: same = vresourceGetElementTag(a, i) == vresourceGetElementTag(b, i); break;
      case vresINTEGER: same = vresourceGetElementInteger(a, i) == vresourceGetElementInteger(b, i); break;
      case vresFIXED: same = vresourceGetElementFixed(a, i) == vresourceGetElementFixed(b, i); break;
      case vresFLOAT: same = vresourceGetElementFloat(a, i) == vresourceGetElementFloat(b, i); break;
      case vresSTRING: same = text(vresourceGetElementScribe(a, i)) == text(vresourceGetElementScribe(b, i)); break;
      case vresCHARACTER: same = vresourceGetElementCharacter(a, i) == vresourceGetElementCharacter(b, i); break;
      case vresBOOLEAN: same = vresourceGetElementBoolean(a, i) == vresourceGetElementBoolean(b, i); break;
      default: break;
    }
    if (!same) return where + ": values differ";
  }
  return "";
}

// A folder of the test's own, removed afterwards.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the unique suffix over the X's in place, so the pattern has to be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/mkvnembradlg_test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  // Takes everything below the folder with it, including what the program left there.
  ~Scratch() { fs::remove_all(dir_); }
  std::string at(const std::string &name) const { return dir_ + "/" + name; }
  void write(const std::string &name, const std::string &contents) const {
    // The name may hold folders, as in "home/lib/vnembra5.vr.new"; they are made first because
    // opening a stream does not create them.
    fs::create_directories(fs::path(at(name)).parent_path());
    // The temporary stream closes at the end of the statement, so the contents are out before a
    // program is started on the file.
    std::ofstream(at(name), std::ios::binary) << contents;
  }
  // A file that cannot be opened reads as an empty string.
  std::string read(const std::string &name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  std::string dir_;
};

// Backslashes are written twice: C++ turns "\\x00z" into \x00z, which the reader then turns into a
// zero byte and a z. The blank line after Picture does not end Top, and [1] of Grid is an array
// with no elements.
const char kEveryType[] =
    "# every type\n"
    "Top vresDICTIONARY\n"
    "  Name vresTAG \"Open Look\"\n"
    "  Plain vresTAG vdialog\n"
    "  Low vresINTEGER -2147483648\n"
    "  High vresINTEGER 2147483647\n"
    "  Half vresFIXED -1.5\n"
    "  Edge vresFIXED 32767.5\n"
    "  Ratio vresFLOAT 0.25\n"
    "  Text vresSTRING \"a \\\"b\\\"\\n\\t\\\\ \\x00z\"\n"
    "  Char vresCHARACTER '\\''\n"
    "  On vresBOOLEAN true\n"
    "  Off vresBOOLEAN false\n"
    "  Bytes vresOPAQUE 00 7f FF\n"
    "  Empty vresOPAQUE\n"
    "  \"With Blank\" vresINTEGER 1\n"
    "  Picture image Dot\n"
    "\n"
    "  Grid vresARRAY vresARRAY\n"
    "    [0] vresARRAY vresINTEGER\n"
    "      [0] vresINTEGER 1\n"
    "      [1] vresINTEGER 2\n"
    "    [1] vresARRAY vresSTRING\n"
    "  Things vresARRAY vresDICTIONARY\n"
    "    [0] vresDICTIONARY\n"
    "      Class vresTAG vdialogLabelItem\n"
    "    [1] image Dot\n"
    "  Names vresARRAY vresTAG\n"
    "    [0] vresTAG a\n"
    "  Letters vresARRAY vresCHARACTER\n"
    "    [0] vresCHARACTER 'x'\n"
    "  Flags vresARRAY vresBOOLEAN\n"
    "    [0] vresBOOLEAN true\n"
    "  Steps vresARRAY vresFIXED\n"
    "    [0] vresFIXED 0.5\n"
    "  Reals vresARRAY vresFLOAT\n"
    "    [0] vresFLOAT -3e10\n"
    "Second vresINTEGER 7\n";

// The same tree made by hand.
void expectedTree(vresource root) {
  vresource top = vresourceCreate(root, N("Top"), vresDICTIONARY);
  vresourceSetTag(top, N("Name"), N("Open Look"));
  vresourceSetTag(top, N("Plain"), N("vdialog"));
  vresourceSetInteger(top, N("Low"), INT32_MIN);
  vresourceSetInteger(top, N("High"), INT32_MAX);
  // Fixed values carry sixteen fraction bits: -1.5 times 65536 is -98304, which is -3 * 32768.
  vresourceSetFixed(top, N("Half"), -3 * 32768);
  // 32767 * 65536 + 32768 is 2147450880, still below INT32_MAX, so the sum does not overflow.
  vresourceSetFixed(top, N("Edge"), 32767 * 65536 + 32768);
  vresourceSetFloat(top, N("Ratio"), 0.25);
  const char string[] = "a \"b\"\n\t\\ \0z";
  // The size less one drops the closing zero but keeps the embedded one; strlen would stop before
  // the z.
  vresourceSetString(top, N("Text"), string, sizeof string - 1);
  vresourceSetCharacter(top, N("Char"), '\'');
  vresourceSetBoolean(top, N("On"), 1);
  vresourceSetBoolean(top, N("Off"), 0);
  const unsigned char bytes[] = {0x00, 0x7f, 0xff};
  vresourceSetOpaque(top, N("Bytes"), bytes, 3);
  // Length zero with a usable pointer: an opaque entry may be present and empty.
  vresourceSetOpaque(top, N("Empty"), bytes, 0);
  vresourceSetInteger(top, N("With Blank"), 1);
  imagetext::storeImage(top, "Picture", images()[0]);
  vresource grid = vresourceCreateArray(top, N("Grid"), vresARRAY, 2);
  // An array inside an array takes two calls: one makes the element, and one with a null tag gives
  // that element its own type and size.
  vresource row = vresourceCreateArray(vresourceCreateArrayElement(grid, 0, vresARRAY), nullptr, vresINTEGER, 2);
  vresourceSetElementInteger(row, 0, 1);
  vresourceSetElementInteger(row, 1, 2);
  // Size zero matches the text, where [1] has no lines below it; the element type is kept all the
  // same.
  vresourceCreateArray(vresourceCreateArrayElement(grid, 1, vresARRAY), nullptr, vresSTRING, 0);
  vresource things = vresourceCreateArray(top, N("Things"), vresDICTIONARY, 2);
  vresourceSetTag(vresourceCreateArrayElement(things, 0, vresDICTIONARY), N("Class"), N("vdialogLabelItem"));
  // An image is stored either under a tag or as an array of named images, so an image that is an
  // element goes through a temporary array and is copied into place from there.
  imagetext::storeArray(top, "Scratch", images(), {"Dot"}, "images.txt");
  vresourceCopyTree(vresourceGetElement(vresourceGet(top, N("Scratch")), 0),
                    vresourceCreateArrayElement(things, 1, vresDICTIONARY));
  // The helper entry must go again, or Top would hold one entry more than the tree read from the
  // text.
  vresourceRemove(top, N("Scratch"));
  vresourceSetElementTag(vresourceCreateArray(top, N("Names"), vresTAG, 1), 0, N("a"));
  vresourceSetElementCharacter(vresourceCreateArray(top, N("Letters"), vresCHARACTER, 1), 0, 'x');
  vresourceSetElementBoolean(vresourceCreateArray(top, N("Flags"), vresBOOLEAN, 1), 0, 1);
  // 0.5 times 65536 is 32768.
  vresourceSetElementFixed(vresourceCreateArray(top, N("Steps"), vresFIXED, 1), 0, 32768);
  vresourceSetElementFloat(vresourceCreateArray(top, N("Reals"), vresFLOAT, 1), 0, -3e10);
  vresourceSetInteger(root, N("Second"), 7);
}

TEST(ResourceText, EveryTypeAndImagesStoreAndReadBackEqual) {
  Scratch scratch;
  std::vector<restext::Entry> entries = restext::read(kEveryType, "every.txt", images());
  vfsPathGuard path(vfsPathCreateFromHost(scratch.at("every.vr").c_str()));
  // Set before the file is created, because a default cannot bear on a file that exists already.
  vresourceSetDefaultFormat(vresourceFLAG_CHUNK);
  vresource root = vresourceCreateFile(path.get(), 0644);
  for (const restext::Entry &entry : entries) restext::store(root, entry, images());
  // Closed before it is opened again below, so the comparison sees what reached the disk and not
  // the state of the writing handle.
  vresourceCloseFile(root);

  vresource expected = vresourceCreateScratch();
  expectedTree(expected);
  root = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY);
  // Run both ways, so that the tags of each tree are looked up in the other.
  EXPECT_EQ(differ(expected, root, ""), "");
  EXPECT_EQ(differ(root, expected, ""), "");
  vresourceCloseFile(root);
  // A scratch tree has no file behind it but is closed with the same call.
  vresourceCloseFile(expected);
}

// What reading the text gives: "ok" or the error.
std::string outcome(const std::string &text) {
  try {
    // The entries are dropped, as these rows are about faults; the images are passed so that image
    // and cursor names can be resolved.
    restext::read(text, "f.txt", images());
    return "ok";
  } catch (const restext::Error &error) {
    return error.what();
  }
}

// Writes levels - 1 dictionaries, each two blanks deeper, and a value at the innermost level.
// nested(2) is "D vresDICTIONARY" and then "  V vresINTEGER 1". levels must be at least 1, since 0
// would ask for a negative indent.
std::string nested(int levels) {
  std::string out;
  for (int i = 0; i < levels - 1; ++i) out += std::string(2 * i, ' ') + "D vresDICTIONARY\n";
  return out + std::string(2 * (levels - 1), ' ') + "V vresINTEGER 1\n";
}

TEST(ResourceText, ReadingStopsAtTheFirstFaultWithItsFileAndLine) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"A vresNUMBER 1\n", "f.txt:1: \"vresNUMBER\" is not a type (vresDICTIONARY ... vresOPAQUE, image, cursor)"},
      {"A vresINTEGER\n", "f.txt:1: a vresINTEGER entry takes one number"},
      {"A\n", "f.txt:1: an entry reads \"<Tag> <type> <value>\""},
      // Indents: whole levels of two blanks, one level at a time, below containers only.
      {"D vresDICTIONARY\n   A vresINTEGER 1\n", "f.txt:2: an indent of 3 blanks is not a whole level of two"},
      {"D vresDICTIONARY\n\tA vresINTEGER 1\n", "f.txt:2: a tab in the indent; indent two blanks a level"},
      {"D vresDICTIONARY\n    A vresINTEGER 1\n", "f.txt:2: indented more than one level below the entry above"},
      {"  A vresINTEGER 1\n", "f.txt:1: indented more than one level below the entry above"},
      {"# c\nA vresINTEGER 1\n  B vresINTEGER 2\n",
       "f.txt:3: an entry indented below vresINTEGER A, which holds no entries"},
      {nested(restext::kMaxDepth), "ok"},
      {nested(restext::kMaxDepth + 1), "f.txt:33: entries nest deeper than 32 levels"},
      // Images by name.
      {"P image Dot\n", "ok"},
      {"P image Star\n", "f.txt:1: no image is named Star"},
      // Cursors: images with a hot spot.
      {"P cursor Tip\n", "ok"},
      {"P cursor Dot\n", "f.txt:1: image Dot has no hot spot: a cursor needs one"},
      {"P cursor Star\n", "f.txt:1: no image is named Star"},
      {"P cursor Tip\n  A vresINTEGER 1\n", "f.txt:2: an entry indented below cursor P, which holds no entries"},
      // Arrays: elements numbered in order, of the array's type.
      {"L vresARRAY vresINTEGER\n  [1] vresINTEGER 1\n", "f.txt:2: element [0] of array L comes next, not [1]"},
      {"L vresARRAY vresINTEGER\n  [0] vresSTRING \"x\"\n",
       "f.txt:2: array L holds vresINTEGER elements, not vresSTRING"},
      {"L vresARRAY vresINTEGER\n  [0] image Dot\n", "f.txt:2: array L holds vresINTEGER elements, not image"},
      {"L vresARRAY vresLIST\n", "f.txt:1: \"vresLIST\" is not an element type"},
      {"[0] vresINTEGER 1\n", "f.txt:1: \"[0]\" labels an array element, and the top level is a dictionary"},
      // Tags once per dictionary; a class is named by a tag.
      {"A vresINTEGER 1\nA vresINTEGER 2\n", "f.txt:2: A is in this dictionary already (line 1)"},
      {"D vresDICTIONARY\n  Class vresSTRING \"vdialog\"\n", "f.txt:2: Class names a class: its type is vresTAG"},
      // Values on both sides of their limits.
      {"A vresINTEGER -2147483649\n", "f.txt:1: \"-2147483649\" is not a 32-bit integer"},
      {"A vresINTEGER 2147483648\n", "f.txt:1: \"2147483648\" is not a 32-bit integer"},
      {"A vresINTEGER 1x\n", "f.txt:1: \"1x\" is not a 32-bit integer"},
      {"A vresFIXED -32768\n", "ok"},
      {"A vresFIXED -32768.00002\n", "f.txt:1: -32768.00002 is outside -32768 up to below 32768"},
      {"A vresFIXED 32768\n", "f.txt:1: 32768 is outside -32768 up to below 32768"},
      {"A vresFLOAT 1e400\n", "f.txt:1: \"1e400\" is not a number"},
      {"A vresBOOLEAN yes\n", "f.txt:1: \"yes\" is not true or false"},
      {"A vresSTRING plain\n", "f.txt:1: a vresSTRING value is written in double quotes"},
      {"A vresSTRING \"open\n", "f.txt:1: a quoted text does not end (\" expected)"},
      {"A vresSTRING \"\\q\"\n", "f.txt:1: unknown escape \\q"},
      {"A vresSTRING \"\\x4\"\n", "f.txt:1: \\x takes two hexadecimal digits"},
      {"A vresCHARACTER 'ab'\n", "f.txt:1: a vresCHARACTER value is one character in single quotes"},
      {"A vresOPAQUE 0g\n", "f.txt:1: \"0g\" is not a byte of two hexadecimal digits"},
      {"A vresOPAQUE 123\n", "f.txt:1: \"123\" is not a byte of two hexadecimal digits"},
      {"D vresDICTIONARY 1\n", "f.txt:1: a vresDICTIONARY entry has no value; its entries follow indented"},
  };
  for (const Case &c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// ---- the program ---------------------------------------------------------------------------

const char kDialog[] =
    "Generated vresDICTIONARY\n"
    "  Class vresTAG vdialog\n"
    "  Title vresSTRING \"Generated\"\n"
    "  Style vresINTEGER 0\n"
    "  Flags vresINTEGER 0\n"
    "  Metrics vresARRAY vresINTEGER\n"
    "    [0] vresINTEGER 40\n"
    "    [1] vresINTEGER 40\n"
    "    [2] vresINTEGER 200\n"
    "    [3] vresINTEGER 100\n"
    "    [4] vresINTEGER 0\n"
    "    [5] vresINTEGER 0\n"
    "    [6] vresINTEGER 4000\n"
    "    [7] vresINTEGER 4000\n"
    "  ItemList vresDICTIONARY\n"
    "    Class vresTAG vdialogItemList\n"
    "    Objects vresARRAY vresDICTIONARY\n"
    "      [0] vresDICTIONARY\n"
    "        Class vresTAG vdialogLabelItem\n"
    "        Title vresSTRING \"Name:\"\n"
    "      [1] vresDICTIONARY\n"
    "        Class vresTAG vbutton\n"
    "        Title vresSTRING \"OK\"\n"
    "        vbuttonFlags vresINTEGER 0\n"
    "Plain vresDICTIONARY\n"
    "  Count vresINTEGER 3\n"
    "  Picture image Dot\n";

// A home holding a copy of the built toolkit file, and runs of the program
// on it.
class Generator : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder comes first, as copy_file does not make missing folders. Working on a copy keeps
    // the built toolkit file out of the program's reach.
    fs::create_directories(scratch_.at("home/lib"));
    fs::copy_file(std::string(nembraToolkitHome) + "/lib/vnembra5.vr", file());
    scratch_.write("images.txt", kImages);
  }
  std::string file() const { return scratch_.at("home/lib/vnembra5.vr"); }
  // Runs the program on the sources (name -> contents); its exit status,
  // its error output in `errors`.
  // With `application`, the sources make that file of the home instead.
  int run(const std::vector<std::pair<std::string, std::string>> &sources, std::string *errors = nullptr,
          const char *application = nullptr) {
    // The assignment before the command sets the variable for this child process alone. Paths
    // stand in single quotes so that the shell takes each as one word.
    std::string command = "NEMBRA_PRESENT=off '" + std::string(nembraDialogGenerator) + "' ";
    if (application) command += "--application '" + scratch_.at(application) + "' ";
    command += "'" + scratch_.at("home") + "' --images '" + scratch_.at("images.txt") + "'";
    for (const auto &[name, contents] : sources) {
      // Sources are written and named in the order given. That order matters to the tests on
      // clashes, which expect the later source to be the one reported.
      scratch_.write(name, contents);
      command += " '" + scratch_.at(name) + "'";
    }
    // The redirection starts the file anew, so the text read back belongs to this run and not to
    // an earlier one.
    command += " 2>'" + scratch_.at("errors.txt") + "'";
    int status = std::system(command.c_str());
    if (errors) *errors = scratch_.read("errors.txt");
    // std::system gives a wait status, not an exit code. A program ended by a signal yields -1, so
    // a crash is not taken for the status 1 of a refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Scratch scratch_;
};

TEST_F(Generator, RefusedSourcesNameFileAndLineAndLeaveTheFileUntouched) {
  // Kept as bytes: a refusal must not even rewrite the file with equal entries, which comparing
  // trees would miss.
  const std::string before = scratch_.read("home/lib/vnembra5.vr");
  struct Case {
    const char *source, *expected;
  } cases[] = {
      {"A vresNUMBER 1\n", "a.txt:1: \"vresNUMBER\" is not a type"},
      {"D vresDICTIONARY\n   A vresINTEGER 1\n", "a.txt:2: an indent of 3 blanks is not a whole level of two"},
      {"# x\nP image Star\n", "a.txt:2: no image is named Star"},
      // A dialog whose item names a class that is not an item.
      {"# x\nD vresDICTIONARY\n  Class vresTAG vdialog\n  ItemList vresDICTIONARY\n"
       "    Class vresTAG vdialogItemList\n    Objects vresARRAY vresDICTIONARY\n      [0] vresDICTIONARY\n"
       "        Class vresTAG vdialogItemList\n        Objects vresARRAY vresDICTIONARY\n",
       "a.txt:2: D of class vdialog is refused: a stored list element is not a dialog item"},
      {"Box vresDICTIONARY\n  Class vresTAG noSuchClass\n", "a.txt:1: Box of class noSuchClass is refused:"},
      {"Preferences vresDICTIONARY\n", "a.txt:1: Preferences is in the toolkit file already"},
  };
  // The rows share one home, so each starts from the file the one before it left; the check on its
  // bytes covers that as well.
  for (const Case &c : cases) {
    std::string errors;
    EXPECT_EQ(run({{"a.txt", c.source}}, &errors), 1) << c.source;
    // Searched for and not compared whole, because the program prints the source's path in front
    // and may add more after the expected part.
    EXPECT_NE(errors.find(std::string(c.expected)), std::string::npos) << errors;
    // The source must appear under its full path, not just its file name.
    EXPECT_EQ(errors.find(scratch_.at("a.txt")) == std::string::npos, false) << errors;
    EXPECT_EQ(scratch_.read("home/lib/vnembra5.vr"), before);
    EXPECT_FALSE(fs::exists(file() + ".new"));
  }
  // The same top-level tag from two sources.
  std::string errors;
  EXPECT_EQ(run({{"a.txt", "X vresINTEGER 1\n"}, {"b.txt", "# b\nX vresINTEGER 2\n"}}, &errors), 1);
  EXPECT_NE(errors.find("b.txt:2: X comes from"), std::string::npos) << errors;
  EXPECT_EQ(scratch_.read("home/lib/vnembra5.vr"), before);
}

TEST_F(Generator, WithoutSourcesTheFileHoldsTheSameTree) {
  vfsPathGuard path(vfsPathCreateFromHost(file().c_str()));
  // Read into memory, so the old tree does not depend on the file at that path, which the run is
  // about to replace.
  vresource before = vresourceOpenFileInMemory(path.get());
  // What an interrupted earlier run left is written over.
  scratch_.write("home/lib/vnembra5.vr.new", "half a file");
  // Stops here on failure, as comparing trees means nothing if the program did not write.
  ASSERT_EQ(run({}), 0);
  EXPECT_FALSE(fs::exists(file() + ".new"));
  vresource after = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY);
  EXPECT_EQ(differ(before, after, ""), "");
  EXPECT_EQ(differ(after, before, ""), "");
  vresourceCloseFile(after);
  // A tree read into memory has a closing call of its own, unlike the file handle above.
  vresourceCloseMemoryFile(before);
}

// An application's file: the sources' entries alone, its plain top-level
// dictionaries gathered from every source, classes the application builds
// kept by name, cursors stored as cursors.
const char kAppDialog[] =
    "Dialogs vresDICTIONARY\n"
    "  Main vresDICTIONARY\n"
    "    Class vresTAG browserDialog\n"
    "    Style vresINTEGER 0\n"
    "    Flags vresINTEGER 0\n"
    "    Metrics vresARRAY vresINTEGER\n"
    "      [0] vresINTEGER 40\n"
    "      [1] vresINTEGER 40\n"
    "      [2] vresINTEGER 200\n"
    "      [3] vresINTEGER 100\n"
    "      [4] vresINTEGER 0\n"
    "      [5] vresINTEGER 0\n"
    "      [6] vresINTEGER 4000\n"
    "      [7] vresINTEGER 4000\n"
    "    ItemList vresDICTIONARY\n"
    "      Class vresTAG vdialogItemList\n"
    "      Objects vresARRAY vresDICTIONARY\n"
    "        [0] vresDICTIONARY\n"
    "          Class vresTAG vdialogLabelItem\n"
    "          Tag vresTAG Label\n";
// Gives Dialogs again with an entry of another name, so gathering has two sources to join, and
// adds Cursors, which this source alone has.
const char kAppMore[] =
    "Dialogs vresDICTIONARY\n"
    "  Other vresDICTIONARY\n"
    "    Class vresTAG vdialog\n"
    "    Style vresINTEGER 0\n"
    "    Flags vresINTEGER 0\n"
    "    Metrics vresARRAY vresINTEGER\n"
    "      [0] vresINTEGER 40\n"
    "      [1] vresINTEGER 40\n"
    "      [2] vresINTEGER 200\n"
    "      [3] vresINTEGER 100\n"
    "      [4] vresINTEGER 0\n"
    "      [5] vresINTEGER 0\n"
    "      [6] vresINTEGER 4000\n"
    "      [7] vresINTEGER 4000\n"
    "Cursors vresDICTIONARY\n"
    "  Pointer cursor Tip\n";

TEST_F(Generator, AnApplicationFileHoldsTheSourcesGatheredByDictionary) {
  // In application mode the toolkit file must stay as it is, so its bytes are kept for comparison.
  const std::string toolkitBefore = scratch_.read("home/lib/vnembra5.vr");
  std::string errors;
  // app.vr is written beside the home folder, not inside it.
  ASSERT_EQ(run({{"main.txt", kAppDialog}, {"more.txt", kAppMore}}, &errors, "app.vr"), 0) << errors;
  EXPECT_EQ(scratch_.read("home/lib/vnembra5.vr"), toolkitBefore);
  EXPECT_FALSE(fs::exists(scratch_.at("app.vr.new")));

  vfsPathGuard path(vfsPathCreateFromHost(scratch_.at("app.vr").c_str()));
  vresource root = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY);
  vresource stored;
  // vlaf is an entry of the toolkit file, so its absence shows that an application's file does not
  // start as a copy of that one.
  EXPECT_FALSE(vresourceTestGet(root, N("vlaf"), &stored));
  vresource dialogs = vresourceGet(root, N("Dialogs"));
  // Main from the first source and Other from the second, in one dictionary.
  EXPECT_EQ(vresourceCount(dialogs), 2u);
  // Written by the dialog class's store under the name the source gives.
  vresource main = vresourceGet(dialogs, N("Main"));
  // This name belongs to none of the classes the test knows; it has to come through as written.
  EXPECT_EQ(vresourceGetTag(main, N("Class")), N("browserDialog"));
  int32_t flags = -1;
  // The sources give Flags but no vdialogFlags, so finding that entry proves the object went
  // through the dialog's store and was not copied from the text. Its value is not checked.
  EXPECT_TRUE(vresourceTestGetInteger(main, N("vdialogFlags"), &flags));
  EXPECT_TRUE(vresourceTestGetInteger(vresourceGet(dialogs, N("Other")), N("vdialogFlags"), &flags));
  // A cursor with the image's hot spot (its row counted up from the bottom).
  vresource pointer = vresourceGet(vresourceGet(root, N("Cursors")), N("Pointer"));
  // The guard destroys the cursor when the test ends; loaded below is the same object, not a
  // second one to free.
  vinstanceGuard cursor(reinterpret_cast<vinstance *>(vcursorLoad(pointer)));
  auto *loaded = reinterpret_cast<vcursor *>(cursor.get());
  EXPECT_EQ(loaded->image.pixmap.width, 2);
  EXPECT_EQ(loaded->hotX, 0);
  // The text puts the hot spot on row 1 of 2 counted from the top; counted from the bottom that is
  // 2 - 1 - 1 = 0.
  EXPECT_EQ(loaded->hotY, 0);
  vresourceCloseFile(root);
}

// Gathering joins plain dictionaries level by level, so a clash is reported by its path: Main
// given twice is Dialogs/Main at the line of the inner entry. An integer against a dictionary
// cannot be joined and clashes at the top-level tag.
TEST_F(Generator, AnApplicationFileRefusesAnEntryTwoSourcesGive) {
  struct Case {
    const char *second, *expected;
  } cases[] = {
      {"# b\nDialogs vresDICTIONARY\n  Main vresDICTIONARY\n    Class vresTAG vdialog\n",
       "b.txt:3: Dialogs/Main comes from"},
      {"# b\nDialogs vresINTEGER 1\n", "b.txt:2: Dialogs comes from"},
      // A dictionary naming a class is one object, never gathered.
      {"Dialogs vresDICTIONARY\n  Class vresTAG vdialog\n", "b.txt:1: Dialogs comes from"},
      {"X cursor Dot\n", "b.txt:1: image Dot has no hot spot: a cursor needs one"},
  };
  for (const Case &c : cases) {
    std::string errors;
    EXPECT_EQ(run({{"a.txt", kAppDialog}, {"b.txt", c.second}}, &errors, "app.vr"), 1) << c.second;
    EXPECT_NE(errors.find(c.expected), std::string::npos) << errors;
    // No such file existed before the run, so a refusal must leave none behind, finished or not.
    EXPECT_FALSE(fs::exists(scratch_.at("app.vr")));
    EXPECT_FALSE(fs::exists(scratch_.at("app.vr.new")));
  }
  // The toolkit file's entries do not clash with an application's.
  std::string errors;
  // The same tag is refused when the sources go into the toolkit file; here it must be accepted.
  EXPECT_EQ(run({{"a.txt", "Preferences vresDICTIONARY\n  Count vresINTEGER 1\n"}}, &errors, "app.vr"), 0) << errors;
}

// Generator is a test fixture already, so only the parameter interface is added; TestWithParam
// would bring in the Test base a second time.
class GeneratedDialog : public Generator, public ::testing::WithParamInterface<const char *> {};

TEST_P(GeneratedDialog, LoadsBackThroughItsClass) {
  std::string errors;
  // The rest of the test reads the generated file, so a failed run ends it here with the program's
  // own message.
  ASSERT_EQ(run({{"dialog.txt", kDialog}}, &errors), 0) << errors;
  EXPECT_FALSE(fs::exists(file() + ".new"));

  // The generated file is the toolkit file the look and the dialog read.
  ::setenv("NEMBRAHOME", scratch_.at("home").c_str(), 1);
  vwindowMSWInstall();
  vdrawMSWInstallHooks();
  vwindowGetClass();
  // The classes the stored dialog names, found by name.
  vdialogItemListGetClass();
  vdialogLabelItemGetClass();
  vbuttonGetClass();
  // The preference has to be set before the look is looked up again. The reset after it drops the
  // look already chosen, which would otherwise outlast the change.
  vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral(GetParam()));
  _vlafResetForTesting();
  // Called for its effect: the look is in place before the dialog loads.
  vlafGetCurrent();

  vfsPathGuard path(vfsPathCreateFromHost(file().c_str()));
  vresource root = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY);
  // The base file's entries are all still there.
  vresource stored;
  // Both entries come from the copied base file and not from the source, so they show that new
  // entries were added to the old ones.
  EXPECT_TRUE(vresourceTestGet(root, N("vlaf"), &stored));
  EXPECT_TRUE(vresourceTestGet(root, N("Preferences"), &stored));
  // Plain entries as written, the image as imagetext stores it.
  vresource plain = vresourceGet(root, N("Plain"));
  EXPECT_EQ(vresourceGetInteger(plain, N("Count")), 3);
  // A scratch tree holds the image as imagetext stores it, a reference made without the program.
  vresource expected = vresourceCreateScratch();
  imagetext::storeImage(expected, "Picture", images()[0]);
  EXPECT_EQ(differ(vresourceGet(expected, N("Picture")), vresourceGet(plain, N("Picture")), "Picture"), "");
  vresourceCloseFile(expected);
  // The dialog as its class wrote it: with the entries its store adds.
  int32_t flags = -1;
  // The source has Flags alone; vdialogFlags is there only if the dialog's class stored the
  // object.
  EXPECT_TRUE(vresourceTestGetInteger(vresourceGet(root, N("Generated")), N("vdialogFlags"), &flags));
  vdialog *dialog = vdialogLoad(vresourceGet(root, N("Generated")));
  vdialogItemList *items = vdialogGetItemList(dialog);
  // Asserted, not just expected, because items 0 and 1 are taken next.
  ASSERT_EQ(vdialogItemListCount(items), 2);
  vdialogItem *label = vdialogItemListItemAt(items, 0), *button = vdialogItemListItemAt(items, 1);
  EXPECT_STREQ(vclassGetName(label->object.instance.isa), "vdialogLabelItem");
  EXPECT_STREQ(vdialogItemGetTitle(label), "Name:");
  // Checked as a subclass and not by exact name, so the test still holds if the loaded button's
  // class derives from vbutton.
  EXPECT_TRUE(vclassIsSubclass(button->object.instance.isa, vbuttonGetClass()));
  EXPECT_STREQ(vdialogItemGetTitle(button), "OK");
  // The dialog goes before the file it was loaded from is closed.
  vdialogDestroy(dialog);
  vresourceCloseFile(root);
}

// The values go into the laf preference as they stand; each makes a test of its own, so a failure
// names the look.
INSTANTIATE_TEST_SUITE_P(EveryLook, GeneratedDialog,
                         ::testing::Values("windows", "windows3d", "motif", "openlook", "cua", "win95"));

// ---- the colour chooser's resources in the built toolkit file --------------------------------

struct Tagged {
  // The class name is compared exactly, so an item of a subclass does not count: a vcontrolToggle
  // is no match for "vcontrol".
  const char *tag, *className;
};

// The item of that tag in the list: exactly one, of that class; its index or -1.
::testing::AssertionResult holds(vdialogItemList *list, const Tagged &t) {
  // The result is a pass, or a failure carrying its reason. All matches are counted, not just the
  // first, so that a tag used twice is seen.
  int found = -1, count = 0;
  for (int i = 0; i < vdialogItemListCount(list); ++i)
    if (vobjectGetTag(vdialogItemObject(vdialogItemListItemAt(list, i))) == N(t.tag)) found = i, ++count;
  // Returning here for any count but one also keeps an index of -1 from reaching the list below.
  if (count != 1) return ::testing::AssertionFailure() << t.tag << " found " << count << " times";
  const char *name = vclassGetName(vdialogItemListItemAt(list, found)->object.instance.isa);
  if (std::strcmp(name, t.className) != 0)
    return ::testing::AssertionFailure() << t.tag << " is a " << name << ", not a " << t.className;
  return ::testing::AssertionSuccess();
}

// Gives the first match, or null if there is none; that the tag occurs once is for holds to check.
vdialogItem *tagged(vdialogItemList *list, const char *tag) {
  for (int i = 0; i < vdialogItemListCount(list); ++i)
    if (vobjectGetTag(vdialogItemObject(vdialogItemListItemAt(list, i))) == N(tag)) return vdialogItemListItemAt(list, i);
  return nullptr;
}

std::vector<std::string> menuTitles(vdialogItem *item) {
  std::vector<std::string> titles;
  // The item must be an option menu, since the cast checks nothing; the callers test the class
  // through holds first.
  vmenu *menu = vcontrolOptionMenuGetMenu(reinterpret_cast<vcontrolOptionMenu *>(item));
  // An option menu without a menu gives an empty list, which fails the caller's comparison without
  // being followed.
  for (int i = 0; menu && i < vmenuGetItemCount(menu); ++i) titles.emplace_back(vmenuItemGetTitle(vmenuGetItemAt(menu, i)));
  return titles;
}

std::vector<std::string> strings(vresource dict, const char *tag) {
  std::vector<std::string> out;
  vresource array = vresourceGet(dict, N(tag));
  // Checked before reading, as the loop takes each element as a string.
  EXPECT_EQ(vresourceGetElementType(array), vresSTRING) << tag;
  for (uint32_t i = 0; i < vresourceCount(array); ++i) out.push_back(text(vresourceGetElementScribe(array, i)));
  return out;
}

// Needs no scratch home: these tests read the built toolkit file itself and write nothing to it.
class ChooserResource : public ::testing::TestWithParam<const char *> {};

// "vcolorchsr" as the generator wrote it: the dialog and its three panels
// load through their classes in every look and hold every tagged item the
// chooser finds, of the class it expects; the option menus their models
// and dither sizes; the labels their counts; the arrows 1-bit masks (the
// sliders draw them as masks in their foreground).
TEST_P(ChooserResource, HoldsEveryTaggedItemOfItsClass) {
  ::setenv("NEMBRAHOME", nembraToolkitHome, 1);
  vwindowMSWInstall();
  vdrawMSWInstallHooks();
  vwindowGetClass();
  // The file names classes by tag and loading looks them up by name, so each has to be started
  // first. Menus and their items are on the list because the option menus bring them along.
  for (vclass *(*start)(void) :
       {vdialogItemListGetClass, vdialogItemGetClass, vdialogLabelItemGetClass, vmenuItemGetClass,
        vmenuItemListGetClass, vmenuGetClass, vcontrolGetClass, vcontrolToggleGetClass, vcontrolOptionMenuGetClass,
        vcontainerGetClass, vbuttonGetClass, vconfirmGetClass, vtextitemGetClass, vlistitemGetClass})
    start();
  vprefSetString(vprefGetRoot(), vscribeLiteral("laf"), vscribeLiteral(GetParam()));
  _vlafResetForTesting();
  vlafGetCurrent();

  std::string file = std::string(nembraToolkitHome) + "/lib/vnembra5.vr";
  vfsPathGuard path(vfsPathCreateFromHost(file.c_str()));
  vresource root = vresourceOpenFile(path.get(), vfsOPEN_READ_ONLY);
  vresource dict = vresourceGet(root, N("vcolorchsr"));

  // A confirm dialog holds the plain dialog as a member, whose address gives access to the item
  // list.
  vconfirm *dialog = vconfirmLoad(vresourceGet(dict, N("vcolorchsrDialog")));
  vdialogItemList *items = vdialogGetItemList(&dialog->dialog);
  // This table hides the source text of the same name further up for the rest of the test.
  const Tagged kDialog[] = {
      {"vcolorchsrCHOICE", "vdialogItem"},       {"Container", "vcontainer"},
      {"OptionMenu", "vcontrolOptionMenu"},      {"SavedColors", "vdialogItem"},
      {"vcolorchsrUSER1", "vcontrol"},           {"vcolorchsrUSER2", "vcontrol"},
      {"vcolorchsrUSER3", "vcontrol"},           {"vcolorchsrTEXT1", "vtextitem"},
      {"vcolorchsrTEXT2", "vtextitem"},          {"vcolorchsrTEXT3", "vtextitem"},
      {"vcolorchsrNAME1_STAT", "vdialogLabelItem"}, {"vcolorchsrNAME2_STAT", "vdialogLabelItem"},
      {"vcolorchsrNAME3_STAT", "vdialogLabelItem"}, {"vcolorchsrLABEL1", "vdialogLabelItem"},
      {"vcolorchsrLABEL2", "vdialogLabelItem"},  {"vcolorchsrLABEL3", "vdialogLabelItem"},
  };
  // The dialog's item count is not checked, so items outside the table are allowed here, unlike in
  // the panels below.
  for (const Tagged &t : kDialog) EXPECT_TRUE(holds(items, t));
  // Titles are compared in order; the model labels checked further down follow the same order.
  EXPECT_EQ(menuTitles(tagged(items, "OptionMenu")), (std::vector<std::string>{"HLS", "RGB", "CMY", "Gray"}));
  // The sliders run over the rows' range.
  for (const char *tag : {"vcolorchsrUSER1", "vcolorchsrUSER2", "vcolorchsrUSER3"}) {
    auto *slider = reinterpret_cast<vcontrol *>(tagged(items, tag));
    // A missing slider ends the test here; its range cannot be read through a null pointer.
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(vcontrolGetMin(slider), 0);
    EXPECT_EQ(vcontrolGetMax(slider), 10000);
  }
  // The dialog is finished with before the panels are loaded; they are resources of their own
  // beside it.
  vconfirmDestroy(dialog);

  struct Panel {
    // Panel names are tags in the chooser's dictionary, next to the dialog's.
    const char *name;
    std::vector<Tagged> items;
  } const kPanels[] = {
      {"WheelPanel", {{"WheelUser", "vdialogItem"}}},
      {"NamePanel", {{"ListItem", "vlistitem"}}},
      {"TolerancePanel",
       {{"DeltaBtn", "vcontrolToggle"}, {"DistanceBtn", "vcontrolToggle"}, {"OptionMenu", "vcontrolOptionMenu"},
        {"Stat1", "vdialogLabelItem"}, {"Stat2", "vdialogLabelItem"}, {"Stat3", "vdialogLabelItem"},
        {"Slider1", "vcontrol"}, {"Slider2", "vcontrol"}, {"Slider3", "vcontrol"},
        {"Edit1", "vtextitem"}, {"Edit2", "vtextitem"}, {"Edit3", "vtextitem"},
        {"DistLabel", "vdialogLabelItem"}, {"DistSlider", "vcontrol"}, {"DistEdit", "vtextitem"}}},
  };
  for (const Panel &p : kPanels) {
    vcontainer *panel = vcontainerLoad(vresourceGet(dict, N(p.name)));
    vdialogItemList *content = vcontainerGetContent(panel);
    // An equal count, with each listed tag found exactly once, means the panel has no item beyond
    // the table.
    EXPECT_EQ(vdialogItemListCount(content), static_cast<int>(p.items.size())) << p.name;
    for (const Tagged &t : p.items) EXPECT_TRUE(holds(content, t)) << p.name;
    if (std::string(p.name) == "TolerancePanel") {
      // For this menu the number of entries is checked, not their titles.
      EXPECT_EQ(menuTitles(tagged(content, "OptionMenu")).size(), 5u);
    }
    vcontainerDestroy(panel);
  }

  // The labels follow the option menu's order, three to a model: HLS starts at index 0, RGB at 3,
  // CMY at 6 and Gray at 9. Inserting one label would shift those of the models after it.
  EXPECT_EQ(strings(dict, "ModelLabels"),
            (std::vector<std::string>{"Lightness", "Hue", "Saturation", "Red", "Green", "Blue", "Cyan", "Magenta",
                                      "Yellow", "Gray", "", ""}));
  // Two groups of three pairs, first from red, green and blue, then from cyan, magenta and yellow;
  // the order is part of what is checked.
  EXPECT_EQ(strings(dict, "PlaneLabels"), (std::vector<std::string>{"Red/Green", "Red/Blue", "Blue/Green",
                                                                    "Cyan/Magenta", "Cyan/Yellow", "Yellow/Magenta"}));
  for (const char *tag : {"TopArrow", "BottomArrow"}) {
    vimage *arrow = vimageLoad(vresourceGet(dict, N(tag)));
    EXPECT_GT(arrow->pixmap.width, 0) << tag;
    EXPECT_GT(arrow->pixmap.height, 0) << tag;
    // Depth 1 is what makes the arrow usable as a mask; a colour image would load just as well and
    // be caught only here.
    EXPECT_EQ(arrow->pixmap.depth, 1) << tag;
    // An image has no destroy call of its own here; it is destroyed through the instance at the
    // root of its embedded object.
    vinstanceDestroy(&arrow->pixmap.object.instance);
  }
  // Closed last, after the dialog, panels and images loaded from it are gone.
  vresourceCloseFile(root);
}

// One run for each of the six looks, the same six as for the generated dialog, since a look may
// bear on how the stored items load.
INSTANTIATE_TEST_SUITE_P(EveryLook, ChooserResource,
                         ::testing::Values("windows", "windows3d", "motif", "openlook", "cua", "win95"));

}  // namespace
