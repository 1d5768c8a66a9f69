// The Search dialog: its keyword list over one and several documents, Show
// Topics (the navigator, one match shown without it, no match beeping with
// the dialog unblocked, the parser's exception passing on unblocked), the
// single dialog per server and the owner's close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "helpdoc/vhelpquery.h"
#include "runtime/vex.h"
#include "server/tests/dialogs/search_fixture.h"

namespace {

using namespace searchtest;

class SearchDialog : public SearchTest {};

TEST_F(SearchDialog, LoadsWithEveryTagAndTheQueryWords) {
  // The classes the dialogs name exist once the module made them.
  vlistviewGetClass();
  vlistitemGetClass();
  hsearchGetTextitemClass();
  for (const char *name : {"Search", "Search Navigator"}) {
    vdialog *d = helpsrvLoadDialog(N(name));
    ASSERT_NE(d, nullptr) << name;
    if (std::string(name) == "Search") {
      vdialogItem *view = item(d, "keyword listview");
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(vlistviewIsListView(vdialogItemObject(view)));
      vdialogItem *f = item(d, "search field");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(vobjectClassOf(vdialogItemObject(f)), hsearchGetTextitemClass());
      for (const char *tag : {"Show Topics", "Close"}) EXPECT_NE(item(d, tag), nullptr) << tag;
    } else {
      vdialogItem *list = item(d, "Found Items");
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(vlistitemIsListItem(vdialogItemObject(list)));
      for (const char *tag : {"Previous", "Next", "Go To", "Close"}) EXPECT_NE(item(d, tag), nullptr) << tag;
    }
    vdialogDestroy(d);
  }
  // The operator words: "a" is AND, "o" is OR (both prefixes of the words).
  char query[] = "print a paper o fonts";
  hdomainConstraint *tree = hqueryParse(query);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->type, hdomainOR);
  ASSERT_NE(tree->left.node, nullptr);
  EXPECT_EQ(tree->left.node->type, hdomainAND);
  hdomainDestroyConstraint(tree);
}

TEST_F(SearchDialog, OneDocumentListsItsKeywordsSortedIgnoringCase) {
  vdialog *d = openSearch({printer()});
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(vwindowIsOpen(&d->window));
  EXPECT_EQ(vwindowGetLeader(&d->window), browserWindowOf(owner));
  // "print" and "Print" differ only in case: both listed, side by side.
  const std::vector<std::string> expected = {"fonts", "Page Setup", "paper", "print", "Print", "Printers",
                                             "Printing"};
  std::vector<std::string> got = rows(vlistviewGetList(keywordView()));
  ASSERT_EQ(got.size(), expected.size());
  // Equal folded names keep the order they were found in; compare folded
  // order and the set of names.
  for (size_t i = 0; i + 1 < got.size(); ++i)
    EXPECT_LE(vcharCompareFolded(got[i].c_str(), got[i + 1].c_str()), 0) << got[i] << " / " << got[i + 1];
  std::vector<std::string> a = got, b = expected;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  EXPECT_EQ(d->window.data, field());
}

TEST_F(SearchDialog, SeveralDocumentsListAKeywordOfTwoOnce) {
  openSearch({printer(), other()});
  std::vector<std::string> got = rows(vlistviewGetList(keywordView()));
  EXPECT_EQ(std::count(got.begin(), got.end(), "Printing"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "colours"), 1);
  EXPECT_EQ(got.size(), 8u);
  // The case variants stay adjacent.
  auto at = std::find(got.begin(), got.end(), "print");
  ASSERT_NE(at, got.end());
  ASSERT_NE(at + 1, got.end());
  EXPECT_TRUE(*(at + 1) == "Print" || *(at - 1) == "Print");
}

TEST_F(SearchDialog, NoDocumentsGiveAnEmptyList) {
  owner = showing(printer(), 0);
  hsearchShowDialog(owner, nullptr, nullptr, 0);
  dialogtest::settle();
  ASSERT_NE(hsearchGetDialog(), nullptr);
  EXPECT_EQ(vlistGetRowCount(vlistviewGetList(keywordView())), 0);
}

TEST_F(SearchDialog, TheDocumentsArrayIsTheDialogsOwnCopy) {
  helpdocDocument *p = printer(), *o = other();
  std::vector<helpdocDocument *> docs = {p, o};
  owner = showing(p, 0);
  hsearchShowDialog(owner, nullptr, docs.data(), 2);
  docs[0] = docs[1] = nullptr;
  int count = 0;
  helpdocDocument *const *held = hsearchGetDocuments(&count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(held[0], p);
  EXPECT_EQ(held[1], o);
}

struct TopicsCase {
  const char *query;
  int navigatorRows;  // 0: none opened
  const char *shown;  // the owner's topic afterwards
  int beeps;
};

class ShowTopics : public SearchTest, public ::testing::WithParamInterface<TopicsCase> {};

TEST_P(ShowTopics, RunsTheQueryOverTheDocuments) {
  const TopicsCase &c = GetParam();
  vdialog *d = openSearch({printer(), other()});
  browserShowNodeIndex(owner, documents[0], 3, 0);  // Paper, so a shown topic is seen
  dialogtest::settle();
  vtextitemSetString(field(), c.query);
  const int beeps = platformTestBeepCount();
  EXPECT_EQ(issue(d, "Show Topics"), 1);
  dialogtest::settle();
  EXPECT_EQ(platformTestBeepCount() - beeps, c.beeps);
  EXPECT_EQ(nodeTitle(owner), c.shown);
  if (c.beeps) {
    // Nothing found: the dialog stays, unblocked, with its text.
    EXPECT_EQ(hsearchGetDialog(), d);
    EXPECT_FALSE(vwindowIsBlocked(&d->window));
    EXPECT_EQ(fieldText(), c.query);
  } else {
    EXPECT_EQ(hsearchGetDialog(), nullptr);
  }
  if (c.navigatorRows) {
    ASSERT_NE(hsearchGetNavigator(), nullptr);
    EXPECT_TRUE(vwindowIsOpen(&hsearchGetNavigator()->window));
    EXPECT_EQ(vlistGetRowCount(vlistitemGetList(found())), c.navigatorRows);
    EXPECT_EQ(vlistitemGetSelectedRow(found()), 0);
    EXPECT_EQ(hsearchGetNavigatorOwner(), owner);
  } else {
    EXPECT_EQ(hsearchGetNavigator(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Queries, ShowTopics,
                         ::testing::Values(
                             // An empty query finds every topic of every document.
                             TopicsCase{"", 5, "Intro", 0},
                             // Exactly one topic: shown, no navigator.
                             TopicsCase{"paper", 0, "Paper", 0},
                             TopicsCase{"fonts", 0, "Fonts", 0},
                             // Two documents' topics for one keyword.
                             TopicsCase{"Printing", 2, "Intro", 0},
                             TopicsCase{"\"Page Setup\"", 2, "Intro", 0},
                             TopicsCase{"paper or fonts", 2, "Fonts", 0},
                             TopicsCase{"Printers and \"Page Setup\"", 0, "Setup", 0},
                             // Nothing found: a beep, the topic unchanged.
                             TopicsCase{"nothing", 0, "Paper", 1},
                             TopicsCase{"paper and fonts", 0, "Paper", 1}),
                         [](const ::testing::TestParamInfo<TopicsCase> &info) {
                           std::string name = "Query" + std::to_string(info.index) + "_";
                           for (const char *c = info.param.query; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

TEST_F(SearchDialog, TheButtonsByPointer) {
  vdialog *d = openSearch({printer(), other()});
  // Keywords are exact: the capital goes in as the keyword has it.
  vtextitemSetString(field(), "Printing");
  SetFocus(nativetest::hwndOf(&d->window));
  dialogtest::settle();
  clickAt(d, item(d, "Show Topics"));
  EXPECT_EQ(hsearchGetDialog(), nullptr);
  vdialog *n = hsearchGetNavigator();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(nodeTitle(owner), "Intro");
  SetFocus(nativetest::hwndOf(&n->window));
  dialogtest::settle();
  clickAt(n, item(n, "Next"));
  EXPECT_EQ(vlistitemGetSelectedRow(found()), 1);
  EXPECT_EQ(nodeTitle(owner), "Welcome");
  clickAt(n, item(n, "Previous"));
  EXPECT_EQ(nodeTitle(owner), "Intro");
  clickAt(n, item(n, "Close"));
  EXPECT_EQ(hsearchGetNavigator(), nullptr);
}

// The dialog opens with the field focused, so typing goes into it, and
// Return runs Show Topics (the default button flashes first).
TEST_F(SearchDialog, TheFieldHasTheFocusAndReturnShowsTheTopics) {
  vdialog *d = openSearch({printer(), other()});
  SetFocus(nativetest::hwndOf(&d->window));
  dialogtest::settle();
  EXPECT_EQ(vdialogGetFocus(d), vtextitemItem(field()));
  type("paper");
  EXPECT_EQ(fieldText(), "paper");
  key(VK_RETURN);
  dialogtest::runMainFor(500);
  EXPECT_EQ(hsearchGetDialog(), nullptr);
  EXPECT_EQ(nodeTitle(owner), "Paper");
}

TEST_F(SearchDialog, ParsingGetsItsOwnCopyOfTheField) {
  vdialog *d = openSearch({printer()});
  // The parser blanks closing quotes in what it is given; the field keeps them.
  vtextitemSetString(field(), "\"nothing here\"");
  issue(d, "Show Topics");
  EXPECT_EQ(fieldText(), "\"nothing here\"");
}

TEST_F(SearchDialog, AParserFailurePassesOnWithTheDialogUnblocked) {
  vdialog *d = openSearch({printer()});
  std::string deep(hqueryMAX_DEPTH + 2, '(');
  vtextitemSetString(field(), deep.c_str());
  vdict *args = vdictCreate(vnameHash);
  vdictSet(args, N("Dialog"), d);
  EXPECT_FALSE(vexSucceeds([&] { hsearchShowTopics(args); }));
  vdictDestroy(args);
  EXPECT_EQ(hsearchGetDialog(), d);
  EXPECT_FALSE(vwindowIsBlocked(&d->window));
}

TEST_F(SearchDialog, ASecondSearchClosesTheFirst) {
  vdialog *first = openSearch({printer()});
  browserDialog *firstOwner = owner;
  browserDialog *second = showing(documents[0], 1);
  helpdocDocument *docs[] = {documents[0]};
  hsearchShowDialog(second, nullptr, docs, 1);
  dialogtest::settle();
  EXPECT_NE(hsearchGetDialog(), nullptr);
  EXPECT_NE(hsearchGetDialog(), first);
  EXPECT_EQ(hsearchGetDialogOwner(), second);
  // The first owner's close no longer reaches the new dialog.
  vwindowClose(browserWindowOf(firstOwner));
  dialogtest::settle();
  EXPECT_NE(hsearchGetDialog(), nullptr);
}

TEST_F(SearchDialog, TheOwnersCloseClosesBoth) {
  vdialog *d = openSearch({printer(), other()});
  vtextitemSetString(field(), "Printing");
  // A navigator for the owner, then a new Search dialog for it.
  issue(d, "Show Topics");
  ASSERT_NE(hsearchGetNavigator(), nullptr);
  hsearchShowDialog(owner, nullptr, documents.data(), 2);
  dialogtest::settle();
  ASSERT_NE(hsearchGetDialog(), nullptr);
  vwindowClose(browserWindowOf(owner));
  dialogtest::settle();
  EXPECT_EQ(hsearchGetDialog(), nullptr);
  EXPECT_EQ(hsearchGetNavigator(), nullptr);
}

TEST_F(SearchDialog, TheCloseBoxClosesBothAsTheirCloseButtonsDo) {
  vdialog *d = openSearch({printer(), other()});
  SendMessageA(nativetest::hwndOf(&d->window), WM_CLOSE, 0, 0);
  dialogtest::settle();
  EXPECT_EQ(hsearchGetDialog(), nullptr);
  EXPECT_EQ(kwsearchGetField(), nullptr);
  hsearchShowDialog(owner, nullptr, documents.data(), 2);
  vtextitemSetString(field(), "");
  issue(hsearchGetDialog(), "Show Topics");
  vdialog *n = hsearchGetNavigator();
  ASSERT_NE(n, nullptr);
  SendMessageA(nativetest::hwndOf(&n->window), WM_CLOSE, 0, 0);
  dialogtest::settle();
  EXPECT_EQ(hsearchGetNavigator(), nullptr);
  EXPECT_EQ(hdomainCountDomains(), 0u);
  // The owner's close afterwards finds nothing of theirs.
  vwindowClose(browserWindowOf(owner));
  dialogtest::settle();
}

TEST_F(SearchDialog, AnOwnerDestroyedWithoutClosingIsLeftAlone) {
  vdialog *d = openSearch({printer()});
  vdialogDestroy(browserDialogOf(owner));
  dialogtest::settle();
  issue(d, "Close");
  dialogtest::settle();
  EXPECT_EQ(hsearchGetDialog(), nullptr);
}

TEST_F(SearchDialog, CloseWithoutADialogDoesNothing) {
  vdialog *d = openSearch({printer()});
  issue(d, "Close");
  dialogtest::settle();
  EXPECT_EQ(hsearchGetDialog(), nullptr);
  EXPECT_EQ(kwsearchGetField(), nullptr);
  vdict *args = vdictCreate(vnameHash);
  vdictSet(args, N("Dialog"), d);
  EXPECT_EQ(hsearchCloseDialog(args), 1);
  EXPECT_EQ(hsearchCloseNavigator(args), 1);
  vdictDestroy(args);
}

}  // namespace
