// What the list model's tests share: the recording observer, lists filled
// from tables, the cells and selected cells read back as text, and a scratch
// resource file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vname.h"
#include "view/list/vlist.h"
#include "view/tests/list/list_recorder.h"

namespace listtest {

inline const vname *N(const char *text) { return vnameInternLiteral(text); }

// A list destroyed at the end of the scope, with a recording observer.
struct Watched {
  explicit Watched(vclass *cls = nullptr) : list(vlistCreate(cls)), recorder(makeRecorder(&log)) {
    vlistAddObserver(list, &recorder->observer);
  }
  ~Watched() {
    if (list) vlistDestroy(list);
    vinstanceDestroy(&recorder->observer.object.instance);
  }
  Watched(const Watched &) = delete;
  Watched &operator=(const Watched &) = delete;
  // The log so far, emptied.
  Log take() {
    Log out;
    out.swap(log);
    return out;
  }
  vlist *list;
  Log log;
  Recorder *recorder;
};

// Rows as strings of one character per cell: the cells hold characters.
inline void fill(vlist *list, const std::vector<std::string> &rows) {
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      vlistSetCellValue(list, static_cast<int32_t>(r), static_cast<int32_t>(c), static_cast<vword>(rows[r][c]));
}

// The cells as rows of characters ('.' for 0).
inline std::vector<std::string> cells(vlist *list) {
  std::vector<std::string> out;
  for (int32_t r = 0; r < list->rows; ++r) {
    std::string row;
    for (int32_t c = 0; c < list->columns; ++c) {
      vword v = vlistGetCellValue(list, r, c);
      row += v ? static_cast<char>(v) : '.';
    }
    out.push_back(row);
  }
  return out;
}

// The selected cells, as rows of '#' and '.' over the grid.
inline std::vector<std::string> picture(vlist *list, vlistSelection *selection) {
  std::vector<std::string> out;
  for (int32_t r = 0; r < list->rows; ++r) {
    std::string row;
    for (int32_t c = 0; c < list->columns; ++c) row += vlistIsCellSelected(list, selection, r, c) ? '#' : '.';
    out.push_back(row);
  }
  return out;
}

// A scratch resource file, closed at the end of the scope.
struct Scratch {
  Scratch() : root(vresourceCreateScratch()) {}
  ~Scratch() { vresourceCloseFile(root); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  vresource entry(const char *tag) { return vresourceCreate(root, N(tag), vresDICTIONARY); }
  vresource root;
};

}  // namespace listtest
