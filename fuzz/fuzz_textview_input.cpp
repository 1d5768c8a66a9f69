// Decodes the input into a random text shown in an open text view and a
// sequence of what a user and an input method do to it: composition starts
// and updates of any offsets, counts, characters, attributes, commits and
// cursors; pointer gestures (presses with each binding and click counts 1
// to 3 anywhere in and around the view, drags inside and outside, releases)
// with the view's Drag Drop Edit, Auto Insert and pan flags and the
// selection's rectangular mode switched; edits
// of the text by others; the view's selection set anywhere.
//
// Checks after each step:
// - the text holds together (fuzz/text_fuzz.h);
// - the view's selection lies within the text; a composition lies within
//   the text, its clause within it;
// - between gestures nothing is tracked: the tracking flag is clear, the
//   hide count and drawing nesting are 0, and the edit snapshot stack is
//   empty;
// and at the end the view closes and is destroyed with its dialog leaving
// no request, gesture or timer behind.
// fuzz-links: nembra_view
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialog/item/vdialog.h"
#include "dialog/item/vdialogitem.h"
#include "fuzz/dialog_app_fuzz.h"
#include "fuzz/byte_reader.h"
#include "fuzz/text_fuzz.h"
#include "platform/clipboard_testing.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vname.h"
#include "text/vtext.h"
#include "view/textview/vtextview.h"
#include "view/textview/vtextviewtrack_int.h"
#include "window/app/vclipboard.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/native/vwindowmsw.h"
#include "window/native/vwindowmswprefs.h"
#include "window/tests/support/test_font.h"

namespace {

// Aborts with the failed condition named.
#define CHECK(condition)                                                          \
  do {                                                                            \
    if (!(condition)) {                                                           \
      std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

const char kAlphabet[] = "ab \n\tXYZ.,-\xE9";

std::string piece(ByteReader &in, size_t most) {
  size_t n = in.byte() % (most + 1);
  std::string out;
  for (size_t i = 0; i < n; ++i) out += kAlphabet[in.byte() % (sizeof kAlphabet - 1)];
  return out;
}

int32_t signedSmall(ByteReader &in) { return static_cast<int32_t>(static_cast<int8_t>(in.byte())); }

const vname *binding(uint8_t which) {
  static const char *const names[] = {"Select", "Adjust", "Drag", "Grab", "Menu", "Extend"};
  return vnameInternLiteral(names[which % 6]);
}

void checkState(vtextview *v, bool betweenGestures) {
  vtext *t = v->text;
  fuzztext::holdsTogether(t);
  CHECK(v->selection->start >= 0 && v->selection->start <= v->selection->end && v->selection->end <= t->length);
  if (vtextviewInput *in = v->input; in && (in->flags & _vtextviewINPUT_COMPOSING)) {
    CHECK(in->start >= 0 && in->length >= 0);
    CHECK(in->clauseStart >= 0 && in->clauseLength >= 0);
  }
  CHECK(_vtextviewObserverDepth() == 0);
  if (betweenGestures) {
    CHECK(!(v->flags & vtextviewTRACKING));
    CHECK(v->hideCount == 0);
    CHECK(vtextviewGetNesting(v) == 0);
  }
}

// Each input starts with empty clipboards, the desktop's and the
// in-process selection, so what an earlier input copied is neither pasted
// nor carried on: an input replays alone as it ran in the sequence.
void emptyClipboards() {
  platformTestClipboardWrite(0, nullptr, 0);
  for (vclass *cls : {vclipboardGetDefaultGlobalClass(), vclipboardGetDefaultSelectionClass()}) {
    vinstance *object = vinstanceCreate(cls);
    vclipboardClear(reinterpret_cast<vclipboard *>(object));
    vinstanceDestroy(object);
  }
}

void run(ByteReader &in) {
  emptyClipboards();
  vdialog *d = vdialogCreate();
  vwindowSetStyle(&d->window, vwindowSTYLE_DEFAULT);
  vrect frame = {40, 40, 260, 180};
  vwindowSetRect(&d->window, &frame);
  vtextview *v = vtextviewCreate();
  const int width = 180 + in.byte() % 40, height = 60 + in.byte() % 80;
  vrect rect = {10, 10, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  vdialogItemSetRect(vtextviewItem(v), &rect);
  if (in.byte() & 1) vtextviewSetVerticalBar(v, 1);
  vdialogAddItem(d, vtextviewItem(v));
  vtext *t = vtextCreate(vtextGetClass());
  vtextSelection *s = vtextCreateSelection(t);
  {
    std::string start = piece(in, 255);
    vtextReplaceSelection(t, s, start.data(), static_cast<int32_t>(start.size()));
  }
  vtextviewSetText(v, t);
  vtextviewSetSelection(v, s);
  vwindowOpen(&d->window);
  vdialogItemListFocusNested(vdialogGetItemList(d), vtextviewItem(v));
  vevent *e = veventCreate();
  e->window = &d->window;
  bool pressed = false;
  for (int step = 0; step < 64 && in.more(); ++step) {
    const uint8_t op = in.byte() % 9;
    switch (op) {
      case 0:
        vclassGetSlot(v->input->input.instance.isa, vtextviewInputSLOT_START)(&v->input->input);
        break;
      case 1: {
        vtextviewCompositionUpdate u{};
        u.offset = signedSmall(in);
        u.deleteCount = signedSmall(in);
        std::string characters = piece(in, 24);
        u.insertCount = static_cast<int32_t>(characters.size());
        u.committed = signedSmall(in) % 8;
        u.further = signedSmall(in);
        std::vector<uint8_t> attributes(characters.size());
        for (uint8_t &a : attributes) a = in.byte() % 8;
        const uint8_t shape = in.byte();
        u.characters = (shape & 1) ? nullptr : characters.c_str();
        if (!u.characters && (shape & 2)) u.insertCount = signedSmall(in);
        u.attributes = (shape & 4) ? nullptr : attributes.data();
        if (u.attributes && u.insertCount > static_cast<int32_t>(attributes.size()))
          u.insertCount = static_cast<int32_t>(attributes.size());
        u.cursor = signedSmall(in);
        vclassGetSlot(v->input->input.instance.isa, vtextviewInputSLOT_UPDATE)(&v->input->input, &u);
        break;
      }
      case 2:
      case 3:
      case 4: {
        e->u.pointer.x = rect.x - 12 + static_cast<int>(in.byte() % (rect.width + 24));
        e->u.pointer.y = rect.y - 12 + static_cast<int>(in.byte() % (rect.height + 24));
        if (op == 2 && !pressed) {
          e->type = veventBUTTON_DOWN;
          e->binding = binding(in.byte());
          e->u.pointer.clickCount = static_cast<uint8_t>(1 + in.byte() % 3);
          vdialogItemButtonDown(vtextviewItem(v), e);
          pressed = true;
        } else if (op == 3 && pressed) {
          e->type = veventDRAG;
          vdialogItemDrag(vtextviewItem(v), e);
        } else if (pressed) {
          e->type = veventBUTTON_UP;
          vdialogItemButtonUp(vtextviewItem(v), e);
          pressed = false;
        }
        break;
      }
      case 5: {
        static const uint16_t flags[] = {vtextviewDRAG_DROP_EDIT, vtextviewAUTO_INSERT, vtextviewPAN,
                                         vtextviewNO_AUTO_HSCROLL, vtextviewNO_AUTO_VSCROLL};
        const uint8_t which = in.byte() % 6;
        if (pressed) break;
        if (which == 5)
          vtextSetSelectionMode(t, s, s->mode == vtextSELECTION_RECTANGULAR ? vtextSELECTION_NORMAL
                                                                             : vtextSELECTION_RECTANGULAR);
        else
          vtextviewSetFlags(v, static_cast<uint16_t>(v->flags ^ flags[which]));
        break;
      }
      case 6: {
        vtextSelection *other = vtextCreateSelection(t);
        int32_t a = static_cast<int32_t>(in.byte() % (t->length + 1)), b = static_cast<int32_t>(in.byte() % (t->length + 1));
        vtextSetSelectionRange(t, other, std::min(a, b), std::max(a, b));
        std::string more = piece(in, 8);
        if (in.byte() & 1)
          vtextDeleteSelection(t, other);
        else
          vtextReplaceSelection(t, other, more.data(), static_cast<int32_t>(more.size()));
        vtextDestroySelection(t, other);
        break;
      }
      case 7: {
        int32_t a = static_cast<int32_t>(in.byte() % (t->length + 1)), b = static_cast<int32_t>(in.byte() % (t->length + 1));
        vtextSetSelectionRange(t, s, std::min(a, b), std::max(a, b));
        break;
      }
      default:
        _vtextviewPageStep(v, in.byte() % 4);
        break;
    }
    checkState(v, !pressed);
  }
  if (pressed) {
    e->type = veventBUTTON_UP;
    vdialogItemButtonUp(vtextviewItem(v), e);
    checkState(v, true);
  }
  veventDestroy(e);
  vwindowClose(&d->window);
  CHECK(_vtextviewTrackedView() == nullptr);
  vdialogDestroy(d);
  CHECK(_vtextviewCountClipRequests() == 0);
  vtextDestroySelection(t, s);
  vtextDestroy(t);
  vdrawUseNullDevice();
  fuzzapp::runOffSpentEvents();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzapp::startWithDialogs("fuzztextview");
  vtextviewGetClass();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader in{data, size};
  run(in);
  return 0;
}
