// The Search Navigator: the titles of the topics found, stepping through
// them in the owner window with Next, Previous and Go To and a double
// click, scrolling the chosen row into view, one navigator per server and
// its close with the owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpdoc/vhelpdomain_testing.h"
#include "helpdoc/vhelpquery.h"
#include "runtime/tests/support/runtime_test.h"
#include "server/tests/dialogs/search_fixture.h"

namespace {

using namespace searchtest;

class SearchNavigator : public SearchTest {
 protected:
  // A navigator over the query's results, for a window showing Paper.
  vdialog *navigate(const char *query) {
    helpdocDocument *p = printer(), *o = other();
    owner = showing(p, 3);
    hdomainDomain *domain = hdomainCreate();
    helpdocDocument *docs[] = {p, o};
    hdomainAddDocuments(domain, docs, 2);
    std::string copy(query);
    hdomainSetConstraint(domain, hqueryParse(copy.data()));
    hsearchShowNavigator(owner, domain, query);
    dialogtest::settle();
    return hsearchGetNavigator();
  }
  static int32_t selected() { return vlistitemGetSelectedRow(found()); }
  static void unselectAll() {
    vlist *list = vlistitemGetList(found());
    vlistUnselectRange(list, vlistviewGetSelection(vlistitemView(found())), 0, 0, vlistGetRowCount(list), 1);
  }
};

TEST_F(SearchNavigator, ListsTheTitlesAndShowsTheFirst) {
  vdialog *d = navigate("");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(vwindowIsOpen(&d->window));
  EXPECT_EQ(vwindowGetLeader(&d->window), browserWindowOf(owner));
  EXPECT_EQ(rows(vlistitemGetList(found())),
            (std::vector<std::string>{"Intro", "Setup", "Fonts", "Paper", "Welcome"}));
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(nodeTitle(owner), "Intro");
  EXPECT_EQ(d->window.data, hsearchGetNavigatorRecord());
  EXPECT_EQ(vdialogItemGetData(vlistitemItem(found())), hsearchGetNavigatorRecord());
  // The topic change was recorded in the owner's history.
  EXPECT_EQ(owner->history[owner->historyCount - 1].nodeIndex, 3);
}

struct StepCase {
  const char *name;
  int32_t from;  // the selected row before, -1 none
  const char *command;
  int32_t to;           // the selected row after
  const char *shown;    // the owner's topic after
};

class NavigatorSteps : public SearchNavigator, public ::testing::WithParamInterface<StepCase> {};

TEST_P(NavigatorSteps, MoveTheSelectionAndShowTheTopic) {
  const StepCase &c = GetParam();
  vdialog *d = navigate("");
  ASSERT_NE(d, nullptr);
  unselectAll();
  if (c.from >= 0) vlistSelectRange(vlistitemGetList(found()), vlistviewGetSelection(vlistitemView(found())), c.from, 0, 1, 1);
  browserShowNodeIndex(owner, documents[0], 3, 0);  // Paper
  EXPECT_EQ(issue(d, c.command), 1);
  dialogtest::settle();
  EXPECT_EQ(selected(), c.to);
  EXPECT_EQ(nodeTitle(owner), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Commands, NavigatorSteps,
                         ::testing::Values(StepCase{"NextFromFirst", 0, "Next", 1, "Setup"},
                                           StepCase{"NextAtLastDoesNothing", 4, "Next", 4, "Paper"},
                                           StepCase{"NextWithoutSelectionTakesFirst", -1, "Next", 0, "Intro"},
                                           StepCase{"PreviousFromThird", 2, "Previous", 1, "Setup"},
                                           StepCase{"PreviousAtFirstDoesNothing", 0, "Previous", 0, "Paper"},
                                           StepCase{"PreviousWithoutSelectionTakesLast", -1, "Previous", 4,
                                                    "Welcome"},
                                           StepCase{"GoToShowsTheSelected", 1, "Go To", 1, "Setup"},
                                           StepCase{"GoToWithoutSelectionDoesNothing", -1, "Go To", -1, "Paper"}),
                         [](const ::testing::TestParamInfo<StepCase> &info) { return info.param.name; });

TEST_F(SearchNavigator, ADoubleClickShowsTheRowASingleClickOnlySelects) {
  vdialog *d = navigate("");
  SetFocus(nativetest::hwndOf(&d->window));
  dialogtest::settle();
  browserShowNodeIndex(owner, documents[0], 3, 0);
  clickRow(d, vlistitemView(found()), 2);
  EXPECT_EQ(selected(), 2);
  EXPECT_EQ(nodeTitle(owner), "Paper");
  dialogtest::runMainFor(2000);
  clickRow(d, vlistitemView(found()), 1, 2);
  EXPECT_EQ(selected(), 1);
  EXPECT_EQ(nodeTitle(owner), "Setup");
}

TEST_F(SearchNavigator, OneResultIsShownWithoutANavigator) {
  EXPECT_EQ(navigate("fonts"), nullptr);
  EXPECT_EQ(nodeTitle(owner), "Fonts");
  EXPECT_EQ(hsearchGetNavigatorRecord(), nullptr);
  // Paper, shown before, was recorded; the result's domain is gone.
  ASSERT_GT(owner->historyCount, 0);
  EXPECT_EQ(owner->history[owner->historyCount - 1].nodeIndex, 3);
  EXPECT_EQ(hdomainCountDomains(), 0u);
}

// A domain that answers no entry for a result within its count: the
// navigator's rows (every topic, the third missing) and the single result
// ("fonts") alike raise, and the domain and every entry taken before are
// let go.
class NoEntry : public SearchNavigator, public ::testing::WithParamInterface<const char *> {};

TEST_P(NoEntry, ADomainAnsweringNoEntryRaises) {
  const char *query = GetParam();
  hdomainTestNoEntryAt(*query ? 0 : 2);
  auto [cls, message] = raisedWithMessage([&] { navigate(query); });
  hdomainTestNoEntryAt(-1);
  EXPECT_EQ(cls, &vexValueNullValueClass);
  EXPECT_EQ(message, "NULL entry from help domain.\n");
  EXPECT_EQ(hsearchGetNavigator(), nullptr);
  EXPECT_EQ(hdomainCountDomains(), 0u);
  EXPECT_EQ(hdomainCountResultEntries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Queries, NoEntry, ::testing::Values("", "fonts"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(*info.param ? "OneResult" : "EveryTopic");
                         });

// A navigator open before goes when one result comes.
TEST_F(SearchNavigator, OneResultClosesTheNavigatorBefore) {
  ASSERT_NE(navigate(""), nullptr);
  hdomainDomain *domain = hdomainCreate();
  hdomainAddDocuments(domain, documents.data(), 2);
  std::string query = "fonts";
  hdomainSetConstraint(domain, hqueryParse(query.data()));
  hsearchShowNavigator(owner, domain, "fonts");
  dialogtest::settle();
  EXPECT_EQ(hsearchGetNavigator(), nullptr);
  EXPECT_EQ(nodeTitle(owner), "Fonts");
  EXPECT_EQ(hdomainCountDomains(), 0u);
}

TEST_F(SearchNavigator, NoResultOpensAnEmptyNavigatorShowingNothing) {
  vdialog *d = navigate("nothing");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(vlistGetRowCount(vlistitemGetList(found())), 0);
  EXPECT_EQ(nodeTitle(owner), "Paper");
  issue(d, "Next");
  issue(d, "Previous");
  EXPECT_EQ(selected(), -1);
}

TEST_F(SearchNavigator, ASecondNavigatorReplacesTheFirst) {
  vdialog *first = navigate("");
  ASSERT_NE(first, nullptr);
  hdomainDomain *domain = hdomainCreate();
  hdomainAddDocuments(domain, documents.data(), 2);
  hsearchShowNavigator(owner, domain, "");
  dialogtest::settle();
  ASSERT_NE(hsearchGetNavigator(), nullptr);
  EXPECT_NE(hsearchGetNavigator(), first);
  EXPECT_EQ(hdomainCountDomains(), 1u);
}

TEST_F(SearchNavigator, TheOwnersCloseClosesIt) {
  navigate("");
  ASSERT_NE(hsearchGetNavigator(), nullptr);
  vwindowClose(browserWindowOf(owner));
  dialogtest::settle();
  EXPECT_EQ(hsearchGetNavigator(), nullptr);
  EXPECT_EQ(hdomainCountDomains(), 0u);
}

// Many results: the row chosen comes into view, half a page from the top.
TEST_F(SearchNavigator, TheChosenRowIsScrolledIntoView) {
  std::string source = "@document Many\n";
  for (int i = 0; i < 60; ++i) source += "@topic 1 t" + std::to_string(i) + " Topic " + std::to_string(i) + "\nText.\n";
  helpdocDocument *many = document(source.c_str(), "many");
  owner = showing(many, 0);
  hdomainDomain *domain = hdomainCreate();
  hdomainAddDocument(domain, many);
  hsearchShowNavigator(owner, domain, "");
  dialogtest::settle();
  vdialog *d = hsearchGetNavigator();
  ASSERT_NE(d, nullptr);
  vlistview *view = vlistitemView(found());
  const int32_t page = view->lastRow - view->firstRow;
  ASSERT_GT(page, 2);
  ASSERT_LT(page, 50);
  issue(d, "Previous");  // row 0 is selected: Previous does nothing
  EXPECT_EQ(selected(), 0);
  unselectAll();
  issue(d, "Previous");  // the last row
  dialogtest::settle();
  EXPECT_EQ(selected(), 59);
  EXPECT_LE(view->firstRow, 59);
  EXPECT_GE(view->lastRow, 59);
  EXPECT_EQ(nodeTitle(owner), "Topic 59");
  // Stepping inside the visible rows does not scroll.
  issue(d, "Previous");
  dialogtest::settle();
  const int32_t first = view->firstRow;
  issue(d, "Previous");
  dialogtest::settle();
  EXPECT_EQ(view->firstRow, first);
  EXPECT_EQ(selected(), 57);
}

}  // namespace
