// Reading small images kept as text, and storing them as toolkit images.
#include "tools/mkvnembra/imagetext.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "resource/objects/vobject.h"
#include "runtime/vclass.h"
#include "runtime/vguard.h"
#include "runtime/vname.h"
#include "window/color/vcolorpalette.h"
#include "window/raster/vcursor.h"
#include "window/raster/vimage.h"

namespace imagetext {
namespace {

// Files larger than this are refused before they are read.
constexpr std::streamoff kMaxFile = 16 << 20;

// Keeps a reference to the file name, so that string must outlive the reader. The line number
// starts at 0 and is raised before a line is examined, so errors count from 1.
struct Reader {
  const std::string &file;
  int line = 0;

  [[noreturn]] void fail(const std::string &message) const {
    throw Error(file + ":" + std::to_string(line) + ": " + message);
  }
};

// Splits on any run of white space, so extra spaces, tabs and a trailing carriage return vanish. A
// blank line gives an empty vector.
std::vector<std::string> words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// The space belongs to the match: "colourful" is no colour line, and a bare "hotspot" falls
// through and is judged as a pixel row.
bool startsWith(const std::string &line, const char *word) {
  std::string prefix = std::string(word) + " ";
  return line.compare(0, prefix.size(), prefix) == 0;
}

std::string shown(char c) {
  // Without the unsigned cast a byte such as 0xE9 could turn negative and print as more than two
  // hex digits. A space is shown as \x20, since quotes would hide it.
  unsigned char u = static_cast<unsigned char>(c);
  if (u > 32 && u < 127) return std::string("'") + c + "'";
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", u);
  return text;
}

int side(const Reader &reader, const std::string &what, const std::string &word) {
  // Digits only, and at most six of them, so std::stoi below can neither throw nor overflow. A
  // sign is refused here too.
  if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789") != std::string::npos)
    reader.fail(what + " \"" + word + "\" is not a number");
  int value = std::stoi(word);
  if (value < 1 || value > kMaxSide)
    reader.fail(what + " " + word + " is outside 1.." + std::to_string(kMaxSide));
  return value;
}

// A column or row of the image counted from 0 at the left or top.
int coordinate(const Reader &reader, const std::string &what, const std::string &word, int size) {
  if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789") != std::string::npos)
    reader.fail(what + " \"" + word + "\" is not a number");
  int value = std::stoi(word);
  // The digit check already rules out negatives, so the upper bound is enough: with size 16, 15
  // passes and 16 is refused.
  if (value >= size) reader.fail(what + " " + word + " lies outside the image (0.." + std::to_string(size - 1) + ")");
  return value;
}

uint32_t colour(const Reader &reader, const std::string &word) {
  // Six digits give at most 0xFFFFFF, so a mapped colour can never equal kTransparent, which has
  // its top byte set.
  if (word.size() != 6 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    reader.fail("colour \"" + word + "\" is not six hexadecimal digits RRGGBB");
  return static_cast<uint32_t>(std::stoul(word, nullptr, 16));
}

}  // namespace

// A state machine over lines: an "image" line leads from Between to Header, the first pixel row to
// Rows, and the last row back to Between. Header words are recognised only in Header, so once rows
// have begun the same text is judged as pixels. The first fault throws, so a caller never gets a
// partial list.
std::vector<Image> read(const std::string &contents, const std::string &file) {
  Reader reader{file};
  std::vector<Image> images;
  std::map<std::string, int> defined;  // name -> line
  std::map<char, uint32_t> colours;
  enum { Between, Header, Rows } state = Between;
  int rows = 0;
  bool afterRows = false;  // the line right after an image's last row
  // Captures the colour map by reference, so it follows the current image. The map stays filled
  // after the last row because the check for a surplus row still needs it.
  auto isPixel = [&](char c) { return c == '.' || c == '#' || colours.count(c); };

  std::istringstream in(contents);
  for (std::string line; std::getline(in, line);) {
    ++reader.line;
    // Fetched anew for each line because adding an image may move the vector's storage. It is null
    // only before the first image, when the state is Between, so the header and row branches may
    // use it unchecked.
    Image *image = images.empty() ? nullptr : &images.back();
    if (state == Header && line == "mask") {
      // Together with the refusal of colour lines in a mask, this keeps the two exclusive
      // whichever comes first.
      if (!colours.empty() || image->mask) reader.fail("\"mask\" comes once, before any colour line");
      image->mask = true;
      continue;
    }
    if (state == Header && startsWith(line, "hotspot")) {
      std::vector<std::string> w = words(line);
      if (w.size() != 3) reader.fail("a hot spot line reads \"hotspot <column> <row>\"");
      // A parsed column is never negative, so hotX alone tells whether a hot spot was given.
      if (image->hotX >= 0) reader.fail("image " + image->name + " has a second hot spot");
      int x = coordinate(reader, "hot spot column", w[1], image->width);
      int y = coordinate(reader, "hot spot row", w[2], image->height);
      image->hotX = x;
      image->hotY = y;
      continue;
    }
    if (state == Header && startsWith(line, "colour")) {
      if (image->mask) reader.fail("a mask has no colours");
      std::vector<std::string> w = words(line);
      if (w.size() != 3) reader.fail("a colour line reads \"colour <c> <RRGGBB>\"");
      // One byte is meant: a character that takes several bytes in UTF-8 is refused. A space
      // cannot be mapped either, since splitting into words swallows it.
      if (w[1].size() != 1) reader.fail("\"" + w[1] + "\" is not one character");
      char c = w[1][0];
      if (c == '.' || c == '#') reader.fail(shown(c) + " is transparent or black and cannot be mapped");
      if (colours.count(c)) reader.fail(shown(c) + " is mapped twice in image " + image->name);
      colours[c] = colour(reader, w[2]);
      continue;
    }
    // In Header, a line that matched none of the header forms above is taken as the first pixel
    // row.
    if (state == Header || state == Rows) {
      // Tested before the width, so an image cut short is reported by its row count, for example
      // 10 of its 16 rows, and not as a row of wrong length.
      if (line.empty() || startsWith(line, "image"))
        reader.fail("image " + image->name + " has " + std::to_string(rows) + " of its " +
                    std::to_string(image->height) + " rows");
      if (static_cast<int>(line.size()) != image->width)
        reader.fail("row " + std::to_string(rows + 1) + " of image " + image->name + " has " +
                    std::to_string(line.size()) + " characters, not " + std::to_string(image->width));
      for (size_t x = 0; x < line.size(); ++x) {
        char c = line[x];
        if (!isPixel(c)) reader.fail("unknown character " + shown(c) + " in column " + std::to_string(x + 1));
        // A mask has an empty colour map, so the character here can only be '#' or '.'.
        if (image->mask)
          image->pixels.push_back(c == '#' ? 1u : 0u);
        else
          image->pixels.push_back(c == '.' ? kTransparent : c == '#' ? 0u : colours[c]);
      }
      state = Rows;
      // The height is at least 1, so an image cannot be complete before a row has been read.
      if (++rows == image->height) state = Between, afterRows = true;
      continue;
    }
    // Between images. A line that could be one more row right after the
    // last one is taken for a miscounted image, not for a comment.
    if (afterRows && image && static_cast<int>(line.size()) == image->width &&
        std::all_of(line.begin(), line.end(), isPixel))
      reader.fail("image " + image->name + " has more than its " + std::to_string(image->height) + " rows");
    // Only the line directly after the image is checked. After a 4-wide image "####" is refused
    // there, but following a blank line it is an ordinary comment.
    afterRows = false;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> w = words(line);
    if (w.empty() || w[0] != "image")
      reader.fail("expected \"image <Name> <width> <height>\", a comment or a blank line");
    if (w.size() != 4) reader.fail("an image line reads \"image <Name> <width> <height>\"");
    // emplace leaves an existing entry alone, so on a duplicate the iterator still gives the line
    // of the first definition.
    auto [first, added] = defined.emplace(w[1], reader.line);
    if (!added) reader.fail("image " + w[1] + " is defined again (first on line " + std::to_string(first->second) + ")");
    Image made;
    made.name = w[1];
    made.width = side(reader, "width", w[2]);
    made.height = side(reader, "height", w[3]);
    made.line = reader.line;
    made.pixels.reserve(static_cast<size_t>(made.width) * static_cast<size_t>(made.height));
    images.push_back(std::move(made));
    // Characters are mapped per image, while the names in `defined` must be unique across the
    // whole file.
    colours.clear();
    rows = 0;
    state = Header;
  }
  // The input ended inside a header or between rows. The error points one line past the last,
  // where the next row was expected.
  if (state != Between) {
    ++reader.line;
    reader.fail("the file ends after " + std::to_string(rows) + " of the " + std::to_string(images.back().height) +
                " rows of image " + images.back().name);
  }
  return images;
}

std::string readContents(const std::string &path) {
  // Opened at the end so that tellg gives the size, and in binary so that this size matches the
  // bytes read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw Error(path + ": cannot be read");
  std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxFile) throw Error(path + ": larger than " + std::to_string(kMaxFile) + " bytes");
  std::string contents(static_cast<size_t>(size), '\0');
  in.seekg(0);
  // A read that comes up short sets the stream's fail state, so a file that shrank meanwhile gives
  // an Error and not zero padding.
  if (!in.read(contents.data(), size)) throw Error(path + ": cannot be read");
  return contents;
}

std::vector<Image> readFile(const std::string &path) { return read(readContents(path), path); }

// The pointer refers into the caller's vector and is valid only while that vector lives and is not
// changed.
const Image *find(const std::vector<Image> &images, const std::string &name) {
  for (const Image &image : images)
    if (image.name == name) return &image;
  return nullptr;
}

namespace {

// Writes the text's pixels into the image (rows count upward: the text's
// first row is the image's last), each through `value` (the colour, or its
// palette index), and gives a colour image its mask.
void fill(vimage *image, const Image &source, const std::vector<uint32_t> *palette = nullptr) {
  // A transparent pixel is stored as 0, the same as black or the first palette entry; only the
  // mask tells them apart. The palette search always succeeds, because make() gathers the palette
  // from these same pixels.
  auto value = [&](uint32_t pixel) -> uint32_t {
    if (pixel == kTransparent) return 0;
    if (!palette) return pixel;
    return static_cast<uint32_t>(std::find(palette->begin(), palette->end(), pixel) - palette->begin());
  };
  {
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &image->pixmap);
    vguard<vpixmapRaster, vpixmapCloseRaster> closing(&raster);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x)
        raster.ops.setAt(&raster, x, source.height - 1 - y, value(source.pixels[static_cast<size_t>(y * source.width + x)]));
  }
  if (!source.mask) {
    vimage *mask = vimageCreate(source.width, source.height, 2);
    vimageSetMaskOwned(image, mask);
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, &mask->pixmap);
    vguard<vpixmapRaster, vpixmapCloseRaster> closing(&raster);
    // The comparison yields 1 for a pixel that shows and 0 for a transparent one, so black, 0 in
    // the image, is still 1 here.
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x)
        raster.ops.setAt(&raster, x, source.height - 1 - y,
                         source.pixels[static_cast<size_t>(y * source.width + x)] != kTransparent);
  }
}

void storeInto(vinstance *object, vresource element) {
  // The guard takes over the object, so callers pass a newly made one and must not use it after
  // the call.
  vinstanceGuard held(object);
  vobjectStore(reinterpret_cast<vobject *>(held.get()), element);
}

}  // namespace

vimage *make(const Image &source, Form form) {
  if (!source.mask && form == Form::Palette) {
    // The image's colours in the order they first appear (at least two).
    std::vector<uint32_t> colours;
    // The order of first appearance fixes the indexes: if red comes first and black next, red is 0
    // and black is 1.
    for (uint32_t pixel : source.pixels)
      if (pixel != kTransparent && std::find(colours.begin(), colours.end(), pixel) == colours.end())
        colours.push_back(pixel);
    while (colours.size() < 2) colours.push_back(0);
    // Checked before any image is created. Exactly 256 colours pass, giving indexes 0 to 255.
    if (colours.size() > 256) throw Error("image " + source.name + " (line " + std::to_string(source.line) +
                                          ") has more than 256 colours for a palette");
    vinstanceGuard held(
        reinterpret_cast<vinstance *>(vimageCreate(source.width, source.height, static_cast<uint32_t>(colours.size()))));
    vimage *image = reinterpret_cast<vimage *>(held.get());
    vcolorPalette *palette = vimageGetPalette(image);
    vcolorPaletteSetCount(palette, static_cast<uint16_t>(colours.size()));
    // Multiplying by 257 spreads 8 bits over 16 by repeating the byte: 0xFF becomes 0xFFFF and
    // 0x80 becomes 0x8080.
    for (size_t i = 0; i < colours.size(); ++i)
      vcolorSetRGB(&palette->colors[i], static_cast<uint16_t>((colours[i] >> 16 & 0xFF) * 257),
                   static_cast<uint16_t>((colours[i] >> 8 & 0xFF) * 257), static_cast<uint16_t>((colours[i] & 0xFF) * 257));
    fill(image, source, &colours);
    // Until this release the guard owns the image, so an exception while filling it does not leak
    // it. Afterwards the caller owns it.
    return reinterpret_cast<vimage *>(held.release());
  }
  // Masks arrive here whichever form was asked for; their pixels are already the values 0 and 1.
  if (source.mask) {
    vinstanceGuard held(reinterpret_cast<vinstance *>(vimageCreate(source.width, source.height, 2)));
    fill(reinterpret_cast<vimage *>(held.get()), source);
    return reinterpret_cast<vimage *>(held.release());
  }
  vinstanceGuard held(reinterpret_cast<vinstance *>(vimageCreate(source.width, source.height, vimageCOUNT_DEPTH_32)));
  vimage *image = reinterpret_cast<vimage *>(held.get());
  // Set before filling, because the pixels written are plain 0xRRGGBB values and not palette
  // indexes.
  vimageSetNoPalette(image, 1);
  fill(image, source);
  return reinterpret_cast<vimage *>(held.release());
}

vcursor *makeCursor(const Image &source) {
  if (source.hotX < 0) throw Error("image " + source.name + " (line " + std::to_string(source.line) + ") has no hot spot");
  if (source.mask) throw Error("image " + source.name + " (line " + std::to_string(source.line) + ") is a mask, not a cursor");
  vinstanceGuard held(
      reinterpret_cast<vinstance *>(vcursorCreate(source.width, source.height, vimageCOUNT_DEPTH_32)));
  vcursor *cursor = reinterpret_cast<vcursor *>(held.get());
  vimageSetNoPalette(&cursor->image, 1);
  fill(&cursor->image, source);
  // Flipped the same way as the pixel rows in fill(): in a cursor 32 high, row 0 becomes y 31 and
  // row 31 becomes 0.
  vcursorSetHotSpot(cursor, source.hotX, source.height - 1 - source.hotY);
  return reinterpret_cast<vcursor *>(held.release());
}

// Returns a reference into `images`, so the vector must outlive its use.
const Image &get(const std::vector<Image> &images, const std::string &name, const std::string &file) {
  const Image *image = find(images, name);
  if (!image) throw Error(file + ": has no image " + name);
  return *image;
}

void storeImage(vresource parent, const char *tag, const Image &image) {
  storeInto(reinterpret_cast<vinstance *>(make(image)), vresourceCreate(parent, vnameInternLiteral(tag), vresDICTIONARY));
}

void storeCursor(vresource parent, const char *tag, const Image &image) {
  storeInto(reinterpret_cast<vinstance *>(makeCursor(image)),
            vresourceCreate(parent, vnameInternLiteral(tag), vresDICTIONARY));
}

void storeArray(vresource parent, const char *tag, const std::vector<Image> &images,
                const std::vector<std::string> &names, const std::string &file, Form form) {
  std::vector<const Image *> chosen;
  // All names are looked up before the array is created, so a missing one throws while `parent` is
  // still untouched. A name listed twice is stored twice.
  for (const std::string &name : names) chosen.push_back(&get(images, name, file));
  vresource array =
      vresourceCreateArray(parent, vnameInternLiteral(tag), vresDICTIONARY, static_cast<uint32_t>(chosen.size()));
  // Element i is the image of names[i], so reordering the names changes the stored indexes.
  for (size_t i = 0; i < chosen.size(); ++i)
    storeInto(reinterpret_cast<vinstance *>(make(*chosen[i], form)),
              vresourceCreateArrayElement(array, static_cast<uint32_t>(i), vresDICTIONARY));
}

}  // namespace imagetext
