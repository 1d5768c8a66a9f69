// What the list view tests share: views and string lists made and
// destroyed with the test, in a look chosen per test, optionally on an open
// dialog driven on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/tests/control/control_test.h"
#include "view/list/vliststr.h"
#include "view/listview/vlistview.h"

namespace listviewtest {

using itemtest::N;
using itemtest::R;

class ListViewTest : public controltest::DialogControlTest {
 protected:
  void TearDown() override {
    for (auto at = views.rbegin(); at != views.rend(); ++at) vlistviewDestroy(*at);
    views.clear();
    DialogControlTest::TearDown();
    for (auto at = lists.rbegin(); at != lists.rend(); ++at) vlistDestroy(*at);
    lists.clear();
  }
  // A view destroyed after the test (unless a dialog adopts it).
  vlistview *view(vrect rect = R(10, 10, 120, 80)) {
    vlistview *made = vlistviewCreate();
    vdialogItemSetRect(vlistviewItem(made), &rect);
    views.push_back(made);
    return made;
  }
  // A string list of rows x columns whose cell (r, c) reads "r,c" (or the
  // texts given for column 0), destroyed after the test.
  vlist *strings(int32_t rows, int32_t columns, std::vector<std::string> texts = {}) {
    vliststr *made = vliststrCreate();
    vlist *list = &made->list;
    lists.push_back(list);
    vlistSetCount(list, columns, vlistCOLUMNS);
    vlistSetCount(list, rows, vlistROWS);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < columns; ++c) {
        std::string text = (c == 0 && size_t(r) < texts.size()) ? texts[r] : std::to_string(r) + "," + std::to_string(c);
        vliststrSetCellString(made, r, c, vscribeString(text.c_str()));
      }
    return list;
  }
  // The dialog takes the view over.
  void adopt(vdialog *d, vlistview *v) {
    std::erase(views, v);
    vdialogAddItem(d, vlistviewItem(v));
  }
  std::vector<vlistview *> views;
  std::vector<vlist *> lists;
};

}  // namespace listviewtest
