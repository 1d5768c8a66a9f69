// Golden pictures in the Windows look, with the layout font's metrics: the
// Search dialog over the printer guide with "pri" typed into its field
// (the list following it to "Print"), and a navigator of three results
// with the first selected.
#include <gtest/gtest.h>

#include <string>

#include "dialog/tests/support/dialog_golden.h"
#include "helpdoc/vhelpquery.h"
#include "server/tests/dialogs/search_fixture.h"
#include "text/tests/layout_glyphs.h"

namespace {

using namespace searchtest;

class SearchGolden : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    layoutglyphs::install();
  }
};

TEST_F(SearchGolden, TheDialogWithAQuery) {
  vdialog *d = openSearch({printer(), other()});
  focusField();
  type("pri");
  ASSERT_EQ(fieldText(), "pri");
  ASSERT_EQ(vcharCompareFolded(selectedText(keywordView()).c_str(), "print"), 0);
  dialogtest::expectWindowGolden("search_query", &d->window);
}

TEST_F(SearchGolden, ANavigatorOfThreeResults) {
  helpdocDocument *p = printer();
  owner = showing(p, 0);
  hdomainDomain *domain = hdomainCreate();
  hdomainAddDocument(domain, p);
  char query[] = "Printers or Print or paper";
  hdomainSetConstraint(domain, hqueryParse(query));
  hsearchShowNavigator(owner, domain, "Printers or Print or paper");
  dialogtest::settle();
  vdialog *d = hsearchGetNavigator();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(rows(vlistitemGetList(found())), (std::vector<std::string>{"Setup", "Fonts", "Paper"}));
  SetFocus(nativetest::hwndOf(&d->window));
  dialogtest::settle();
  dialogtest::expectWindowGolden("search_navigator", &d->window);
}

}  // namespace
