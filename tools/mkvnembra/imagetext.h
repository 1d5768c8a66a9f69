// Small images kept as text in the source tree, and the images the toolkit
// file stores from them.
//
// A file holds one or more images. Each starts with a line
//   image <Name> <width> <height>
// followed by optional lines
//   colour <c> <RRGGBB>
// mapping the character c to a colour, then exactly <height> rows of exactly
// <width> characters: '.' is transparent, '#' black, any other character one
// a colour line mapped. Between images, blank lines and lines starting with
// '#' are comments. Every fault stops the reading with "file:line: message".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "resource/vresource.h"

typedef struct vimage vimage;

namespace imagetext {

// Sides above this are refused.
inline constexpr int kMaxSide = 256;
// The pixel value of a transparent pixel; the others are 0xRRGGBB.
inline constexpr uint32_t kTransparent = 0xFF000000u;

struct Image {
  std::string name;
  int width = 0, height = 0;
  int line = 0;                  // of its "image" line
  std::vector<uint32_t> pixels;  // row by row from the top
};

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The images of a file's contents, in file order; `file` names it in errors.
std::vector<Image> read(const std::string &contents, const std::string &file);
// The same from a file on disk (Error when it cannot be read).
std::vector<Image> readFile(const std::string &path);

// The image of a name, or null.
const Image *find(const std::vector<Image> &images, const std::string &name);

// A new image of direct colours (no palette), with a two-colour mask (1
// where a pixel shows) when some pixel is transparent.
vimage *make(const Image &image);

// Stores the named images, in the order given, as the array `tag` of image
// dictionaries in `parent`; Error naming `file` when one is missing.
void storeArray(vresource parent, const char *tag, const std::vector<Image> &images,
                const std::vector<std::string> &names, const std::string &file);

}  // namespace imagetext
