// Attributed objects: attributes by name, issuing and querying commands
// through the class command space and the owner chain, the "Help" and
// "Dump" selectors, refreshing and offering attribute values, value
// notifications, the tag path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "resource/objects/vobject.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vdict.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

using restest::N;

// The numbers behind the attribute names: the class's attribute dictionary maps "Title" and
// "State" to them, and widgetSetAt and widgetGetAt choose the field by them.
enum { TITLE = 1, STATE = 2 };

// An attributed object keeping "Title" and "State", counting help requests,
// recording dumps and notifications, with an owner.
typedef struct Widget {
  // Must stay the first member: the casts between vobject, vinstance and Widget pointers rely on
  // both starting at the same address.
  vobject object;
  // Attribute values are kept as the bare pointers handed in, neither copied nor freed here, so
  // tests can compare addresses.
  const void *title;
  const void *state;
  int helpCount;
  vdebugStream *dumpedTo;
  vobject *owner;
  const vname *notifiedSelector;
  const void *notifiedOperand;
  const void *notifiedOld;
  const void *notifiedValue;
  // The size of the notification dictionary, which tells an entry that is absent from one that is
  // present but null.
  int notifiedEntries;
} Widget;

Widget *asWidget(vobject *object) { return reinterpret_cast<Widget *>(object); }

// Resets only the fields Widget adds. The `object` part is left alone, because the superclass has
// already set it up when this runs.
void clearWidget(Widget *widget) {
  widget->title = widget->state = nullptr;
  widget->helpCount = 0;
  widget->dumpedTo = nullptr;
  widget->owner = nullptr;
  widget->notifiedSelector = nullptr;
  widget->notifiedOperand = widget->notifiedOld = widget->notifiedValue = nullptr;
  widget->notifiedEntries = 0;
}
// The superclass's init runs first, so the object part is valid before the widget's own fields are
// cleared.
void widgetInit(vinstance *instance) {
  vclassGetSlot(vobjectGetAttributedClass(), vinstanceSLOT_INIT)(instance);
  clearWidget(reinterpret_cast<Widget *>(instance));
}
// The counterpart of widgetInit for objects made from a resource. The attributes are not read
// back: a loaded widget starts with a null title and state whatever the stored one held.
void widgetLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetAttributedClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  clearWidget(asWidget(memory));
}
// Stores whatever it is given, null included, and ignores other numbers. That a null value leaves
// an attribute unchanged is therefore up to the callers of this slot.
void widgetSetAt(vobject *object, int number, const void *value) {
  if (number == TITLE) asWidget(object)->title = value;
  if (number == STATE) asWidget(object)->state = value;
}
// Null stands both for an unknown number and for an attribute that is not set.
const void *widgetGetAt(vobject *object, int number) {
  return number == TITLE ? asWidget(object)->title : number == STATE ? asWidget(object)->state : nullptr;
}
void widgetHelp(vobject *object) { asWidget(object)->helpCount++; }
void widgetDump(vobject *object, vdebugStream *stream) { asWidget(object)->dumpedTo = stream; }
vobject *widgetOwner(vobject *object) { return asWidget(object)->owner; }
// Copies the entries out instead of keeping the dictionary, so the recorded values can be checked
// after the notification has been sent.
void widgetNotify(vobject *object, const vname *selector, vdict *notification) {
  Widget *widget = asWidget(object);
  widget->notifiedSelector = selector;
  widget->notifiedOperand = vdictGet(notification, N("Operand"));
  widget->notifiedOld = vdictGet(notification, N("OldValue"));
  widget->notifiedValue = vdictGet(notification, N("Value"));
  widget->notifiedEntries = static_cast<int>(vdictCount(notification));
}

// testWidget: its own attributes, the inherited command space ("Help",
// "Dump").
vclass *getWidgetClass() {
  // The class is built on the first call and kept in the static, so each later call answers the
  // same pointer and tests can compare classes by address.
  static vclass *cls = [] {
    vclass *c = vclassSpawn(vobjectGetAttributedClass(), vobjectATTRIBUTED_RECORD_SIZE);
    // Spawning knows nothing of Widget, so the size has to be raised before the first instance is
    // made; otherwise clearWidget would write past the instance.
    vclassSetInstanceSize(c, sizeof(Widget));
    vclassSetGlobalName(c, vscribeLiteral("testWidget"));
    vclassSetSlot(c, vinstanceSLOT_INIT, widgetInit);
    vclassSetSlot(c, vobjectSLOT_LOAD_INIT, widgetLoadInit);
    vclassSetSlot(c, vobjectSLOT_SET_ATTRIBUTE_AT, widgetSetAt);
    vclassSetSlot(c, vobjectSLOT_GET_ATTRIBUTE_AT, widgetGetAt);
    vclassSetSlot(c, vobjectSLOT_HELP, widgetHelp);
    vclassSetSlot(c, vobjectSLOT_DUMP, widgetDump);
    vclassSetSlot(c, vobjectSLOT_GET_OWNER, widgetOwner);
    vclassSetSlot(c, vobjectSLOT_NOTIFY, widgetNotify);
    // This dictionary is handed to the class through its slot below and is not destroyed here, as
    // the class goes on using it.
    vdict *attributes = vdictCreate(vnameHash);
    static const vobjectNamedValue table[] = {{"Title", TITLE}, {"State", STATE}};
    // The count must match the table: an attribute left out of it could not be reached by name,
    // even though widgetSetAt knows its number.
    vobjectAddNamedValues(attributes, table, 2);
    vclassSetSlot(c, vobjectSLOT_ATTRIBUTE_DICT, attributes);
    return c;
  }();
  return cls;
}

// What the last "Open" issue saw in its argument dictionary.
struct Seen {
  const void *operatorValue, *operand, *command, *tag, *event, *title;
  int calls;
};
// Shared by all tests that issue "Open". A test assigns an empty Seen first, so that neither
// values nor the call count carry over.
Seen seen;

int openIssue(vcommand *command, vdict *arguments) {
  // The right side is evaluated in full before the assignment, so the last initialiser still reads
  // the old call count and adds one to it.
  seen = {vdictGet(arguments, N("Operator")), vdictGet(arguments, N("Operand")), vdictGet(arguments, N("Command")),
          vdictGet(arguments, N("Tag")),      vdictGet(arguments, N("Event")),   vdictGet(arguments, N("Title")),
          seen.calls + 1};
  (void)command;
  // Differs from the 1 of "Help" and "Dump" and the 0 of an unbound selector, so a test can tell
  // that this very function's result was passed back.
  return 5;
}
// Remembers the argument dictionary it was given, then raises.
vdict *failedArguments = nullptr;
// Keeps the dictionary's address only for a later comparison; the dictionary itself must not be
// read through it once the issue has failed. No return statement is needed, since raising leaves
// the function.
int failIssue(vcommand *, vdict *arguments) {
  failedArguments = arguments;
  _vexGenerate(&vexValueClass, vexSetMessage, "command failed", vexEND);
}
// A query answers by writing into the argument dictionary. The caller that asked for "State" finds
// "On" there, while the returned number only reports the outcome.
int checkQuery(vcommand *, vdict *arguments) {
  vdictSet(arguments, N("State"), N("On"));
  return 1;
}

// A named array rather than a repeated literal, so its address identifies the value when tests
// compare pointers.
const char boundTitle[] = "bound title";

// testButton: a testWidget whose class command space binds "Open", "Fail"
// and "Check" under "Command" and a title for "Bound" under "Title".
vclass *getButtonClass() {
  static vclass *cls = [] {
    vclass *c = vclassSpawn(getWidgetClass(), vobjectATTRIBUTED_RECORD_SIZE);
    vclassSetGlobalName(c, vscribeLiteral("testButton"));
    vcommandSpace *space = vcommandSpaceCreate();
    // Each entry has an issue function, a query function, or null in place of the one it lacks.
    // "Open" can thus be issued but has no answer to a query, and "Check" is the reverse.
    static const vcommandFunctionEntry commands[] = {
        {"Open", openIssue, nullptr}, {"Fail", failIssue, nullptr}, {"Check", nullptr, checkQuery}};
    vcommandSpaceAddDict(space, N("Command"), vcommandCreateFunctionDict(vcommandGetFunctionClass(), commands, 3));
    vdict *titles = vdictCreate(vnameHash);
    // "Bound" has an entry under "Title" but none under "Command", which lets tests separate a
    // bound attribute value from a bound command.
    vdictSet(titles, N("Bound"), boundTitle);
    vcommandSpaceAddEntry(space, N("Title"), titles);  // borrowed: lives with the class
    // Takes the place of the command space inherited through testWidget, so the inherited bindings
    // for "Help" and "Dump" no longer apply to a button.
    vclassSetSlot(c, vobjectSLOT_COMMAND_SPACE, space);
    return c;
  }();
  return cls;
}

// testChild: a testWidget that asks its owner for what its class does not
// bind, the way windows pass commands up to their owners.
const void *childLookup(vobject *object, const vname *attribute, const vname *selector) {
  // Names the widget class's slot directly. Going through the object's own class would find
  // childLookup again and recurse without end. The child's class is asked first, so "Help" is
  // answered here and does not reach the owner.
  const void *value = vclassGetSlot(getWidgetClass(), vobjectSLOT_LOOKUP_COMMAND)(object, attribute, selector);
  if (value) return value;
  vobject *owner = vobjectGetOwner(object);
  // Asks through the owner's own lookup, so a chain of testChild objects is climbed step by step
  // until a value or a null owner is met. The chain must not loop. For "Operand" of "Open" the
  // widget lookup gives null and the button owner then answers itself.
  return owner ? vobjectLookupCommand(owner, attribute, selector) : nullptr;
}
vclass *getChildClass() {
  static vclass *cls = [] {
    vclass *c = vclassSpawn(getWidgetClass(), vobjectATTRIBUTED_RECORD_SIZE);
    vclassSetGlobalName(c, vscribeLiteral("testChild"));
    vclassSetSlot(c, vobjectSLOT_LOOKUP_COMMAND, childLookup);
    return c;
  }();
  return cls;
}

// A null tag leaves the widget untagged, which several tests need. The caller owns the result.
Widget *create(vclass *cls, const char *tag = nullptr) {
  Widget *widget = reinterpret_cast<Widget *>(vinstanceCreate(cls));
  if (tag) vobjectSetTag(&widget->object, N(tag));
  return widget;
}

// Widgets destroyed at the end of each test.
class Attributed : public ::testing::Test {
 protected:
  // The fixture owns what this returns; a test must not destroy it as well, or TearDown would
  // destroy it a second time.
  Widget *make(vclass *cls, const char *tag = nullptr) {
    made.push_back(create(cls, tag));
    return made.back();
  }
  void TearDown() override {
    for (Widget *widget : made) vinstanceDestroy(&widget->object.instance);
  }
  std::vector<Widget *> made;
};

TEST_F(Attributed, AttributesByNameIgnoreUnknownNamesAndNullValues) {
  Widget *w = make(getWidgetClass());
  const char title[] = "title";
  // Of these three calls only the first has an effect: "Colour" is not in the attribute
  // dictionary, and a null name is accepted and ignored.
  vobjectSetAttribute(&w->object, N("Title"), title);
  vobjectSetAttribute(&w->object, N("Colour"), "ignored");
  vobjectSetAttribute(&w->object, nullptr, "ignored");
  EXPECT_EQ(w->title, title);
  EXPECT_EQ(vobjectGetAttribute(&w->object, N("Title")), title);
  EXPECT_EQ(vobjectGetAttribute(&w->object, N("Colour")), nullptr);

  // A null value for a known attribute leaves it as it is.
  vdict *values = vdictCreate(vnameHash);
  // The key is present with a null value, which is a different case from a missing key.
  vdictSet(values, N("Title"), nullptr);
  vdictSet(values, N("State"), N("On"));
  vdictSet(values, N("Colour"), "ignored");
  vobjectSetAttributes(&w->object, values);
  EXPECT_EQ(w->title, title);
  EXPECT_EQ(w->state, N("On"));
  vdictDestroy(values);

  // Only non-null attributes are reported.
  w->title = nullptr;
  // The title was cleared through its field, because setting null by name has no effect. With
  // "Title" null and "State" still "On", exactly one entry is expected.
  vdict *got = vdictCreate(vnameHash);
  vobjectGetAttributes(&w->object, got);
  EXPECT_EQ(vdictCount(got), 1u);
  EXPECT_EQ(vdictGet(got, N("State")), N("On"));
  vdictDestroy(got);

  // The plain attributed class knows no attribute at all.
  vobject *plain = reinterpret_cast<vobject *>(vinstanceCreate(vobjectGetAttributedClass()));
  vobjectSetAttribute(plain, N("Title"), title);
  EXPECT_EQ(vobjectGetAttribute(plain, N("Title")), nullptr);
  vinstanceDestroy(&plain->instance);
}

TEST_F(Attributed, HelpAndDumpAreUnderstoodByEveryAttributedObject) {
  Widget *w = make(getWidgetClass(), "w");
  // The result 1 means a command was found and ran, and 0 below means nothing is bound to the
  // selector.
  EXPECT_EQ(vobjectIssueCommand(&w->object, N("Help"), nullptr), 1);
  EXPECT_EQ(w->helpCount, 1);
  EXPECT_EQ(vobjectIssueCommand(&w->object, N("Dump"), nullptr), 1);
  EXPECT_EQ(w->dumpedTo, vdebugGetOutputStream());
  EXPECT_EQ(vobjectIssueCommand(&w->object, N("Unbound"), nullptr), 0);
  EXPECT_EQ(w->helpCount, 1);

  // Queries reach slot 35, which answers 0 by default.
  vdict *arguments = vdictCreate(vnameHash);
  // Although the answer is 0, the dictionary passed in has been filled with the command's
  // arguments, as the "Operand" check shows.
  EXPECT_EQ(vobjectQueryCommandDict(&w->object, N("Help"), arguments), 0);
  EXPECT_EQ(vdictGet(arguments, N("Operand")), w);
  vdictDestroy(arguments);

  // The bound commands are vobjectCommandClass commands of selectors 1 and 2.
  auto *help = static_cast<const vcommandSelector *>(vobjectLookupCommand(&w->object, N("Command"), N("Help")));
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->command.instance.isa, vobjectGetCommandClass());
  EXPECT_EQ(help->selector, vobjectSELECTOR_HELP);
  EXPECT_TRUE(vclassIsSubclass(vobjectGetCommandClass(), vcommandGetSelectorClass()));
  EXPECT_EQ(vclassGetName(vobjectGetCommandClass()), N("vobjectCommandClass"));
  EXPECT_EQ(vclassGetName(vobjectGetAttributedClass()), N("vobjectAttributedClass"));

  // Selector 0 answers 1; with no operand the command does nothing.
  EXPECT_EQ(vobjectIssueSelector(&w->object, vobjectSELECTOR_NONE, nullptr), 1);
  // Issues the command directly, bypassing the lookups that would have supplied "Operand" from the
  // object.
  vdict *empty = vdictCreate(vnameHash);
  EXPECT_EQ(vcommandIssue(const_cast<vcommand *>(&help->command), empty), 0);
  EXPECT_EQ(vcommandQuery(const_cast<vcommand *>(&help->command), empty), 0);
  vdictDestroy(empty);
  // Still the single call from the start of the test: neither the query, nor selector 0, nor the
  // command without an operand ran the help method.
  EXPECT_EQ(w->helpCount, 1);
}

TEST_F(Attributed, OperandIsTheObjectOnlyWhenACommandIsBound) {
  Widget *w = make(getWidgetClass());
  // No "Operand" is bound anywhere in these classes. The answer is worked out from whether the
  // same selector has a "Command", and is then the object that was asked.
  EXPECT_EQ(vobjectLookupCommand(&w->object, N("Operand"), N("Dump")), w);
  EXPECT_EQ(vobjectLookupCommand(&w->object, N("Operand"), N("Unbound")), nullptr);
  Widget *b = make(getButtonClass());
  EXPECT_EQ(vobjectLookupCommand(&b->object, N("Operand"), N("Open")), b);
  // A title is bound to "Bound" but no command.
  EXPECT_EQ(vobjectLookupCommand(&b->object, N("Title"), N("Bound")), boundTitle);
  EXPECT_EQ(vobjectLookupCommand(&b->object, N("Operand"), N("Bound")), nullptr);
}

TEST_F(Attributed, IssuedCommandsSeeOperatorOperandCommandTagEventAndAttributes) {
  Widget *b = make(getButtonClass(), "b");
  const char title[] = "Press";
  b->title = title;
  // Only the address of this int travels through the arguments; openIssue records the pointer and
  // does not read through it.
  int eventStandIn = 0;
  vevent *event = reinterpret_cast<vevent *>(&eventStandIn);
  seen = {};
  EXPECT_EQ(vobjectIssueCommand(&b->object, N("Open"), event), 5);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.operatorValue, b);
  EXPECT_EQ(seen.operand, b);
  // The arguments carry the same command object that a lookup finds, not a copy.
  EXPECT_EQ(seen.command, vobjectLookupCommand(&b->object, N("Command"), N("Open")));
  EXPECT_EQ(seen.tag, N("Open"));
  EXPECT_EQ(seen.event, event);
  // The object's own non-null attributes are added to the arguments, so a command can read the
  // title without knowing the widget's type.
  EXPECT_EQ(seen.title, title);

  seen = {};
  EXPECT_EQ(vobjectIssueCommand(&b->object, N("Open"), nullptr), 5);
  EXPECT_EQ(seen.event, nullptr);
  // The button's own space replaces its superclass's: "Help" is not bound.
  EXPECT_EQ(vobjectIssueCommand(&b->object, N("Help"), nullptr), 0);
}

// The argument dictionary is freed also when the command raises: its record
// goes back to the dictionaries' pool, whose free list hands it out next.
TEST_F(Attributed, ARaisingCommandPassesItsErrorThroughAndFreesTheArguments) {
  Widget *b = make(getButtonClass(), "b");
  auto [cls, message] = raisedWithMessage([&] { vobjectIssueCommand(&b->object, N("Fail"), nullptr); });
  EXPECT_EQ(cls, &vexValueClass);
  EXPECT_EQ(message, "command failed");
  ASSERT_NE(failedArguments, nullptr);
  // Nothing may create another dictionary between the failed issue and this line, since it could
  // take the freed record and the addresses would differ.
  vdict *next = vdictCreate(vnameHash);
  EXPECT_EQ(next, failedArguments);
  vdictDestroy(next);
}

TEST_F(Attributed, CommandsAreFoundUpTheOwnerChain) {
  Widget *b = make(getButtonClass(), "b");
  Widget *child = make(getChildClass(), "child");
  child->owner = &b->object;
  seen = {};
  EXPECT_EQ(vobjectIssueCommand(&child->object, N("Open"), nullptr), 5);
  // Operator and operand part ways here: the operator is the object the command was issued on, the
  // operand the one whose class binds it.
  EXPECT_EQ(seen.operatorValue, child);
  EXPECT_EQ(seen.operand, b);
  // The child's own class binds "Help": it runs on the child.
  EXPECT_EQ(vobjectIssueCommand(&child->object, N("Help"), nullptr), 1);
  EXPECT_EQ(child->helpCount, 1);
  EXPECT_EQ(b->helpCount, 0);
}

TEST_F(Attributed, RefreshTakesBoundValuesFirstThenQueryAnswers) {
  // The tag is the selector for a refresh: "Bound" is looked up under "Title" and finds the title
  // in the class command space.
  Widget *bound = make(getButtonClass(), "Bound");
  vobjectRefreshAttribute(&bound->object, N("Title"));
  EXPECT_EQ(bound->title, boundTitle);

  // For the tag "Check" no "State" is bound, so the refresh falls back on the command's query,
  // which answers "On".
  Widget *check = make(getButtonClass(), "Check");
  EXPECT_EQ(vobjectQueryCommandAttribute(&check->object, N("State"), N("Check")), N("On"));
  EXPECT_EQ(vobjectQueryCommandAttribute(&check->object, N("State"), N("Open")), nullptr);
  vobjectRefreshAttribute(&check->object, N("State"));
  EXPECT_EQ(check->state, N("On"));

  // A fresh widget, because `check` already holds its state and would pass even if refreshing all
  // attributes did nothing.
  Widget *all = make(getButtonClass(), "Check");
  vobjectRefreshAttributes(&all->object);
  EXPECT_EQ(all->state, N("On"));
  Widget *allBound = make(getButtonClass(), "Bound");
  vobjectRefreshAttributes(&allBound->object);
  EXPECT_EQ(allBound->title, boundTitle);

  // _vobjectQueryCommandInto fills in everything known about a selector.
  vdict *info = vdictCreate(vnameHash);
  _vobjectQueryCommandInto(&check->object, N("Open"), info);
  EXPECT_EQ(vdictGet(info, N("Operator")), check);
  EXPECT_EQ(vdictGet(info, N("Tag")), N("Open"));
  EXPECT_EQ(vdictGet(info, N("Operand")), check);
  EXPECT_NE(vdictGet(info, N("Command")), nullptr);
  vdictDestroy(info);

  // Without a tag nothing is refreshed.
  Widget *untagged = make(getButtonClass());
  // The class does bind a title, but without a tag there is no selector to look it up by, so both
  // fields stay null.
  vobjectRefreshAttribute(&untagged->object, N("Title"));
  vobjectRefreshAttributes(&untagged->object);
  EXPECT_EQ(untagged->title, nullptr);
  EXPECT_EQ(untagged->state, nullptr);
}

TEST_F(Attributed, OfferedValuesReachOnlyTheTaggedObjectAndClassBindingsWin) {
  const char offered[] = "offered";
  vdict *titles = vdictCreate(vnameHash);
  vdictSet(titles, N("Bound"), offered);
  vdictSet(titles, N("Help"), offered);
  vdictSet(titles, N("Plain"), offered);

  struct Case {
    vclass *cls;
    const char *tag;
    bool apply;  // vobjectApplyAttributeDict, else vobjectSetAttributeFromDict
    bool takes;
  };
  // With apply, a tag for which the class binds a command or the offered attribute is skipped.
  // Without it, the dictionary's value for the tag is taken regardless.
  const Case cases[] = {
      {getWidgetClass(), "Plain", true, true},    // nothing bound: applied
      {getWidgetClass(), "Other", true, false},   // tag not offered
      {getWidgetClass(), nullptr, true, false},   // untagged
      {getWidgetClass(), nullptr, false, false},  // untagged
      {getWidgetClass(), "Help", true, false},    // the class binds a command to "Help"
      {getWidgetClass(), "Help", false, true},    // no filter without apply
      {getButtonClass(), "Bound", true, false},   // the class binds a title to "Bound"
      {getButtonClass(), "Bound", false, true},
  };
  for (const Case &c : cases) {
    // A new widget for each case, so a null title afterwards can only mean that the value was not
    // taken.
    Widget *w = make(c.cls, c.tag);
    if (c.apply)
      vobjectApplyAttributeDict(&w->object, N("Title"), titles);
    else
      vobjectSetAttributeFromDict(&w->object, N("Title"), titles);
    EXPECT_EQ(w->title, c.takes ? offered : nullptr) << (c.tag ? c.tag : "(untagged)") << " apply " << c.apply;
  }
  // Filtering "Help" or "Bound" out for an object must leave the caller's dictionary untouched,
  // since it is offered to many objects in turn.
  EXPECT_EQ(vdictCount(titles), 3u);

  // The filter answers the very dictionary when nothing goes; "Operand"
  // filters as "Command".
  Widget *w = make(getWidgetClass());
  vdict *plain = vdictCreate(vnameHash);
  vdictSet(plain, N("Plain"), offered);
  // Because the result may be the argument itself, a caller may destroy it separately only when
  // the two pointers differ.
  EXPECT_EQ(vobjectFilterCommandDict(&w->object, N("Title"), plain), plain);
  vdict *filtered = vobjectFilterCommandDict(&w->object, N("Operand"), titles);
  ASSERT_NE(filtered, titles);
  // Of "Bound", "Help" and "Plain", only "Help" has a command in the widget class, so 3 - 1 = 2
  // entries remain.
  EXPECT_EQ(vdictCount(filtered), 2u);
  EXPECT_FALSE(vdictContains(filtered, N("Help")));
  vdictDestroy(filtered);
  vdictDestroy(plain);

  Widget *offer = make(getWidgetClass(), "Target");
  vobjectOfferAttribute(&offer->object, N("Title"), N("Elsewhere"), offered);
  EXPECT_EQ(offer->title, nullptr);
  vobjectOfferAttribute(&offer->object, N("Title"), N("Target"), offered);
  EXPECT_EQ(offer->title, offered);
  vdictDestroy(titles);
}

TEST_F(Attributed, NotificationsCarryOperandOldValueAndValue) {
  Widget *w = make(getWidgetClass());
  // The old value comes before the new one in the argument list.
  vobjectSendValueNotify(&w->object, N("Shown"), N("True"), N("False"));
  EXPECT_EQ(w->notifiedSelector, N("Shown"));
  EXPECT_EQ(w->notifiedOperand, w);
  EXPECT_EQ(w->notifiedOld, N("True"));
  EXPECT_EQ(w->notifiedValue, N("False"));
  EXPECT_EQ(w->notifiedEntries, 3);

  vobjectSendNotify(&w->object, N("Changed"));
  EXPECT_EQ(w->notifiedSelector, N("Changed"));
  EXPECT_EQ(w->notifiedOperand, w);
  // A plain notification carries just the operand, with no entries at all for the old and new
  // values.
  EXPECT_EQ(w->notifiedEntries, 1);
}

TEST_F(Attributed, TagPathFollowsTheHandlersAndSkipsNullTags) {
  // Ten handlers, the fourth untagged: nine tags, one growth past eight.
  std::vector<Widget *> chain;
  for (int i = 0; i < 10; ++i) {
    chain.push_back(make(getWidgetClass(), i == 3 ? nullptr : ("h" + std::to_string(i)).c_str()));
    // Each new widget becomes the owner of the one before it, so chain[0] is the innermost handler
    // and chain[9] the end of the path.
    if (i > 0) chain[i - 1]->owner = &chain[i]->object;
  }
  // Starts at a value no path can have, so a call that failed to write the count would be noticed.
  int count = -1;
  const vname **tags = vobjectGetTagPath(&chain[0]->object, &count);
  ASSERT_EQ(count, 9);
  int at = 0;
  for (int i = 0; i < 10; ++i) {
    if (i != 3) {
      // `at` moves only for tagged handlers: h2 is at index 2, i = 3 is skipped, and h4 is found
      // at index 3.
      EXPECT_EQ(tags[at++], N(("h" + std::to_string(i)).c_str()));
    }
  }
  // The array belongs to the caller, who frees it with vmemFree; the names in it are not freed.
  vmemFree(tags);

  EXPECT_EQ(vobjectGetNextHandler(&chain[9]->object), nullptr);
  tags = vobjectGetTagPath(&chain[9]->object, &count);
  EXPECT_EQ(count, 1);
  vmemFree(tags);
}

TEST_F(Attributed, AnAttributedObjectStoresAndLoadsItsTag) {
  vresource root = vresourceCreateScratch();
  Widget *w = make(getWidgetClass(), "stored");
  vobjectStore(&w->object, vresourceMake(root, N("w")));
  vresource inheritance = vresourceGet(root, N("vobjectInheritance"));
  // Storing an object also records its class's ancestry at the root: each class name is tagged
  // with the name of its superclass, here up to vobjectClass.
  EXPECT_EQ(vresourceGetTag(inheritance, N("testWidget")), N("vobjectAttributedClass"));
  EXPECT_EQ(vresourceGetTag(inheritance, N("vobjectAttributedClass")), N("vobjectClass"));
  vobject *loaded = vobjectLoadNew(vresourceGet(root, N("w")));
  EXPECT_EQ(vobjectClassOf(loaded), getWidgetClass());
  EXPECT_EQ(vobjectGetTag(loaded), N("stored"));
  EXPECT_EQ(asWidget(loaded)->title, nullptr);
  // The loaded object did not come from make(), so TearDown does not know it and it is destroyed
  // here.
  vinstanceDestroy(&loaded->instance);
  vresourceCloseFile(root);
}

}  // namespace
