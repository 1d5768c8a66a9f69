// Adds the stored dialogs and the other objects kept as resource trees in
// text (restext.h) to the toolkit's resource file that mkvnembra wrote, or
// writes an application's resource file from them.
//
//   mkvnembradlg <home> [--images <file>]... [<source file>...]
//   mkvnembradlg --application <file> <home> [--images <file>]... [<source file>...]
//
// The toolkit file is <home>/lib/vnembra5.vr. The first form adds the
// sources to it; the second writes an application's resource file <file>
// holding the sources' entries alone (the toolkit file is only read), in
// which the plain dictionaries of the top level gather the entries of every
// source that gives them. The classes start against the toolkit file
// (NEMBRAHOME is the home), so what they read of it at load is there.
// Images the sources name come from the image files given (imagetext.h).
// Every source's top-level entries are added to the file's top level; an
// entry already there is refused. Below them, each dictionary that names a
// class ("Class") and lies in no other such dictionary is loaded through
// that class and written by the class's own store, so the file holds what
// the class writes; an object its class refuses stops the run. Everything else is stored as written.
//
// An application's objects may name classes the application builds for
// itself and the generator does not link (the help server's windows, views
// and commands, which store nothing of their own): each is made here as a
// subclass of the toolkit class it derives from, under its name, so the
// object loads and is written by the toolkit class's store with its own
// class name kept (kStandIns).
//
// Any fault stops with "file:line: message" and nothing written: the file
// is written beside its final place as "<file>.new" (the toolkit file's
// tree or nothing, then the sources') and renamed over it only when
// complete.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "dialog/button/vbutton.h"
#include "dialog/button/vconfirm.h"
#include "dialog/container/vcontainer.h"
#include "dialog/control/vcontrol.h"
#include "dialog/control/voptionmenu.h"
#include "dialog/control/vscrollbar.h"
#include "dialog/control/vslider.h"
#include "dialog/control/vtoggle.h"
#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "dialog/item/vdialogitemlist.h"
#include "dialog/layout/vspring.h"
#include "dialog/menu/vmenu.h"
#include "dialog/menu/vmenuitem.h"
#include "dialog/menu/vmenuitemlist.h"
#include "dialog/menubar/vmenubar.h"
#include "resource/objects/vcommand.h"
#include "resource/objects/vobject.h"
#include "resource/vresource.h"
#include "runtime/vclass.h"
#include "runtime/vex.h"
#include "runtime/vfspath.h"
#include "runtime/vguard.h"
#include "runtime/vmain.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "tools/mkvnembra/imagetext.h"
#include "tools/mkvnembra/restext.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/list/vliststr.h"
#include "view/listview/vlistitem.h"
#include "view/listview/vlistview.h"
#include "view/textview/vtextitem.h"
#include "view/textview/vtextview.h"
#include "window/app/vwindow.h"
#include "window/driver/vdrawmsw.h"
#include "window/native/vwindowmsw.h"
#include "tools/exception_text.h"

namespace {

const char kProgram[] = "mkvnembradlg";

struct Source {
  std::string file;
  std::vector<restext::Entry> entries;
};

using tooltext::describeException;

// The native layers as the server starts them, and every class of the
// dialogs and views, so that a stored object finds its class by name.
void startClasses() {
  vwindowMSWInstall();
  vdrawMSWInstallHooks();
  vwindowGetClass();
  for (vclass *(*start)(void) :
       {vspringSolutionGetClass, vspringArrangerGetClass, vdialogItemGetClass, vdialogLabelItemGetClass,
        vdialogLineItemGetClass, vdialogBoxItemGetClass, vdialogItemListGetClass, vdialogGetClass,
        vmenuItemGetClass, vmenuSeparatorItemGetClass, vmenuToggleItemGetClass, vmenuPushPinItemGetClass,
        vmenuSubMenuItemGetClass, vmenuItemListGetClass, vmenuGetClass, vmenubarGetClass, vcontrolGetClass,
        vcontrolToggleGetClass, vsliderGetClass, vsliderScrollBarGetClass, vcontrolOptionMenuGetClass,
        vcontainerGetClass, vcontainerGroupGetClass, vcontainerExclusiveGroupGetClass, vbuttonGetClass,
        vconfirmGetClass, vconfirmButtonGetClass, vlistGetClass, vliststrGetClass, vlistsizeGetClass,
        vtextviewGetClass, vtextitemGetClass, vlistviewGetClass, vlistitemGetClass})
    start();
}

// Classes of an application that add no stored fields, each with the class
// it derives from (a name of this table or a toolkit class's getter).
struct StandIn {
  const char *name;
  vclass *(*base)(void);
  const char *baseName;  // another stand-in, when `base` is null
};
const StandIn kStandIns[] = {
    {"browserDialog", vdialogGetClass, nullptr},
    {"popupLinkDialog", vdialogGetClass, nullptr},
    {"browserTextview", vtextviewGetClass, nullptr},
    {"popupTextview", nullptr, "browserTextview"},
    {"browserCommand", vcommandGetSelectorClass, nullptr},
    {"appCommand", vcommandGetSelectorClass, nullptr},
    {"prefConfirm", vconfirmGetClass, nullptr},
    {"ColorSpot Button", vbuttonGetClass, nullptr},
    {"searchTextitem", vtextitemGetClass, nullptr},
    {"indexDialog", vdialogGetClass, nullptr},
    {"doclist", vlistviewGetClass, nullptr},
    {"entrylist", vlistviewGetClass, nullptr},
};

void startStandIns() {
  static vclass *made[std::size(kStandIns)] = {};
  for (size_t i = 0; i < std::size(kStandIns); ++i) {
    const StandIn &standIn = kStandIns[i];
    vclass *base = standIn.base ? standIn.base() : vclassFindByName(vscribeLiteral(standIn.baseName));
    vclassBuildOnce(&made[i], base, 0, 0, standIn.name);
  }
}

bool namesClass(const restext::Entry &entry) {
  return entry.type == vresDICTIONARY && !entry.image && restext::find(entry.entries, "Class");
}

bool plainDictionary(const restext::Entry &entry) {
  return entry.type == vresDICTIONARY && !entry.image && !namesClass(entry);
}

// Writes one entry below `parent` (under its tag, or as element `n` when
// `n` is not negative). A dictionary naming a class goes through the
// class; false with `error` set when the class refuses it.
bool write(vresource parent, int64_t n, const restext::Entry &entry, const Source &source,
           const std::vector<imagetext::Image> &images, std::string &error) {
  const bool element = n >= 0;
  if (namesClass(entry)) {
    bool done = false;
    std::string reason;
    vresource scratch = vresourceCreateScratch();
    vexWITH_HANDLING {
      restext::Entry held = entry;
      held.tag = "Object";
      restext::store(scratch, held, images);
      vobject *object = vobjectLoadIfClassNamed(vresourceGet(scratch, vnameInternLiteral("Object")), vobjectGetClass(),
                                                "stored object is not an object", kProgram);
      vinstanceGuard owned(reinterpret_cast<vinstance *>(object));
      vresource target = element ? vresourceCreateArrayElement(parent, static_cast<uint32_t>(n), vresDICTIONARY)
                                 : vresourceCreate(parent, vnameInternLiteral(entry.tag.c_str()), vresDICTIONARY);
      vobjectStore(object, target);
      done = true;
    } vexON_EXCEPTION {
      reason = describeException();
      vexDISCARD();
    } vexEND_HANDLING;
    vresourceCloseFile(scratch);
    if (!done) {
      std::string name = restext::find(entry.entries, "Class")->text;
      error = source.file + ":" + std::to_string(entry.line) + ": " +
              (element ? std::string("element") : entry.tag) + " of class " + name + " is refused: " + reason;
    }
    return done;
  }
  const bool container = !entry.image && (entry.type == vresDICTIONARY || entry.type == vresARRAY);
  if (!container) {
    if (element)
      restext::storeElement(parent, static_cast<uint32_t>(n), entry, images);
    else
      restext::store(parent, entry, images);
    return true;
  }
  vresource made = element ? restext::createContainerElement(parent, static_cast<uint32_t>(n), entry)
                           : restext::createContainer(parent, entry);
  for (size_t i = 0; i < entry.entries.size(); ++i)
    if (!write(made, entry.type == vresARRAY ? static_cast<int64_t>(i) : -1, entry.entries[i], source, images, error))
      return false;
  return true;
}

// Ends the run once the files are closed. The exit callbacks are not run:
// the resource layer's closes every open file before the native window
// layer's release closes its font store, which then raises for a file
// already closed, and the run would end in an uncaught error after its
// work was done.
[[noreturn]] void finish(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

int usage() {
  std::fprintf(stderr,
               "usage: %s [--application <file>] <home> [--images <file>]... [<source file>...]\n", kProgram);
  return 2;
}

}  // namespace

int helpsrvMain(int argc, char **argv) {
  int first = 1;
  std::string application;
  if (argc > 1 && std::string(argv[1]) == "--application") {
    if (argc < 4) return usage();
    application = argv[2];
    first = 3;
  }
  if (argc <= first) return usage();
  const std::string home = argv[first];
  const std::string toolkit = home + "/lib/vnembra5.vr";
  const std::string output = application.empty() ? toolkit : application;
  std::vector<imagetext::Image> images;
  std::vector<Source> sources;
  try {
    std::vector<std::string> sourceFiles;
    for (int i = first + 1; i < argc; ++i) {
      std::string argument = argv[i];
      if (argument == "--images") {
        if (++i == argc) return usage();
        std::vector<imagetext::Image> more = imagetext::readFile(argv[i]);
        for (imagetext::Image &image : more) {
          if (const imagetext::Image *first = imagetext::find(images, image.name))
            throw imagetext::Error(std::string(argv[i]) + ":" + std::to_string(image.line) + ": image " + image.name +
                                   " is defined in an earlier image file already (line " +
                                   std::to_string(first->line) + ")");
          images.push_back(std::move(image));
        }
      } else {
        sourceFiles.push_back(argument);
      }
    }
    for (const std::string &file : sourceFiles) sources.push_back({file, restext::readFile(file, images)});
  } catch (const std::runtime_error &error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return 1;
  }

  vfsPath *toolkitPath = vfsPathCreateFromHost(toolkit.c_str());
  vfsPathGuard toolkitGuard(toolkitPath);
  if (vresourceTestFile(toolkitPath) != vresourceFILE_CHUNK) {
    std::fprintf(stderr, "%s: %s: not a toolkit resource file (mkvnembra writes it first)\n", kProgram,
                 toolkit.c_str());
    return 1;
  }
  ::setenv("NEMBRAHOME", home.c_str(), 1);
  vresourceSetDefaultFormat(vresourceFLAG_CHUNK);
  startClasses();
  if (!application.empty()) startStandIns();

  const std::string partial = output + ".new";
  std::remove(partial.c_str());
  std::string error;
  bool written = false;
  vresource base = 0, root = 0;
  vexWITH_HANDLING {
    base = vresourceOpenFile(toolkitPath, vfsOPEN_READ_ONLY);
    // An entry the file holds already, or one an earlier source added, is
    // not replaced.
    // In an application's file the plain dictionaries of the top level
    // ("Dialogs", "Cursors" ...) gather the entries of every source that
    // gives one, so each dialog or space can be a file of its own; an
    // entry below them may come from one source only.
    struct Added {
      std::string tag;
      const Source *source;
      const restext::Entry *entry;
    };
    auto gathers = [&](const restext::Entry &entry) { return !application.empty() && plainDictionary(entry); };
    std::vector<Added> added;
    for (const Source &source : sources) {
      for (const restext::Entry &entry : source.entries) {
        vresource present;
        if (application.empty() && vresourceTestGet(base, vnameInternLiteral(entry.tag.c_str()), &present)) {
          error = source.file + ":" + std::to_string(entry.line) + ": " + entry.tag + " is in the toolkit file already";
          break;
        }
        for (const Added &earlier : added) {
          if (earlier.tag != entry.tag || !error.empty()) continue;
          if (!gathers(entry) || !gathers(*earlier.entry)) {
            error = source.file + ":" + std::to_string(entry.line) + ": " + entry.tag + " comes from " +
                    earlier.source->file + " already";
            break;
          }
          for (const restext::Entry &child : entry.entries)
            if (restext::find(earlier.entry->entries, child.tag) && error.empty())
              error = source.file + ":" + std::to_string(child.line) + ": " + entry.tag + "/" + child.tag +
                      " comes from " + earlier.source->file + " already";
        }
        if (!error.empty()) break;
        added.push_back({entry.tag, &source, &entry});
      }
      if (!error.empty()) break;
    }
    if (error.empty()) {
      vfsPathGuard partialPath(vfsPathCreateFromHost(partial.c_str()));
      root = vresourceCreateFile(partialPath.get(), 0644);
      if (application.empty()) vresourceCopyTree(base, root);
      for (const Source &source : sources) {
        for (const restext::Entry &entry : source.entries) {
          vresource gathered;
          if (gathers(entry) && vresourceTestGet(root, vnameInternLiteral(entry.tag.c_str()), &gathered)) {
            for (const restext::Entry &child : entry.entries)
              if (!write(gathered, -1, child, source, images, error)) break;
          } else {
            write(root, -1, entry, source, images, error);
          }
          if (!error.empty()) break;
        }
        if (!error.empty()) break;
      }
      written = error.empty();
    }
  } vexON_EXCEPTION {
    error = output + ": " + describeException();
    vexDISCARD();
  } vexEND_HANDLING;

  vexWITH_HANDLING {
    if (root) vresourceCloseFile(root);
  } vexON_EXCEPTION {
    if (written) error = partial + ": " + describeException();
    written = false;
    vexDISCARD();
  } vexEND_HANDLING;
  vexWITH_HANDLING {
    if (base) vresourceCloseFile(base);
  } vexON_EXCEPTION {
    vexDISCARD();
  } vexEND_HANDLING;

  if (!written) {
    std::remove(partial.c_str());
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    finish(1);
  }
  if (std::rename(partial.c_str(), output.c_str()) != 0) {
    std::perror(output.c_str());
    std::remove(partial.c_str());
    finish(1);
  }
  finish(0);
}
