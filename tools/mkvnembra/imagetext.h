// Small images kept as text in the source tree, and the images the toolkit
// file stores from them.
//
// A file holds one or more images. Each starts with a line
//   image <Name> <width> <height>
// followed by optional lines
//   colour <c> <RRGGBB>
// mapping the character c to a colour, then exactly <height> rows of exactly
// <width> characters: '.' is transparent, '#' black, any other character one
// a colour line mapped. Two more header lines may come before the rows:
//   mask
// makes the image a 1-bit mask ('#' a set pixel, '.' a clear one; no
// colour lines), and
//   hotspot <column> <row>
// marks a cursor's hot spot, counted from 0 at the left and the top row.
// Between images, blank lines and lines starting with '#' are comments.
// Every fault stops the reading with "file:line: message".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "resource/vresource.h"

typedef struct vimage vimage;
typedef struct vcursor vcursor;

namespace imagetext {

// Sides above this are refused.
inline constexpr int kMaxSide = 256;
// The pixel value of a transparent pixel; the others are 0xRRGGBB.
inline constexpr uint32_t kTransparent = 0xFF000000u;

struct Image {
  std::string name;
  int width = 0, height = 0;
  int line = 0;                  // of its "image" line
  bool mask = false;             // a 1-bit mask: pixels 1 and 0
  int hotX = -1, hotY = -1;      // the hot spot from the top left, or -1
  std::vector<uint32_t> pixels;  // row by row from the top
};

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The images of a file's contents, in file order; `file` names it in errors.
std::vector<Image> read(const std::string &contents, const std::string &file);
// The same from a file on disk (Error when it cannot be read).
std::vector<Image> readFile(const std::string &path);
// A source file's whole contents (Error when it cannot be read or is
// larger than the tool reads).
std::string readContents(const std::string &path);

// The image of a name, or null.
const Image *find(const std::vector<Image> &images, const std::string &name);

// How a colour image is stored: direct colours (no palette), or a small
// palette of its own colours, in the order they first appear.
enum class Form { Direct, Palette };

// A new image of direct colours or a palette, with a 1-bit mask (1 where a
// pixel shows); a mask image becomes a two-colour image.
vimage *make(const Image &image, Form form = Form::Direct);

// A cursor of the image with its hot spot (Error without one, or for a
// mask): the hot spot's row becomes a y counted upward from the bottom.
vcursor *makeCursor(const Image &image);

// The named image (Error naming `file` when there is none).
const Image &get(const std::vector<Image> &images, const std::string &name, const std::string &file);
// Stores the image, or the cursor, as the dictionary `tag` in `parent`.
void storeImage(vresource parent, const char *tag, const Image &image);
void storeCursor(vresource parent, const char *tag, const Image &image);

// Stores the named images, in the order given, as the array `tag` of image
// dictionaries in `parent`; Error naming `file` when one is missing.
void storeArray(vresource parent, const char *tag, const std::vector<Image> &images,
                const std::vector<std::string> &names, const std::string &file, Form form = Form::Direct);

}  // namespace imagetext
