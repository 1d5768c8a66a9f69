// What the native font driver's files share: its process state, the list
// of what it created, measuring in a pooled screen DC.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "runtime/vpool.h"
#include "window/gdi/vfontmsw.h"

namespace vfontmsw {

// One thing to free at exit: an HFONT or a table.
struct Created {
  HFONT font;
  void *table;
};

struct State {
  int driver;  // negative until start-up
  HFONT systemFont;
  int systemPoints;
  char *deviceSpec;  // "device:" and the driver index
  Created *created;
  int createdCount, createdCapacity;
  vpool *faces, *sizes, *instances;
  LOGFONTA systemLogs[4];
  bool haveSystemLogs;
};

State &state(void);
// Start-up first, then the driver's index.
int driver(void);
// Records an HFONT or a table for deletion at exit (grows the list first,
// so nothing made is lost when growing raises).
void reserveCreated(void);
void addCreated(HFONT font, void *table);
// A font's size from its metrics: its character height (the em) in
// pixels, at least 1.
int pointsOf(const TEXTMETRICA &metrics);
// [points 0 0 points 0 0].
vmatrix sizeMatrix(double points);
// The largest whole size the platform makes a font at: the cap's pixels.
int capPoints(void);

// A pooled screen DC with a font selected, given back (the font taken out
// again) when it goes out of scope.
class FontDC {
 public:
  explicit FontDC(HFONT font);
  ~FontDC();
  FontDC(const FontDC &) = delete;
  FontDC &operator=(const FontDC &) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

}  // namespace vfontmsw
