// Writes the toolkit's own resource file: the number vocabulary "vnum"
// (digit sets and the normal and exponent formats), the date vocabulary
// "vdate" (name lists), the toolkit's default "Preferences" and the text
// model's images of invisible characters ("vtext" "Invisibles") and the
// looks' glyphs, cursors and notice images ("vlaf"), from the text files of
// images given (imagetext.h describes their form), and the looks' key
// bindings under "Preferences" "Keys" from the key file (keytext.h).
//
//   mkvnembra <output file> <invisibles file> <looks file> <keys file>
//
// The file is written beside the output under a temporary name and renamed
// over it only when complete, so an interrupted build never leaves half a
// file where programs look for it.
#include <cstdio>
#include <cstring>
#include <string>

#include "resource/vresource.h"
#include "runtime/vex.h"
#include "runtime/vfspath.h"
#include "runtime/vmain.h"
#include "runtime/vname.h"
#include "tools/mkvnembra/imagetext.h"
#include "tools/mkvnembra/keytext.h"
#include "window/color/vcolor.h"

namespace {

const vname *tag(const char *text) { return vnameInternLiteral(text); }

void setText(vresource dict, const char *name, const char *text) {
  vresourceSetString(dict, tag(name), text, std::strlen(text));
}

// A dictionary of the stored form of a digit set.
void digitSet(vresource vnum, const char *name, const char *digits) {
  vresource set = vresourceCreate(vnum, tag(name), vresDICTIONARY);
  setText(set, "Digits", digits);
  vresourceSetInteger(set, tag("Version"), 2);
}

// The components of a number format, one row each.
struct Component {
  const char *type;
  const char *print;  // texts
  const char *match;  // texts: matched ignoring case when parsing, or null
  char character;     // padding, digits (grouping), decimal
  int count;          // padding, digits
  int grouping;       // digits
  bool required, shown;  // white space
};

void numberFormat(vresource vnum, const char *name, const Component *components, uint32_t count) {
  vresource format = vresourceCreate(vnum, tag(name), vresDICTIONARY);
  vresourceSetInteger(format, tag("Version"), 2);
  vresourceSetBoolean(format, tag("OptimizeParse"), 1);
  vresource list = vresourceCreateArray(format, tag("Components"), vresDICTIONARY, count);
  for (uint32_t i = 0; i < count; ++i) {
    const Component &c = components[i];
    vresource entry = vresourceCreateArrayElement(list, i, vresDICTIONARY);
    vresourceSetTag(entry, tag("Type"), tag(c.type));
    std::string type = c.type;
    if (type == "Text" || type == "NegativeText" || type == "PositiveText") {
      setText(entry, "Print", c.print);
      if (c.match) {
        vresource match = vresourceCreate(entry, tag("Match"), vresDICTIONARY);
        setText(match, "RegularExpression", c.match);
        vresourceSetBoolean(match, tag("CaseSensitive"), 0);
        vresourceSetInteger(match, tag("Direction"), 0);
      }
    } else if (type == "Padding") {
      vresourceSetCharacter(entry, tag("Character"), c.character);
      vresourceSetInteger(entry, tag("Count"), c.count);
    } else if (type == "WhiteSpace") {
      vresourceSetBoolean(entry, tag("Required"), c.required);
      vresourceSetBoolean(entry, tag("Shown"), c.shown);
    } else if (type == "Digits") {
      vresourceSetInteger(entry, tag("Count"), c.count);
      vresourceSetInteger(entry, tag("Grouping"), c.grouping);
      vresourceSetCharacter(entry, tag("Character"), c.character);
    } else if (type == "Decimal") {
      vresourceSetCharacter(entry, tag("Character"), c.character);
    }
  }
}

// Numbers: an optional minus, the integer digits (a padding of one '0' so
// that a number without integer digits, 0 or 0.5, still shows "0"), the
// fraction after a point, and the exponent. The exponent format prints the
// exponent after "e" with its sign, and reads "e" or "E".
const Component kNormalFormat[] = {
    {"WhiteSpace", nullptr, nullptr, 0, 0, 0, false, false},
    {"NegativeText", "-", nullptr, 0, 0, 0, false, false},
    {"Padding", nullptr, nullptr, '0', 1, 0, false, false},
    {"Digits", nullptr, nullptr, ',', -1, 0, false, false},
    {"Decimal", nullptr, nullptr, '.', 0, 0, false, false},
    {"Digits", nullptr, nullptr, ',', -1, 0, false, false},
    {"Exponent", nullptr, nullptr, 0, 0, 0, false, false},
};
const Component kExponentFormat[] = {
    {"Text", "e", "e", 0, 0, 0, false, false},
    {"NegativeText", "-", nullptr, 0, 0, 0, false, false},
    {"PositiveText", "+", nullptr, 0, 0, 0, false, false},
    {"Padding", nullptr, nullptr, '0', 1, 0, false, false},
    {"Digits", nullptr, nullptr, ',', -1, 0, false, false},
};

void numbers(vresource root) {
  vresource vnum = vresourceCreate(root, tag("vnum"), vresDICTIONARY);
  digitSet(vnum, "DecimalDigits", "0123456789");
  digitSet(vnum, "BinaryDigits", "01");
  digitSet(vnum, "OctalDigits", "01234567");
  digitSet(vnum, "HexDigits", "0123456789abcdef");
  numberFormat(vnum, "NormalFormat", kNormalFormat, sizeof kNormalFormat / sizeof *kNormalFormat);
  numberFormat(vnum, "ExponentFormat", kExponentFormat, sizeof kExponentFormat / sizeof *kExponentFormat);
}

void names(vresource dict, const char *name, const char *const *texts, uint32_t count) {
  vresource list = vresourceCreateArray(dict, tag(name), vresSTRING, count);
  for (uint32_t i = 0; i < count; ++i) vresourceSetElementString(list, i, texts[i], std::strlen(texts[i]));
}

// Weekday 0 is the weekday of the reference date, 1 January of the year 0,
// a Saturday.
const char *const kMeridians[] = {"AM", "PM"};
const char *const kWeekdays[] = {"Saturday", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
const char *const kAbbrevWeekdays[] = {"Sat", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri"};
const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char *const kAbbrevMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void dates(vresource root) {
  vresource vdate = vresourceCreate(root, tag("vdate"), vresDICTIONARY);
  names(vdate, "Meridians", kMeridians, 2);
  names(vdate, "Weekdays", kWeekdays, 7);
  names(vdate, "AbbrevWeekdays", kAbbrevWeekdays, 7);
  names(vdate, "Months", kMonths, 12);
  names(vdate, "AbbrevMonths", kAbbrevMonths, 12);
}

void textViews(vresource prefs);
void colourPreferences(vresource prefs);

// The toolkit's defaults: switches that are off until the command line,
// the environment or a later level turns them on, the command key (Ctrl:
// the keyboards of this system have no command key, so menus show and take
// Ctrl+; a user's own "commandkey" wins), the looks' key bindings, and the
// colours.
void preferences(vresource root, const std::vector<keytext::Binding> &keys) {
  vresource prefs = vresourceCreate(root, tag("Preferences"), vresDICTIONARY);
  for (const char *name : {"vresourceCREATE_ORIGINAL", "vcommlocal", "brokenSocketFionread"})
    vresourceSetBoolean(prefs, tag(name), 0);
  setText(prefs, "commandkey", "control");
  keytext::store(prefs, keys);
  textViews(prefs);
  colourPreferences(prefs);
}

// The colours: "Colors" (with its "Disable") and "Classes" stand empty, for
// the looks that follow the system colours write their bindings into them
// (the application's scheme and the classes' defaults are read from
// there); "colorschemedict" holds a scheme for each look that does not,
// applied when "laf" names it: the looks' customary greys, with black
// text. The shadows and highlights derive from the two.
void colourPreferences(vresource prefs) {
  vresource colours = vresourceCreate(prefs, tag("Colors"), vresDICTIONARY);
  vresourceCreate(colours, tag("Disable"), vresDICTIONARY);
  vresourceCreate(prefs, tag("Classes"), vresDICTIONARY);
  vresource schemes = vresourceCreate(prefs, tag("colorschemedict"), vresDICTIONARY);
  const struct {
    const char *laf;
    uint8_t grey;
  } kSchemes[] = {{"motif", 0xC4}, {"openlook", 0xCC}, {"openlook2d", 0xCC}, {"openlook3d", 0xCC}};
  for (const auto &entry : kSchemes) {
    vresource scheme = vresourceCreate(schemes, tag(entry.laf), vresDICTIONARY);
    const struct {
      const char *role;
      uint16_t level;
    } kRoles[] = {{"Foreground", 0}, {"Background", static_cast<uint16_t>(entry.grey * 257)}};
    for (const auto &role : kRoles) {
      vcolor colour;
      vcolorInit(&colour);
      vcolorSetRGB(&colour, role.level, role.level, role.level);
      vcolorStore(&colour, vresourceCreate(scheme, tag(role.role), vresDICTIONARY));
    }
  }
}

// The text views' look options, per look: Drag Drop Edit, Auto Insert,
// the focused and the unfocused highlight style, HiliteTo. The Windows
// looks drag selected text, hide an unfocused selection and stop the
// highlight at the right edge; the others outline an unfocused selection.
void textViews(vresource prefs) {
  vresource vtextview = vresourceCreate(prefs, tag("vtextview"), vresDICTIONARY);
  vresource options = vresourceCreate(vtextview, tag("Options"), vresDICTIONARY);
  const struct {
    const char *look;
    int32_t values[5];
  } kOptions[] = {{"Windows", {1, 0, 1, 4, 2}},
                  {"Motif", {0, 0, 1, 3, 2}},
                  {"Open Look", {0, 0, 1, 3, 2}},
                  {"CUA", {0, 0, 1, 3, 2}},
                  {"Win95", {1, 0, 1, 4, 2}}};
  for (const auto &entry : kOptions) {
    vresource values = vresourceCreateArray(options, tag(entry.look), vresINTEGER, 5);
    for (uint32_t i = 0; i < 5; ++i) vresourceSetElementInteger(values, i, entry.values[i]);
  }
  vresourceSetInteger(vtextview, tag("BlinkTime"), 750);
  vresourceSetInteger(vtextview, tag("Hilite"), 0);
}

// The colour the text views draw invisible characters in: a middle grey.
void textViewColours(vresource root) {
  vresource vtextview = vresourceCreate(root, tag("vtextview"), vresDICTIONARY);
  vcolor grey;
  vcolorInit(&grey);
  vcolorSetRGB(&grey, 0x8080, 0x8080, 0x8080);
  vcolorStore(&grey, vresourceCreate(vtextview, tag("Invisibles"), vresDICTIONARY));
}

// The text model's images of invisible characters, in the order it uses
// them: line end, tab, any other non-printing character, blank.
void invisibles(vresource root, const std::vector<imagetext::Image> &images, const std::string &file) {
  vresource vtext = vresourceCreate(root, tag("vtext"), vresDICTIONARY);
  imagetext::storeArray(vtext, "Invisibles", images, {"LineEnd", "Tab", "Other", "Blank"}, file);
}

// The looks' dictionary "vlaf": the glyph sets' "Masks" (glyphs numbered
// 0-16 "ISO", 17-80 "Windows", 81-88 "Open Look", 89-116 "CUA", 117-147
// "Win95"), the glyph font's 256 "Glyph Masks" in "Open Look", and in each
// look's dictionary its cursors and notice images by name.
void looks(vresource root, const std::vector<imagetext::Image> &images, const std::string &file) {
  vresource vlaf = vresourceCreate(root, tag("vlaf"), vresDICTIONARY);
  const struct {
    const char *name;
    int first, count;  // glyphs; a count of 0: a look without a glyph set
    bool look;
  } kSets[] = {{"ISO", 0, 17, false},      {"Windows", 17, 64, true}, {"Motif", 0, 0, true},
               {"Open Look", 81, 8, true}, {"CUA", 89, 28, true},     {"Win95", 117, 31, true}};
  static const char *const kCursors[] = {
      "BlockCursor",          "IBeamCursor",      "HelpCursor",       "HorizontalResizeCursor",
      "VerticalResizeCursor", "NWSEResizeCursor", "NESWResizeCursor", "ColumnResizeCursor",
      "RowResizeCursor",      "OmniResizeCursor", "HorizontalSplitCursor", "VerticalSplitCursor",
      "SelectCursor",         "GrabCursor",       "MoveCursor",       "GoodDropCursor",
      "BadDropCursor"};
  static const char *const kNotices[] = {"WarningIcon", "CautionIcon", "InformationIcon", "ActionIcon"};
  char name[16];
  for (const auto &set : kSets) {
    vresource dict = vresourceCreate(vlaf, tag(set.name), vresDICTIONARY);
    if (set.count) {
      std::vector<std::string> glyphs;
      for (int i = 0; i < set.count; ++i) {
        std::snprintf(name, sizeof name, "G%03d", set.first + i);
        glyphs.push_back(name);
      }
      // The cells drawn as recoloured images keep a palette of their own.
      imagetext::storeArray(dict, "Masks", images, glyphs, file, imagetext::Form::Palette);
    }
    if (std::string(set.name) == "Open Look") {
      std::vector<std::string> masks;
      for (int c = 0; c < 256; ++c) {
        std::snprintf(name, sizeof name, "M%03d", c);
        masks.push_back(name);
      }
      imagetext::storeArray(dict, "Glyph Masks", images, masks, file);
    }
    if (!set.look) continue;
    for (const char *cursor : kCursors) imagetext::storeCursor(dict, cursor, imagetext::get(images, cursor, file));
    for (const char *notice : kNotices) imagetext::storeImage(dict, notice, imagetext::get(images, notice, file));
  }
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mkvnembra <output file> <invisibles file> <looks file> <keys file>\n");
    return 2;
  }
  std::string output = argv[1];
  std::vector<imagetext::Image> images, pictures;
  std::vector<keytext::Binding> keys;
  try {
    images = imagetext::readFile(argv[2]);
    pictures = imagetext::readFile(argv[3]);
    keys = keytext::readFile(argv[4]);
  } catch (const std::runtime_error &error) {
    std::fprintf(stderr, "mkvnembra: %s\n", error.what());
    return 1;
  }
  std::string partial = output + ".new";
  std::remove(partial.c_str());
  vresourceSetDefaultFormat(vresourceFLAG_CHUNK);
  vfsPath *path = vfsPathCreateFromHost(partial.c_str());
  vresource root = vresourceCreateFile(path, 0644);
  vfsPathDestroy(path);
  numbers(root);
  dates(root);
  preferences(root, keys);
  textViewColours(root);
  try {
    invisibles(root, images, argv[2]);
    looks(root, pictures, argv[3]);
  } catch (const imagetext::Error &error) {
    std::fprintf(stderr, "mkvnembra: %s\n", error.what());
    vresourceCloseFile(root);
    std::remove(partial.c_str());
    return 1;
  }
  vresourceCloseFile(root);
  if (std::rename(partial.c_str(), output.c_str()) != 0) {
    std::perror(output.c_str());
    return 1;
  }
  return 0;
}
