// The application object: its setters and their announcements, owned
// objects, copies, selectors and commands, attributes by number, the stored
// form, help requests, a change of name, and a second application.
#include "resource/objects/vcommand.h"
#include "runtime/vpool.h"
#include "runtime/vsys.h"
#include "window/app/vhelp.h"
#include "window/tests/app/app_test.h"

namespace {

using namespace apptest;

// Each test gets an application started from "apptest.exe", hence named "apptest", and a pointer
// to it. _vapplicationResetForTests destroys that application, so a test that resets and still
// needs one must fetch the pointer again with vapplicationGetCurrent.
class Application : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    startAs("apptest.exe");
    application = vapplicationGetCurrent();
  }
  // Counts live images across the whole pool of the image class, whoever made them. The bare
  // number means little, so tests take a count beforehand and compare against it.
  static int imagesInUse() { return static_cast<int>(vpoolCountInUse(vclassGetInstancePool(vimageGetClass()))); }
  // The image belongs to the caller until it is handed over with vapplicationSetIconOwned;
  // otherwise the test has to destroy it itself or later counts come out too high.
  static vimage *newImage() { return vimageCreate(4, 4, 2); }
  vapplication *application = nullptr;
};

TEST_F(Application, TheDefaultApplicationStartsCurrentWithTheClassDefaults) {
  EXPECT_EQ(vapplicationGetDefault(), application);
  EXPECT_EQ(application->module, vmoduleGetMain());
  EXPECT_EQ(vapplicationClassOf(application), vapplicationGetClass());
  EXPECT_STREQ(vclassGetName(vapplicationGetClass()), "vapplication");
  EXPECT_STREQ(application->title, "");
  // The application's own title is still empty, yet the task window already shows the name: the
  // two are separate until a title is set.
  EXPECT_STREQ(vsysGetTaskTitle(), "apptest");
  EXPECT_EQ(veventGetHandlerTable(), &application->handlers);
  EXPECT_EQ(vapplicationDetermineLineWidth(application), 1);
  EXPECT_EQ(vapplicationDetermineCursor(application), nullptr);
  // Asking twice must yield the same dictionary, so whatever the first call finds or makes has to
  // be kept for the second.
  EXPECT_EQ(vapplicationGetUserPrefDict(application), vapplicationGetUserPrefDict(application));
}

TEST_F(Application, SettingTheTitleItHasAnnouncesNothingAndLeavesTheTaskWindowAlone) {
  openWindow();
  vapplicationSetTitle(application, vscribeLiteral("Help"));
  EXPECT_EQ(Windows::attributes(), std::vector<std::string>{"Title"});
  EXPECT_STREQ(vsysGetTaskTitle(), "Help");
  // The task title is changed behind the application's back, so a second write of "Help" would
  // show. The equal title must stop the setter before both the announcement and the task window.
  vsysSetTaskTitle("changed elsewhere");
  vapplicationSetTitle(application, vscribeLiteral("Help"));
  EXPECT_EQ(Windows::heard().size(), 1u);
  EXPECT_STREQ(vsysGetTaskTitle(), "changed elsewhere");
}

TEST_F(Application, SettersAnnounceTheirAttributeWithTheOldAndNewValue) {
  openWindow();
  int data = 0;
  vapplicationSetData(application, &data);
  vapplicationSetLineWidth(application, 3);
  vapplicationSetLineWidth(application, 3);  // unchanged: nothing
  vcolorShared *red = rgb(0xFFFF, 0, 0);
  // The scheme index one past vcolorSchemeBACKGROUND is the entry announced as "Background";
  // vcolorSchemeSHADOW_TOP and vcolorSchemeCOLOR_FOCUS are used without such an offset.
  vapplicationSetColor(application, vcolorSchemeBACKGROUND + 1, red);
  vapplicationSetColor(application, vcolorSchemeBACKGROUND + 1, red);  // unchanged: nothing
  // The test gives up its own reference here, yet the colour is read again below through the
  // recorded announcement, so the application must hold a reference of its own.
  vcolorRelease(red);
  // An ASSERT, because the lines below index the record up to 2 and must not run on a shorter one.
  // Five setter calls leave three entries, as the two that repeat a value are silent. Data arrives
  // as the pointer itself, the width as the address of an int, the background as the shared
  // colour.
  ASSERT_EQ(Windows::attributes(), (std::vector<std::string>{"Data", "LineWidth", "Background"}));
  EXPECT_EQ(Windows::heard()[0].value, &data);
  EXPECT_EQ(*static_cast<const int *>(Windows::heard()[1].value), 3);
  EXPECT_EQ(rgbOf(static_cast<const vcolorShared *>(Windows::heard()[2].value)), (RGB{0xFFFF, 0, 0}));
  EXPECT_EQ(vapplicationDetermineLineWidth(application), 3);
  // A negative width means "not set", so the lookup falls through to the class default of 1, the
  // same value a fresh application gives.
  vapplicationSetLineWidth(application, -1);
  EXPECT_EQ(vapplicationDetermineLineWidth(application), 1) << "the class default again";
}

TEST_F(Application, ReplacingAnOwnedIconDestroysItAndASharedOneStays) {
  int before = imagesInUse();
  vimage *shared = newImage();
  vimage *owned = newImage();
  vapplicationSetIconOwned(application, owned);
  // Two images were made, so the count stands at before + 2. Replacing the owned icon destroys it,
  // giving before + 1, and also drops the ownership bit: otherwise the null set next would destroy
  // the shared image too.
  vapplicationSetIcon(application, shared);
  EXPECT_EQ(imagesInUse(), before + 1) << "the owned icon went";
  EXPECT_EQ(vapplicationDetermineIcon(application), shared);
  vapplicationSetIcon(application, nullptr);
  EXPECT_EQ(imagesInUse(), before + 1) << "the shared icon stays the caller's";
  // Nobody else owns the shared image, so the test destroys it and the count is back at its
  // starting value before the second half begins.
  vinstanceDestroy(&shared->pixmap.object.instance);

  // Setting the owned icon again keeps it owned: it still goes with the
  // application.
  vimage *again = newImage();
  vapplicationSetIconOwned(application, again);
  // The plain setter is given the icon already in place. It must leave the ownership bit alone;
  // with the bit cleared, the image would outlive the application and the last count would be
  // before + 1.
  vapplicationSetIcon(application, again);
  EXPECT_TRUE(application->owned & vapplicationOWNS_ICON);
  // The reset destroys the application and with it the icon it owns. The member pointer is stale
  // from here on, so only the pool is looked at afterwards.
  _vapplicationResetForTests();
  EXPECT_EQ(imagesInUse(), before);
}

TEST_F(Application, ACopyClonesAnOwnedCommandSpaceAndACopyOntoItselfChangesNothing) {
  vcommandSpace *space = vcommandSpaceCreate();
  vapplicationSetSpaceOwned(application, space);
  vimage *icon = newImage();
  vapplicationSetIconOwned(application, icon);
  vapplicationSetTitle(application, vscribeLiteral("Original"));

  // Source and target are the same object. A copy that first let go of the owned objects would
  // then clone from destroyed ones, so the pointers and ownership bits must come through
  // untouched.
  vobjectCopy(&application->object, &application->object);
  EXPECT_EQ(application->space, space);
  EXPECT_EQ(application->icon, icon);
  EXPECT_EQ(application->owned, vapplicationOWNS_SPACE | vapplicationOWNS_ICON);

  // Owned objects are cloned, because copy and original each destroy what their bits say they own;
  // a shared pointer would be destroyed twice. The resource file is counted instead: the clone
  // raises the count from 1 to 2, and destroying the clone brings it back to 1.
  auto *copy = reinterpret_cast<vapplication *>(vobjectClone(&application->object));
  EXPECT_NE(copy->space, space);
  EXPECT_EQ(vclassGetName(vobjectClassOf(&copy->space->object)), vclassGetName(vcommandGetSpaceClass()));
  EXPECT_NE(copy->icon, icon);
  EXPECT_EQ(copy->owned, application->owned);
  EXPECT_STREQ(copy->title, "Original");
  EXPECT_EQ(copy->file, application->file) << "the resource file is shared";
  EXPECT_EQ(application->file->count, 2);
  EXPECT_NE(copy->module, application->module);
  vinstanceDestroy(&copy->object.instance);
  EXPECT_EQ(application->file->count, 1);
  EXPECT_EQ(application->space, space);
}

TEST_F(Application, StopProcessStopsTheMainLoopAndTheFirstFourSelectorsAreEnabled) {
  int stops = veventGetMainLoop()->stops;
  // The loop is not running here; its stop counter shows that the request arrived. The result 1
  // means the selector was handled.
  EXPECT_EQ(vobjectIssueSelector(&application->object, vapplicationSELECTOR_STOP_PROCESS, nullptr), 1);
  EXPECT_EQ(veventGetMainLoop()->stops, stops + 1);
  EXPECT_EQ(vobjectIssueCommand(&application->object, N("StopProcess"), nullptr), 1) << "through the class space";
  EXPECT_EQ(veventGetMainLoop()->stops, stops + 2);
  for (int selector = 0; selector <= 3; ++selector) {
    vdictGuard arguments(vdictCreate(vnameHash));
    EXPECT_EQ(vobjectQuerySelector(&application->object, selector, arguments.get()), 1);
    // The answer is compared by address, which works because N returns the same pointer for the
    // same text.
    EXPECT_EQ(vdictGet(arguments.get(), N("Dispatch")), N("Enabled"));
  }
  vdictGuard arguments(vdictCreate(vnameHash));
  // Selector 4 is the first one past the enabled range of 0 to 3, and the query reports it as
  // unanswered with 0.
  EXPECT_EQ(vobjectQuerySelector(&application->object, 4, arguments.get()), 0);
}

TEST_F(Application, AttributesByNameReachTheSetters) {
  vobjectSetAttribute(&application->object, N("Title"), N("By name"));
  EXPECT_STREQ(application->title, "By name");
  int width = 5;
  // Integers travel by address in both directions: the setter reads the width through the pointer,
  // and the getter returns a pointer to an int. Colours and strings are passed as the pointer
  // itself.
  vobjectSetAttribute(&application->object, N("LineWidth"), &width);
  EXPECT_EQ(*static_cast<const int *>(vobjectGetAttribute(&application->object, N("LineWidth"))), 5);
  vcolorShared *blue = rgb(0, 0, 0xFFFF);
  vobjectSetAttribute(&application->object, N("ColorFocus"), blue);
  EXPECT_EQ(vobjectGetAttribute(&application->object, N("ColorFocus")), blue);
  EXPECT_EQ(application->scheme.entries[vcolorSchemeCOLOR_FOCUS], blue);
  vcolorRelease(blue);
  // A colour nobody set reads as null from the application itself; no default is filled in.
  EXPECT_EQ(vobjectGetAttribute(&application->object, N("ShadowTop")), nullptr);
  EXPECT_STREQ(static_cast<const char *>(vobjectGetAttribute(&application->object, N("Name"))), "apptest");
  EXPECT_EQ(vobjectGetAttributeAt(&application->object, 9), nullptr) << "odd numbers name nothing";
}

TEST_F(Application, StoredAndLoadedItKeepsItsOwnObjectsTitleNameAndColours) {
  vcursor *cursor = vcursorCreate(8, 8, 2);
  vcursorSetHotSpot(cursor, 3, 5);
  vapplicationSetCursor(application, cursor);
  // The plain setter leaves the cursor shared, so the ownership bit is set by hand. That bit
  // decides what is stored: the cursor goes into the resource, while the icon set below without it
  // does not.
  application->owned |= vapplicationOWNS_CURSOR;
  vimage *shared = newImage();
  vapplicationSetIcon(application, shared);
  vapplicationSetTitle(application, vscribeLiteral("Stored"));
  vcolorShared *grey = rgb(0x8000, 0x8000, 0x8000);
  vapplicationSetColor(application, vcolorSchemeSHADOW_TOP, grey);
  vcolorRelease(grey);

  wintest::Scratch file;
  vresource stored = file.dict("app");
  // An "Icon" entry is planted as if left from an earlier store. Merely skipping the shared icon
  // would leave it there to be loaded, so storing has to remove it.
  setString(stored, "Icon", "stale");
  vobjectStore(&application->object, stored);
  vresource found;
  EXPECT_TRUE(vresourceTestGet(stored, N("Cursor"), &found));
  EXPECT_FALSE(vresourceTestGet(stored, N("Icon"), &found)) << "a shared icon is not stored";
  EXPECT_FALSE(vresourceTestGet(stored, N("Font"), &found));
  EXPECT_EQ(vresourceGetTag(stored, N("Class")), N("vapplication"));

  auto *loaded = reinterpret_cast<vapplication *>(vobjectLoadNew(stored));
  EXPECT_STREQ(loaded->title, "Stored");
  EXPECT_STREQ(loaded->name, "apptest");
  ASSERT_NE(loaded->cursor, nullptr);
  EXPECT_EQ(vcursorGetHotX(loaded->cursor), 3);
  EXPECT_EQ(vcursorGetHotY(loaded->cursor), 5);
  // The loaded application owns the cursor made for it, and only that, since no icon came with it.
  // Destroying it below therefore takes its cursor along.
  EXPECT_EQ(loaded->owned, vapplicationOWNS_CURSOR);
  EXPECT_EQ(loaded->icon, nullptr);
  EXPECT_EQ(rgbOf(loaded->scheme.entries[vcolorSchemeSHADOW_TOP]), (RGB{0x8000, 0x8000, 0x8000}));
  EXPECT_NE(loaded->module, vmoduleGetMain());
  vinstanceDestroy(&loaded->object.instance);
  // The icon is taken out before the test destroys the image, so that the application is not left
  // pointing at a destroyed object.
  vapplicationSetIcon(application, nullptr);
  vinstanceDestroy(&shared->pixmap.object.instance);
}

TEST_F(Application, AStoredApplicationWithAnImageWhereACursorBelongsIsRefusedWhole) {
  wintest::Scratch file;
  vresource stored = file.dict("app");
  vobjectStore(&application->object, stored);
  vimage *image = newImage();
  // The entry where a cursor is expected now holds the stored form of an image, a valid object of
  // the wrong class, so the refusal comes from the class check and not from unreadable data.
  vobjectStore(&image->pixmap.object, vresourceCreate(stored, N("Cursor"), vresDICTIONARY));
  vinstanceDestroy(&image->pixmap.object.instance);
  // Counted after the test's own image is gone, so any surplus after the failed load would be an
  // image that the load left behind.
  int before = imagesInUse();
  vapplication *current = vapplicationGetCurrent();
  // A loaded application gets a module of its own, so a load that fails must also leave the
  // current application and current module as they were.
  EXPECT_EQ(raised([&] { vobjectLoadNew(stored); }), &vexArgClass);
  EXPECT_EQ(imagesInUse(), before);
  EXPECT_EQ(vapplicationGetCurrent(), current);
  EXPECT_EQ(vmoduleGetCurrent(), vmoduleGetMain());
}

// The application's own command space: its commands answer with the
// application as operand, its key bindings fill the key dictionary, and
// what the class binds itself is filtered out of dictionaries applied.
TEST_F(Application, ItsOwnCommandSpaceBindsSelectorsAndKeys) {
  vcommandSpace *space = vcommandSpaceCreate();
  static const vcommandSelectorEntry kCommands[] = {{"Quit", vapplicationSELECTOR_STOP_PROCESS}};
  vcommandSpaceAddDict(space, N("Command"), vcommandCreateSelectorDict(vobjectGetCommandClass(), kCommands, 1));
  vdict *keys = vdictCreate(vnameHash);
  vcommandKeyBinding *binding = vcommandCreateKeyBinding();
  // The character sits above the low 16 bits: 'Q' is 0x51, so the key code is 0x510002. The shift
  // binds tighter than the bitwise or, and the lookup below must build the code the same way.
  vcommandAddKey(binding, 'Q' << 16 | 2);
  vdictSet(keys, N("Quit"), binding);
  vcommandSpaceAddDict(space, N("Key"), keys);
  // The space is handed over once both dictionaries are in it. From then on the application owns
  // it, so the test does not destroy it.
  vapplicationSetSpaceOwned(application, space);

  EXPECT_EQ(vobjectLookupCommand(&application->object, N("Operand"), N("Quit")), application);
  // The space maps a command to its binding; the application's key dictionary answers the other
  // way round, from the key code to the command name.
  EXPECT_EQ(vcommandLookupKey(application->keys, 'Q' << 16 | 2), N("Quit"));
  int stops = veventGetMainLoop()->stops;
  EXPECT_EQ(vobjectIssueCommand(&application->object, N("Quit"), nullptr), 1);
  EXPECT_EQ(veventGetMainLoop()->stops, stops + 1);
  vdictGuard collected(vdictCreate(vnameHash));
  vobjectCollectCommand(&application->object, N("Quit"), collected.get());
  EXPECT_EQ(vdictGet(collected.get(), N("Operand")), application);
  EXPECT_NE(vdictGet(collected.get(), N("Key")), nullptr);

  vdictGuard offered(vdictCreate(vnameHash));
  vdictSet(offered.get(), N("Quit"), N("x"));
  vdictSet(offered.get(), N("Other"), N("y"));
  vdict *filtered = vobjectFilterCommandDict(&application->object, N("Operand"), offered.get());
  EXPECT_FALSE(vdictContains(filtered, N("Quit")));
  EXPECT_TRUE(vdictContains(filtered, N("Other")));
  // The filter may return the dictionary it was given or a new one. Only a new one is destroyed
  // here, because the guard already frees the offered one.
  if (filtered != offered.get()) vdictDestroy(filtered);

  vapplicationSetSpace(application, nullptr);
  EXPECT_EQ(vdictCount(application->keys), 0u) << "the key dictionary follows the space";
}

// What the application hears it passes on to its open windows.
TEST_F(Application, NotificationsAndOfferedAttributesReachTheOpenWindows) {
  openWindow();
  openWindow();
  vobjectSendNotify(&application->object, N("SystemFont"));
  // One notification to the application is recorded twice, once for each open window.
  EXPECT_EQ(Windows::attributes(), (std::vector<std::string>{"SystemFont", "SystemFont"}));
  vapplicationWindowIterator iterator;
  vapplicationInitWindowIterator(&iterator, application);
  int windows = 0;
  while (vapplicationNextWindow(&iterator)) ++windows;
  EXPECT_EQ(windows, 2);
  _vapplicationEmptyHooks();
  // The first walk ran the iterator to its end, so it is set up again; otherwise the zero below
  // would say nothing about the missing window table.
  vapplicationInitWindowIterator(&iterator, application);
  EXPECT_EQ(vapplicationNextWindow(&iterator), 0) << "without a window table there are none";
}

// The hooks are lambdas that capture nothing, so their log has to be reachable without an object.
// It outlives a single test, which is why the test clears it first.
struct ModuleCalls {
  static std::string &log() {
    static std::string text;
    return text;
  }
};

TEST_F(Application, InstalledModulesStartWithTheApplicationModuleAndShutDownNewestFirst) {
  ModuleCalls::log().clear();
  vapplicationInstallModule([] { ModuleCalls::log() += "a+"; }, [] { ModuleCalls::log() += "a-"; });
  EXPECT_EQ(ModuleCalls::log(), "a+") << "the module runs already: started at once";
  // A module may lack a start hook, a stop hook or both. This one adds nothing to the log until
  // shut-down, where its "b-" comes before "a-" because it was installed later.
  vapplicationInstallModule(nullptr, [] { ModuleCalls::log() += "b-"; });
  _vapplicationResetForTests();
  EXPECT_EQ(ModuleCalls::log(), "a+b-a-");
  // Fetching the current application after a reset starts everything again. The installed modules
  // survive the reset, so "a+" is logged a second time, while the second module has no start hook
  // to log.
  vapplicationGetCurrent();
  EXPECT_EQ(ModuleCalls::log(), "a+b-a-a+");
  // Two entries are taken already, so counting from 2 fills the table exactly. A pair of null
  // hooks uses up an entry like any other, and the next install is the one that raises.
  for (int i = 2; i < vapplicationMODULE_HOOKS; ++i) vapplicationInstallModule(nullptr, nullptr);
  EXPECT_EQ(raised([] { vapplicationInstallModule(nullptr, nullptr); }), &vexModuleLimitClass);
}

// A help class of the test's own as the default: its shared window records
// the contexts and the placement it is asked for.
std::vector<std::string> &helpAsked() {
  // The record lasts for the whole process, so a test has to clear it before it asks for help.
  static std::vector<std::string> asked;
  return asked;
}
vclass *recordingHelpClass() {
  static vclass *cls = nullptr;
  return vclassBuildOnce(
      &cls, vhelpGetRootClass, 0, 0, "apptestHelp",
      vclassSlot(vhelpSLOT_SHARED_WINDOW,
                 [] {
                   // The shared window is made on the first request and returned on each later
                   // one. The body runs when the slot is called, not while the class is being
                   // built, so it can ask for its own class here.
                   static vhelpRoot *shared = reinterpret_cast<vhelpRoot *>(vinstanceCreate(recordingHelpClass()));
                   return shared;
                 }),
      vclassSlot(vhelpSLOT_SWITCH_CONTEXTS, [](vhelpRoot *, const vstr *const *contexts, int count, const vrect *rect) {
        // The length is taken from the string itself, so the copy does not depend on a terminating
        // zero.
        for (int i = 0; i < count; ++i) helpAsked().push_back(std::string(contexts[i], vstrLength(contexts[i])));
        helpAsked().push_back(rect ? "placed" : "unplaced");
      }));
}

TEST_F(Application, HelpSendsTheTagPathAndWithoutOneNothing) {
  helpAsked().clear();
  vhelpSetDefaultClass(recordingHelpClass());
  // Without a tag there is no path to send, so the help class must not be asked at all.
  vobjectHelp(&application->object);
  EXPECT_TRUE(helpAsked().empty());
  vobjectSetTag(&application->object, N("Main"));
  // Selector 1 leads to the same help request as vobjectHelp. Now that the application has a tag,
  // the context sent is "Main", and no rectangle comes with it.
  vobjectIssueSelector(&application->object, 1, nullptr);
  EXPECT_EQ(helpAsked(), (std::vector<std::string>{"Main", "unplaced"}));
}

// The task icon comes through the hook the cursor module installs: the
// start-up asks for the icon of the name alone, a new icon or name asks
// again; a hook that has no icon leaves the task window's alone, and an
// empty entry asks nobody. Init names the help client after the
// application.
struct TaskHooks {
  static std::vector<std::string> &log() {
    static std::vector<std::string> calls;
    return calls;
  }
  // Returned by reference, so a test can assign the icon that the hook will answer next.
  static HICON &answer() {
    static HICON icon = nullptr;
    return icon;
  }
  // Records whether an image came along and which name was asked for, then returns whatever answer
  // is set at that moment, null included.
  static HICON icon(vimage *image, const vname *name) {
    log().push_back(std::string(image ? "icon(image, " : "icon(none, ") + name + ")");
    return answer();
  }
};

TEST_F(Application, TheTaskIconAndTheHelpClientNameComeThroughTheirHooks) {
  TaskHooks::log().clear();
  // Invented handle values; the test only compares them, and they differ so that it can tell which
  // answer reached the task window.
  HICON first = reinterpret_cast<HICON>(static_cast<uintptr_t>(0x5001));
  HICON second = reinterpret_cast<HICON>(static_cast<uintptr_t>(0x5002));
  TaskHooks::answer() = first;
  vapplicationInstallTaskIcon(TaskHooks::icon);
  // The hook is installed before the reset so that the next start-up goes through it. The old
  // application is gone after the reset, so the member pointer is fetched anew.
  _vapplicationResetForTests();
  application = vapplicationGetCurrent();
  EXPECT_EQ(TaskHooks::log(), (std::vector<std::string>{"icon(none, apptest)"}));
  EXPECT_STREQ(vhelpGetClientName(), "apptest");
  EXPECT_EQ(vsysGetTaskIcon(), first);

  TaskHooks::log().clear();
  TaskHooks::answer() = second;
  vimage *icon = newImage();
  vapplicationSetIconOwned(application, icon);
  EXPECT_EQ(vsysGetTaskIcon(), second);
  // A null answer differs from having no hook: the hook is still called and logged for "renamed",
  // but the task window keeps the second icon.
  TaskHooks::answer() = nullptr;
  vapplicationSetName(application, vscribeLiteral("renamed"));
  EXPECT_EQ(vsysGetTaskIcon(), second) << "no icon: the task window keeps its own";
  EXPECT_EQ(TaskHooks::log(), (std::vector<std::string>{"icon(image, apptest)", "icon(image, renamed)"}));

  TaskHooks::log().clear();
  vapplicationInstallTaskIcon(nullptr);
  // Both changes would have asked the hook a moment ago. With the entry empty the log stays empty,
  // and removing the application's icon does not clear the one on the task window.
  vapplicationSetIcon(application, nullptr);
  vapplicationSetName(application, vscribeLiteral("apptest"));
  EXPECT_TRUE(TaskHooks::log().empty());
  EXPECT_EQ(vsysGetTaskIcon(), second);
}

// A new name brings the resource file and the user dictionary of that name.
TEST_F(Application, ANewNameReopensTheResourceFileAndTheUserDictionaryOfThatName) {
  {
    // The inner block ends the File object before the application opens other.vr under its new
    // name.
    File other(lib + "/other.vr");
    setString(other.dict({"Preferences"}), "from", "other.vr");
  }
  // Written while the application is still called "apptest", so it lands in that name's user
  // dictionary. It must vanish under "other" and be found again once the old name returns.
  setString(vapplicationGetUserPrefDict(application), "mine", "apptest");
  vresource before = application->userDict;
  openWindow();
  vapplicationSetName(application, vscribeLiteral("other"));
  // The resource file and the user dictionary change as well, but the windows hear of the name
  // only.
  EXPECT_EQ(Windows::attributes(), std::vector<std::string>{"Name"});
  EXPECT_EQ(pref("from"), "other.vr");
  EXPECT_EQ(pref("mine"), "(none)") << "the old name's dictionary is no level any more";
  EXPECT_NE(application->userDict, before);
  vapplicationSetName(application, vscribeLiteral("apptest"));
  EXPECT_EQ(pref("from"), "(none)");
  EXPECT_EQ(pref("mine"), "apptest");
}

TEST_F(Application, ANewUserDictionaryOrResourceFileReappliesTheLevelsAbove) {
  wintest::Scratch file;
  vresource dict = file.dict("user");
  setString(dict, "level", "four");
  vapplicationSetUserDict(application, dict);
  EXPECT_EQ(pref("level"), "four");
  vresource resources = vresourceCreateScratch();
  setString(vresourceCreate(resources, N("Preferences"), vresDICTIONARY), "level", "two");
  setString(vresourceCreate(resources, N("Preferences"), vresDICTIONARY), "only", "two");
  vapplicationSetResourceFile(application, resources);
  // Both levels define "level", and the user dictionary wins with "four" even though the resource
  // file was set later. "only" exists just in the file, so it shows through.
  EXPECT_EQ(pref("level"), "four");
  EXPECT_EQ(pref("only"), "two");
  vapplicationSetUserDict(application, 0);
  // The application is moved to another scratch file first, so its preferences are gone when the
  // test closes the file it made.
  vapplicationSetResourceFile(application, vresourceCreateScratch());
  EXPECT_EQ(pref("only"), "(none)");
  vresourceCloseFile(resources);
}

// A toolkit resource comes from the application's resource file when it
// has the entry, else from the toolkit's file; absent from both, it raises.
TEST_F(Application, ToolkitResourcesComeFromTheApplicationFileFirst) {
  vresource fromToolkit = vapplicationGetToolkitResource(application, N("vnum"));
  EXPECT_NE(fromToolkit, 0u);
  vresource resources = vresourceCreateScratch();
  // The entry is left empty: its mere presence in the application's file is enough to hide the
  // toolkit's entry of the same name.
  vresource own = vresourceCreate(resources, N("vnum"), vresDICTIONARY);
  vapplicationSetResourceFile(application, resources);
  EXPECT_EQ(vapplicationGetToolkitResource(application, N("vnum")), own);
  EXPECT_NE(vapplicationGetToolkitResource(application, N("vdate")), 0u);  // not overridden
  EXPECT_NE(raised([&] { vapplicationGetToolkitResource(application, N("noSuchToolkitEntry")); }), nullptr);
  vapplicationSetResourceFile(application, vresourceCreateScratch());
  // With the override gone the very same toolkit resource comes back, so the earlier answer must
  // not have been remembered.
  EXPECT_EQ(vapplicationGetToolkitResource(application, N("vnum")), fromToolkit);
  vresourceCloseFile(resources);
}

// A second application: its own module record, where the managers that keep
// their data in module slots start afresh.
TEST_F(Application, ASecondApplicationSwitchesModulesWhereSlotKeepingManagersStartAfresh) {
  vprefSetString(vprefGetRoot(), vscribeLiteral("onlyFirst"), vscribeLiteral("yes"));
  auto *second = reinterpret_cast<vapplication *>(vinstanceCreate(vapplicationGetClass()));
  EXPECT_EQ(vapplicationGetCurrent(), application) << "creating it leaves the current one current";
  EXPECT_EQ(vmoduleGetCurrent(), vmoduleGetMain());
  EXPECT_NE(second->module, vmoduleGetMain());
  EXPECT_STREQ(second->name, "apptest") << "its name comes from the module it was made in";

  // Making an application current also makes its module current, and the handler table and
  // preference root follow.
  vapplicationSetCurrent(second);
  EXPECT_EQ(vmoduleGetCurrent(), second->module);
  EXPECT_EQ(veventGetHandlerTable(), &second->handlers);
  EXPECT_EQ(pref("onlyFirst"), "(none)") << "a root of its own";
  EXPECT_EQ(vapplicationGetDefault(), application) << "the module's own state is the process's";
  int count = 0;
  vprefGetArguments(&count, nullptr);
  EXPECT_EQ(count, 0) << "no command line in the new module";
  vclass *local = vclassSpawn(vinstanceGetClass(), vinstanceRECORD_SIZE);
  // The name is registered in the module current at this moment, the second one. Once the first
  // application is current again, looking it up there finds nothing.
  vclassSetName(local, vscribeLiteral("apptestLocal"));
  EXPECT_EQ(vclassFindByName(vscribeLiteral("apptestLocal")), local);

  vapplicationSetCurrent(application);
  EXPECT_EQ(pref("onlyFirst"), "yes");
  EXPECT_EQ(vclassFindByName(vscribeLiteral("apptestLocal")), nullptr) << "named in the other module";

  // Made current once more so that its destruction has to choose a successor: the default
  // application and the main module take over, with the first preference root intact.
  vapplicationSetCurrent(second);
  vinstanceDestroy(&second->object.instance);
  EXPECT_EQ(vapplicationGetCurrent(), application) << "the default one is current again";
  EXPECT_EQ(vmoduleGetCurrent(), vmoduleGetMain());
  EXPECT_EQ(pref("onlyFirst"), "yes");
}

}  // namespace
