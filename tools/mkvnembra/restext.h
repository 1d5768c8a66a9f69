// Resource trees kept as text in the source tree, and the resources stored
// from them.
//
// Each line is one entry:
//   <Tag> <type> <value>
// indented two blanks for each level below the top. The type is one of the
// names tools/vrdump prints (vresDICTIONARY, vresARRAY, vresTAG,
// vresINTEGER, vresFIXED, vresFLOAT, vresSTRING, vresCHARACTER,
// vresBOOLEAN, vresOPAQUE), "image", an image of an imagetext file stored
// as a dictionary, or "cursor", an image with a hot spot stored as a
// cursor. The values read as vrdump prints them:
//   vresDICTIONARY  nothing; its entries follow one level deeper
//   vresARRAY       the element type; the elements follow one level deeper,
//                   each labelled [0], [1] ... in order, with that type
//                   (an array of vresDICTIONARY may hold images)
//   vresTAG         a name, in double quotes when it holds blanks
//   vresINTEGER     a decimal number of 32 bits
//   vresFIXED       a decimal number from -32768 up to below 32768
//   vresFLOAT       a decimal number
//   vresSTRING      in double quotes; \n \t \r \\ \" and \xNN escape
//   vresCHARACTER   in single quotes, escaped the same way
//   vresBOOLEAN     true or false
//   vresOPAQUE      its bytes, two hexadecimal digits each, blank-separated
//   image           the image's name
//   cursor          the image's name (it must have a hot spot)
// A tag with blanks is written in double quotes too ("Open Look"). Blank
// lines and lines whose first non-blank character is '#' are comments.
// Every fault stops the reading with "file:line: message".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "resource/vresource.h"
#include "tools/mkvnembra/imagetext.h"

namespace restext {

// Entries nest at most this deep (the top level is 1).
inline constexpr int kMaxDepth = 32;

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Entry {
  std::string tag;   // empty for an array element
  int line = 0;
  vresourceType type = vresUNTYPED;
  bool image = false;                        // an image (type vresDICTIONARY)
  bool cursor = false;                       // an image stored as a cursor (image is set too)
  vresourceType elementType = vresUNTYPED;   // arrays
  int32_t integer = 0;                       // vresINTEGER, vresFIXED (as stored), vresCHARACTER, vresBOOLEAN
  double number = 0;                         // vresFLOAT
  std::string text;                          // vresSTRING, vresOPAQUE bytes, vresTAG name, image name
  std::vector<Entry> entries;                // dictionaries and arrays, in file order
};

// The entries of a file's top level, in file order; `file` names it in
// errors. Every image an entry names must be among `images`.
std::vector<Entry> read(const std::string &contents, const std::string &file,
                        const std::vector<imagetext::Image> &images);
// The same from a file on disk (Error when it cannot be read).
std::vector<Entry> readFile(const std::string &path, const std::vector<imagetext::Image> &images);

// The entry of that tag among `entries`, or null.
const Entry *find(const std::vector<Entry> &entries, const std::string &tag);

// Stores an entry (with everything below it) into the dictionary `parent`
// under its tag, or as element `n` of the array `parent`.
void store(vresource parent, const Entry &entry, const std::vector<imagetext::Image> &images);
void storeElement(vresource array, uint32_t n, const Entry &entry, const std::vector<imagetext::Image> &images);

// A new, empty container of the entry's kind (a dictionary or an array of
// its element type and count) under its tag in `parent`, or as element `n`.
vresource createContainer(vresource parent, const Entry &entry);
vresource createContainerElement(vresource array, uint32_t n, const Entry &entry);

}  // namespace restext
