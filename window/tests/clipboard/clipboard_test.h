// What the clipboard tests share: a notify function that records what each
// clipboard object was delivered (and destroys it), texts in and out of
// scraps, and a fixture with the native window system started and one
// object of each default class.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/clipboard_testing.h"
#include "platform/windows/windows_testing.h"
#include "runtime/vscrap.h"
#include "runtime/vscrapnative.h"
#include "runtime/vscribe.h"
#include "runtime/vstr.h"
#include "window/app/vclipboard.h"
#include "window/native/vclpbdsys.h"
#include "window/tests/native/native_test.h"

namespace cliptest {

// A native string scrap of the bytes.
inline vinstance *textScrap(const std::string &text) {
  return vscrapNativeStringCreate(vscribeSized(text.data(), text.size()));
}

// The scrap's text; "<nothing>" for a reference to nothing.
inline std::string textOf(vinstance *scrap) {
  if (vinstanceIsKindOf(scrap, vscrapGetReferenceClass()) && !reinterpret_cast<vscrapReference *>(scrap)->target)
    return "<nothing>";
  vstrGuard text(vstrFromScribe(vscrapStringGet(vdelegatorStackOf(scrap)), nullptr));
  return std::string(text.get(), vstrLength(text.get()));
}

struct Delivery {
  vclipboard *clipboard;
  std::string text;
  bool reference;  // a reference scrap (to held data)
  bool operator==(const Delivery &) const = default;
};
inline void PrintTo(const Delivery &d, std::ostream *out) {
  *out << "{" << d.clipboard << ", \"" << d.text << "\"" << (d.reference ? ", reference" : "") << "}";
}

inline std::vector<Delivery> &deliveries() {
  static std::vector<Delivery> *list = new std::vector<Delivery>;
  return *list;
}
// Called after each delivery is recorded, when set.
inline std::function<void(vclipboard *)> &afterDelivery() {
  static std::function<void(vclipboard *)> *hook = new std::function<void(vclipboard *)>;
  return *hook;
}

inline void record(vclipboard *clipboard, vinstance *scrap) {
  vinstanceGuard held(scrap);
  deliveries().push_back({clipboard, textOf(scrap), vinstanceIsKindOf(scrap, vscrapGetReferenceClass()) != 0});
  held.reset();
  if (afterDelivery()) afterDelivery()(clipboard);
}

// What another program reads as text (the block's bytes), or "<none>".
inline std::string foreignRead() {
  std::string bytes;
  return platformTestClipboardRead(CF_TEXT, &bytes) ? bytes : "<none>";
}
inline void foreignWrite(const std::string &bytes) {
  ASSERT_TRUE(platformTestClipboardWrite(CF_TEXT, bytes.data(), bytes.size()));
}

class ClipboardTest : public nativetest::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    deliveries().clear();
    afterDelivery() = nullptr;
    vwindowStartup();
    global = make(vclipboardGetDefaultGlobalClass());
    selection = make(vclipboardGetDefaultSelectionClass());
  }
  void TearDown() override {
    afterDelivery() = nullptr;
    for (vclipboard *clipboard : objects) vinstanceDestroy(&clipboard->instance);
    objects.clear();
    NativeTest::TearDown();
  }

  // An object of the class with the recording notify, destroyed after the
  // test (unless forgotten).
  vclipboard *make(vclass *cls) {
    auto *clipboard = reinterpret_cast<vclipboard *>(vinstanceCreate(cls));
    vclipboardSetNotify(clipboard, record);
    objects.push_back(clipboard);
    return clipboard;
  }
  void drop(vclipboard *clipboard) {
    std::erase(objects, clipboard);
    vinstanceDestroy(&clipboard->instance);
  }
  void put(vclipboard *clipboard, const std::string &text) { vclipboardPut(clipboard, textScrap(text)); }
  // What one request delivers: its text, or "<none>" when nothing came.
  std::string requested(vclipboard *clipboard) {
    deliveries().clear();
    vclipboardRequest(clipboard);
    if (deliveries().empty()) return "<none>";
    EXPECT_EQ(deliveries().size(), 1u);
    EXPECT_EQ(deliveries()[0].clipboard, clipboard);
    return deliveries()[0].text;
  }

  vclipboard *global = nullptr;
  vclipboard *selection = nullptr;
  std::vector<vclipboard *> objects;
};

}  // namespace cliptest
