// The keyword field and Show Topics from arbitrary input.
//
// The input first makes a few keywords (bytes of any value but NUL, quotes,
// parentheses and blanks among them; case variants and extensions of an
// earlier keyword; long ones around the word buffer's 49 characters) and
// puts each on a topic of one of one or two documents, written in memory
// and given to a client. The client's browser window shows the first
// document and the Search dialog opens over the documents. The rest of the
// input is a sequence of steps on the field:
//   set the text (a C string) or type bytes (any, NUL too) at the caret;
//   put the caret anywhere (before the text, inside, past its end);
//   take the word at the caret; look it up in the keyword list;
//   complete the word by Cmd+Space or by the completion step directly;
//   insert a keyword of the list at the caret, directly or by a double
//   click on its row;
//   Show Topics; Next, Previous, Go To or Close in the navigator;
//   open the Search dialog again.
// At the end the owner window closes and the client goes.
//
// Checks:
// - nothing raises out of the field steps (Show Topics may raise from the
//   query parser: caught here);
// - the word at a position lies inside the text, is at most 49 characters
//   and ends in a NUL within the buffer;
// - the field's selection lies within the text; a completion or an
//   insertion leaves the caret (the selection and the recorded one) right
//   after what it put in (a caret recorded past the end, as a caller may,
//   is clamped by every step that reads it);
// - a completion either inserts the rest of one keyword at the end of the
//   word at the caret (the keyword begins with the word, ignoring case),
//   or changes nothing and beeps, unless the word already is that keyword;
// - an inserted keyword stands, quoted when it needs quotes and followed by
//   a blank, where the word at the caret began; the text outside the
//   replaced part is kept; the caret goes after it;
// - after Show Topics, on every way out, neither dialog is blocked;
// - at the end both dialogs are gone and nothing is left behind: no
//   client, browser window, help domain, result set, fetched result or
//   constraint, and, after a first pass has filled what the process keeps
//   once made, no more strings, ring members or platform objects (graphics
//   objects, windows, menus, accelerator tables, timers) than after it.
//
// Seed corpus: fuzz/corpus/help_keywords/.
//
// fuzz-links: nembra_server mkhelpdoc_writer
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/byte_reader.h"
#include "fuzz/dialog_app_fuzz.h"
#include "fuzz/help_fuzz.h"
#include "fuzz/server_fuzz.h"
#include "helpdoc/vhelpdoc.h"
#include "helpdoc/vhelpdomain_testing.h"
#include "platform/windows/windows_testing.h"
#include "resource/objects/vobject.h"
#include "resource/prefs/vpref.h"
#include "runtime/vcharset.h"
#include "runtime/vevent.h"
#include "runtime/vex.h"
#include "runtime/vring_testing.h"
#include "server/browser/browser.h"
#include "server/client/hclient.h"
#include "server/dialogs/hsearch.h"
#include "server/dialogs/kwsearch.h"
#include "server/resource/helpsrv.h"
#include "tools/mkhelpdoc/mkhelpdoc.h"
#include "view/list/vlist.h"
#include "view/list/vlistsize.h"
#include "view/listview/vlistview.h"
#include "view/textview/vtextitem.h"
#include "window/native/vwindowmsw.h"

namespace {

using fuzzpixmap::check;

constexpr int kMostKeywords = 12;
constexpr int kTopics = 3;
constexpr int kMostSteps = 64;

const vname *N(const char *name) { return vnameInternLiteral(name); }

void fail(const char *what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}
void expect(bool ok, const char *what) {
  if (!ok) fail(what);
}

// Runs what is due now: the main loop's timers, the platform's queue and
// the toolkit's posted events.
void pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
void settle() {
  testloop::runMainFor(0);
  pump();
  veventProcessPending(0, 0);
  pump();
}

// A field step: nothing may raise out of it.
template <class Body>
void field(const char *step, Body body) {
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    const char *message = vexGetCurrentException()->message;
    std::fprintf(stderr, "%s raised: %s\n", step, message ? message : "(no message)");
    std::abort();
  } vexEND_HANDLING;
}

vdialogItem *findItem(vdialog *dialog, const char *tag) {
  vdialogItemList *list = vdialogGetItemList(dialog);
  for (int i = 0; i < vdialogItemListCount(list); ++i) {
    vdialogItem *item = vdialogItemListItemAt(list, i);
    if (vobjectGetTag(vdialogItemObject(item)) == N(tag)) return item;
  }
  return nullptr;
}
vtextitem *searchField() {
  vdialog *d = hsearchGetDialog();
  return d ? reinterpret_cast<vtextitem *>(findItem(d, "search field")) : nullptr;
}
vlistview *keywordView() {
  vdialog *d = hsearchGetDialog();
  return d ? reinterpret_cast<vlistview *>(findItem(d, "keyword listview")) : nullptr;
}

std::string textOf(vtextitem *f) {
  vtext *text = vtextitemGetText(f);
  std::string out(static_cast<size_t>(text->length), '\0');
  const int32_t got = vtextCopyRange(text, 0, text->length, out.data(), text->length);
  out.resize(static_cast<size_t>(std::max<int32_t>(got, 0)));
  return out;
}

// ---- the documents ------------------------------------------------------------------------------------

struct Keywords {
  std::vector<std::string> names;
  std::vector<int> places;  // document * kTopics + topic
};

Keywords readKeywords(ByteReader &in) {
  Keywords k;
  const int count = 1 + in.byte() % kMostKeywords;
  for (int i = 0; i < count; ++i) {
    const uint8_t kind = in.byte();
    const uint8_t place = in.byte();
    std::string name;
    const std::string *earlier = k.names.empty() ? nullptr : &k.names[place % k.names.size()];
    switch (kind % 8) {
      case 5:  // an earlier one with the case of its letters turned by the bits
        if (earlier) {
          name = *earlier;
          for (size_t c = 0; c < name.size(); ++c)
            if (((kind >> 3) + c) % 2) {
              char &ch = name[c];
              ch = ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch >= 'A' && ch <= 'Z' ? char(ch + 32) : ch;
            }
          break;
        }
        [[fallthrough]];
      case 6: {  // long: 44..75 characters, a letter repeated after an earlier one
        name = earlier ? *earlier : std::string("k");
        const size_t length = 44 + (kind >> 3);
        while (name.size() < length) name.push_back(char('a' + name.size() % 3));
        break;
      }
      case 7:  // an earlier one and a few bytes more
        if (earlier) name = *earlier;
        for (int n = 1 + (kind >> 6); n > 0; --n) name.push_back(char(in.byte()));
        break;
      default:
        for (int n = 1 + (kind >> 3); n > 0 && in.more(); --n) name.push_back(char(in.byte()));
        break;
    }
    for (char &c : name)
      if (c == '\0') c = '\xff';
    if (name.empty()) name = "k";
    k.names.push_back(name);
    k.places.push_back(place);
  }
  return k;
}

// The documents written into scratch roots, handed to the client.
int addDocuments(hclientContext *client, const Keywords &k, int documents) {
  for (int d = 0; d < documents; ++d) {
    mkhelpdoc::Document doc;
    doc.title = d ? "Other Notes" : "Keyword Guide";
    for (int t = 0; t < kTopics; ++t) {
      mkhelpdoc::Topic topic;
      topic.title = "Topic " + std::to_string(d) + "." + std::to_string(t);
      topic.contexts.push_back("t" + std::to_string(t));
      topic.hasText = true;
      topic.text = "Text.";
      for (size_t i = 0; i < k.names.size(); ++i)
        if ((k.places[i] >> 1) % documents == d && k.places[i] % kTopics == t) topic.keywords.push_back(k.names[i]);
      doc.topics.push_back(topic);
    }
    vresource root = vresourceCreateScratch();
    if (fuzzhelp::refused([&] { mkhelpdoc::writeDocument(doc, root); })) {
      vresourceCloseFile(root);
      return d;
    }
    vstr *name = vstrFromBytes(doc.title.data(), doc.title.size());
    if (fuzzhelp::refused([&] { hclientAddDocument(client, name, root); })) vresourceCloseFile(root);
    vstrDestroy(name);
  }
  return documents;
}

// ---- the checks ---------------------------------------------------------------------------------------

void holdsTogether() {
  vtextitem *f = searchField();
  if (!f) return;
  vtext *text = vtextitemGetText(f);
  vtextSelection *selection = vtextviewGetSelection(vtextitemView(f));
  expect(selection && 0 <= selection->start && selection->start <= selection->end && selection->end <= text->length,
         "the field's selection lies within its text");
  expect(kwsearchGetField() == f, "the field stays bound");
}

// The word at the position, checked against the text.
struct Word {
  char text[kwsearchWORD_SIZE];
  int32_t start, full;
  int quoted;
};
Word wordAt(const std::string &text, int32_t position) {
  Word w;
  char buffer[kwsearchWORD_SIZE + 8];
  std::memset(buffer, 0x5a, sizeof buffer);
  w.start = -1;
  w.quoted = -1;
  w.full = kwsearchWordAt(text.data(), static_cast<int32_t>(text.size()), position, buffer, &w.start, &w.quoted);
  const void *nul = std::memchr(buffer, 0, kwsearchWORD_SIZE);
  expect(nul != nullptr, "the word ends in a NUL within its buffer");
  expect(buffer[kwsearchWORD_SIZE] == 0x5a, "nothing is written past the word buffer");
  const auto kept = static_cast<int32_t>(static_cast<const char *>(nul) - buffer);
  const auto length = static_cast<int32_t>(text.size());
  expect(kept <= kwsearchWORD_MAX, "the word is at most 49 characters");
  expect(w.full >= 0 && kept == std::min(w.full, int32_t{kwsearchWORD_MAX}), "the word is its full length, cut");
  expect(0 <= w.start && w.start <= length && w.start + w.full <= length, "the word lies inside the text");
  expect(text.compare(size_t(w.start), size_t(kept), buffer, size_t(kept)) == 0, "the word is the text's");
  expect(w.quoted == 0 || w.quoted == 1, "quoted is a flag");
  std::memcpy(w.text, buffer, kwsearchWORD_SIZE);
  return w;
}

bool beginsFolded(const std::string &keyword, const char *word) {
  const size_t n = std::strlen(word);
  return keyword.size() >= n && vcharCompareFoldedBounded(keyword.c_str(), word, n) == 0;
}

bool needsQuotes(const std::string &keyword) {
  for (unsigned char c : keyword)
    if (c == '"' || c == '\'' || c == '(' || c == ')' || (vcharClassTable[c] & vcharCLASS_SPACE)) return true;
  return false;
}

// The keyword as it must stand in the text after insertion.
std::string inserted(const std::string &keyword) {
  std::string out;
  if (needsQuotes(keyword)) {
    const char q = keyword.find('"') != std::string::npos ? '\'' : '"';
    out = q + keyword + q;
  } else {
    out = keyword;
  }
  char quoted[256];
  kwsearchQuoteKeyword(keyword.c_str(), quoted, sizeof quoted);
  expect(out.size() >= sizeof quoted || out == quoted, "the quoted keyword is the keyword in its quotes");
  return out + " ";
}

// After inserting the keyword at the position into `before`.
void checkInsertion(const std::string &before, int32_t position, const std::string &keyword) {
  vtextitem *f = searchField();
  const std::string after = textOf(f);
  const auto length = static_cast<int32_t>(before.size());
  const int32_t at = std::clamp(position, int32_t{0}, length);
  const Word w = wordAt(before, at);
  const std::string put = inserted(keyword);
  // The typed part of the word before the caret goes when the keyword
  // agrees with the word; the rest of the text stays.
  const std::string kept = before.substr(0, size_t(w.start)) + put + before.substr(size_t(w.start));
  const std::string replaced = before.substr(0, size_t(w.start)) + put + before.substr(size_t(at));
  if (after != kept && !(at > w.start && after == replaced)) {
    std::fprintf(stderr, "text [%s] keyword [%s] at %d (word [%s] from %d) gave [%s]\n", before.c_str(),
                 keyword.c_str(), int(position), w.text, int(w.start), after.c_str());
    fail("the keyword stands quoted where the word began");
  }
  if (after != kept) {
    const size_t n = std::min(std::strlen(w.text), keyword.size());
    expect(n > 0 && vcharCompareFoldedBounded(keyword.c_str(), w.text, n) == 0,
           "only a typed part the keyword agrees with is replaced");
  }
  vtextSelection *selection = vtextviewGetSelection(vtextitemView(f));
  const auto caret = static_cast<int32_t>(size_t(w.start) + put.size());
  expect(selection->start == caret && selection->end == caret, "the caret follows the inserted keyword");
  expect(kwsearchGetCaret() == caret, "the recorded caret follows the inserted keyword");
}

// After a completion of the field's text `before` at the position.
void checkCompletion(const std::string &before, int32_t position, int beeps, vlist *list) {
  vtextitem *f = searchField();
  const std::string after = textOf(f);
  const Word w = wordAt(before, position);
  const size_t wordLength = std::strlen(w.text);
  if (after == before) {
    if (platformTestBeepCount() > beeps) return;
    // No beep: the word already is a keyword (whole, ignoring case).
    bool equal = false;
    for (int32_t r = 0; r < vlistGetRowCount(list); ++r) {
      const char *k = vlistGetCellText(list, r, 0);
      if (k && std::strlen(k) == wordLength && beginsFolded(k, w.text)) equal = true;
    }
    expect(equal && w.full <= kwsearchWORD_MAX, "a completion that changes nothing beeps");
    return;
  }
  expect(platformTestBeepCount() == beeps, "a completion does not beep");
  expect(w.full <= kwsearchWORD_MAX && after.size() > before.size(), "a completion only inserts");
  const size_t end = size_t(w.start) + wordLength;
  const std::string rest = after.substr(end, after.size() - before.size());
  expect(after == before.substr(0, end) + rest + before.substr(end), "the rest goes in at the word's end");
  // Exactly one keyword begins with the word, and the rest is its own.
  int matches = 0;
  bool some = false;
  for (int32_t r = 0; r < vlistGetRowCount(list); ++r) {
    const char *k = vlistGetCellText(list, r, 0);
    if (!k || !beginsFolded(k, w.text)) continue;
    ++matches;
    if (std::strlen(k) == wordLength + rest.size() && rest == k + wordLength) some = true;
  }
  expect(some, "the rest completes a keyword the word begins");
  expect(matches == 1, "only a word that begins one keyword alone is completed");
  vtextSelection *selection = vtextviewGetSelection(vtextitemView(f));
  const auto caret = static_cast<int32_t>(end + rest.size());
  expect(selection->start == caret && kwsearchGetCaret() == caret, "the caret follows the completed keyword");
}

void unblocked() {
  if (vdialog *d = hsearchGetDialog()) expect(!vwindowIsBlocked(&d->window), "the Search dialog is not blocked");
  if (vdialog *d = hsearchGetNavigator())
    expect(!vwindowIsBlocked(&d->window), "the navigator is not blocked");
}

// ---- the steps ----------------------------------------------------------------------------------------

int issue(vdialog *d, const char *command) {
  return vobjectIssueCommand(&d->window.object, N(command), nullptr);
}

void focusField() {
  vdialog *d = hsearchGetDialog();
  SetFocus(reinterpret_cast<vwindowMSWRecord *>(d->window.native)->hwnd);
  settle();
  vdialogSetFocus(d, vtextitemItem(searchField()));
  settle();
}

void clickAt(vwindow *window, int x, int y) {
  HWND hwnd = reinterpret_cast<vwindowMSWRecord *>(window->native)->hwnd;
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT point{x, client.bottom - 1 - y};
  ClientToScreen(hwnd, &point);
  platformTestClick(point.x, point.y);
}

std::string bytes(ByteReader &in, size_t most) {
  const uint8_t b = in.byte();
  std::string s;
  if (b & 0x80) {
    // Long: a byte repeated around the word buffer's limit.
    const uint8_t c = in.byte();
    s.assign(size_t(40 + (b & 0x3f)) % (most + 1), char(c));
  } else {
    for (size_t n = b % (most + 1); n > 0 && in.more(); --n) s.push_back(char(in.byte()));
  }
  return s;
}

int32_t positionFrom(uint8_t b, int32_t length) {
  const int32_t n = b >> 2;
  switch (b & 3) {
    case 0: return -n;
    case 1: return n;
    case 2: return length - n;
    default: return length + n;
  }
}

void step(ByteReader &in, browserDialog *owner, hclientContext *client, std::vector<helpdocDocument *> &documents) {
  const uint8_t op = in.byte();
  vtextitem *f = searchField();
  vlistview *view = keywordView();
  if (!f || !view) {
    // Only the Search dialog again, or the navigator, without it.
    if (op % 2 == 0)
      field("Search", [&] { hsearchShowDialog(owner, client, documents.data(), int(documents.size())); });
    else if (vdialog *n = hsearchGetNavigator()) {
      const char *const commands[] = {"Next", "Previous", "Go To", "Close"};
      field("navigator", [&] { issue(n, commands[in.byte() % 4]); });
    }
    settle();
    return;
  }
  vtext *text = vtextitemGetText(f);
  vlist *list = vlistviewGetList(view);
  switch (op % 11) {
    case 0: {  // the text set (ending at a NUL)
      const std::string s = bytes(in, 120);
      field("set", [&] { vtextitemSetString(f, s.c_str()); });
      break;
    }
    case 1: {  // bytes typed at the caret, NULs too
      const std::string s = bytes(in, 24);
      field("type", [&] {
        vtextReplaceSelection(text, vtextviewGetSelection(vtextitemView(f)), s.data(), int32_t(s.size()));
      });
      break;
    }
    case 2: {  // the caret placed, the field's selection moved when it can be
      const uint8_t b = in.byte();
      const int32_t position = positionFrom(b, text->length);
      field("caret", [&] {
        if (b & 0x40)
          vtextSetSelectionRange(text, vtextviewGetSelection(vtextitemView(f)),
                                 std::clamp(position, int32_t{0}, text->length),
                                 std::clamp(position, int32_t{0}, text->length));
        kwsearchSetCaret(f, position);
      });
      break;
    }
    case 3: {  // the word at any position, on the text and on its model
      const int32_t position = positionFrom(in.byte(), text->length);
      const std::string s = textOf(f);
      const Word w = wordAt(s, position);
      char model[kwsearchWORD_SIZE];
      int32_t start = -1;
      field("word", [&] { kwsearchTextWordAt(text, position, model, &start, nullptr); });
      expect(start == w.start && std::strcmp(model, w.text) == 0, "the model's word is the text's");
      break;
    }
    case 4: {  // the lookup of the word at the caret
      if (in.byte() & 1) kwsearchResetLookup();
      const Word w = wordAt(textOf(f), kwsearchGetCaret());
      int32_t before = -1, row = -1, column = -1;
      vlistGetFirstSelected(list, vlistviewGetSelection(view), &before, &column);
      field("lookup", [&] { kwsearchLookupWord(view, w.text); });
      vlistGetFirstSelected(list, vlistviewGetSelection(view), &row, &column);
      // Suspended or the same word again: the list stays as it was.
      const int32_t best = kwsearchFindKeyword(list, w.text);
      expect(row == best || row == before, "the lookup selects the best keyword");
      break;
    }
    case 5: {  // completion: Cmd+Space in the focused field, or the step itself
      const bool byKey = in.byte() & 1;
      if (byKey) focusField();
      const std::string before = textOf(f);
      const int32_t position = vtextviewGetSelection(vtextitemView(f))->start;
      const int beeps = platformTestBeepCount();
      if (byKey) {
        platformTestKey(VK_CONTROL, true);
        platformTestKey(VK_SPACE, true);
        platformTestKey(VK_SPACE, false);
        platformTestKey(VK_CONTROL, false);
        field("complete by key", settle);
      } else {
        field("complete", [] { kwsearchComplete(); });
      }
      checkCompletion(before, position, beeps, list);
      break;
    }
    case 6: {  // a keyword put in at a position
      const int32_t rows = vlistGetRowCount(list);
      const uint8_t r = in.byte();
      const int32_t position = positionFrom(in.byte(), text->length);
      if (rows <= 0) break;
      const std::string keyword = vlistGetCellText(list, r % rows, 0);
      const std::string before = textOf(f);
      field("insert", [&] { kwsearchInsertKeyword(f, keyword.c_str(), position); });
      checkInsertion(before, position, keyword);
      break;
    }
    case 7: {  // a keyword row double-clicked
      const int32_t rows = vlistGetRowCount(list);
      const uint8_t r = in.byte();
      if (rows <= 0) break;
      const int32_t row = r % rows;
      vdialog *d = hsearchGetDialog();
      field("scroll", [&] {
        vlistviewScrollToCell(view, row, 0);
        settle();
      });
      vrectFixed g;
      vlistsizeGetCellRect(view->geometry, row, 0, &g);
      const vrect &c = view->content;
      const int x = c.x - view->scrollX + g.x + g.width / 2;
      const int y = c.y + c.height - (g.y - view->scrollY) - g.height / 2 - 1;
      if (x < c.x || x >= c.x + c.width || y < c.y || y >= c.y + c.height) break;
      // The first click takes the focus from the field, which records its
      // caret; the second inserts there.
      field("click", [&] {
        clickAt(&d->window, x, y);
        settle();
      });
      if (searchField() != f) break;
      const std::string before = textOf(f);
      const int32_t position = kwsearchGetCaret();
      field("double click", [&] {
        clickAt(&d->window, x, y);
        settle();
      });
      if (searchField() != f || textOf(f) == before) break;
      // The row clicked (the field, focused again, may have looked another
      // word up since).
      checkInsertion(before, position, vlistGetCellText(list, row, 0));
      break;
    }
    case 8: {  // Show Topics: the parser may raise
      vdialog *d = hsearchGetDialog();
      const bool raised = fuzzhelp::refused([&] { issue(d, "Show Topics"); });
      unblocked();
      if (raised) expect(hsearchGetDialog() == d, "a raise keeps the Search dialog");
      field("after Show Topics", settle);
      unblocked();
      if (hsearchGetNavigator()) expect(hsearchGetNavigatorOwner() == owner, "the navigator serves the owner");
      break;
    }
    case 9: {  // the navigator's buttons
      if (vdialog *n = hsearchGetNavigator()) {
        const char *const commands[] = {"Next", "Previous", "Go To", "Close"};
        field("navigator", [&] { issue(n, commands[in.byte() % 4]); });
        settle();
      }
      break;
    }
    default:  // the Search dialog again, closing this one
      field("Search", [&] { hsearchShowDialog(owner, client, documents.data(), int(documents.size())); });
      settle();
      break;
  }
  holdsTogether();
  if (owner->document) expect(owner->nodeIndex >= 0 && owner->nodeIndex < owner->document->nodeCount,
                              "the owner shows a node of its document");
}

void pass(const uint8_t *data, size_t size) {
  ByteReader in{data, size};
  const int documentCount = 1 + (in.byte() & 1);
  const Keywords keywords = readKeywords(in);
  hclientContext *client = hclientCreate();
  const int made = addDocuments(client, keywords, documentCount);
  std::vector<helpdocDocument *> documents;
  for (int i = 0; i < made && i < hclientGetDocumentCount(client); ++i) {
    helpdocDocument *d = nullptr;
    if (!fuzzhelp::refused([&] { d = hclientGetDocument(client, i); }) && d) documents.push_back(d);
  }
  browserDialog *owner = nullptr;
  if (!documents.empty() && !fuzzhelp::refused([&] { owner = hclientGetWindow(client, 1); }) && owner) {
    fuzzhelp::refused([&] { browserShowNodeIndex(owner, documents[0], 0, browserSHOW_RECORD); });
    settle();
    field("Search", [&] { hsearchShowDialog(owner, client, documents.data(), int(documents.size())); });
    settle();
    expect(hsearchGetDialog() && hsearchGetDialogOwner() == owner, "the Search dialog opens for the owner");
    for (int i = 0; i < kMostSteps && in.more(); ++i) step(in, owner, client, documents);
    field("close", [&] { vwindowClose(browserWindowOf(owner)); });
    expect(!hsearchGetDialog() && !hsearchGetNavigator(), "the owner's close closes both dialogs");
    settle();
  }
  hclientDestroy(client);
  settle();
  fuzzapp::runOffSpentEvents();
  expect(!hsearchGetDialog() && !hsearchGetNavigator(), "no dialog outlives the client");
  expect(hclientCount() == 0 && browserCountWindows() == 0, "no client or window is left");
  expect(hdomainCountDomains() == 0 && hdomainCountResultSets() == 0 && hdomainCountResultEntries() == 0 &&
             hdomainCountConstraints() == 0,
         "no help domain, result set, fetched result or constraint is left");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    fuzzapp::useSmallScreen();
    fuzzserver::start();
    // The command modifier is Control, as the server's users set it.
    vprefSetString(vprefGetRoot(), vscribeLiteral("commandkey"), vscribeLiteral("control"));
    hclientGetWindowClass();
    started = true;
  }
  if (size == 0) return 0;
  // Twice: the first pass fills what the process keeps once made (the
  // operator words, the first window's menu bar glyphs, the shared
  // styles), the second must leave nothing more behind.
  pass(data, size);
  const size_t strings = fuzzhelp::strings();
  const unsigned long members = vringCountInUse();
  const std::vector<int> objects = fuzzhelp::platformObjects();
  pass(data, size);
  expect(vringCountInUse() == members, "no ring member is left");
  expect(fuzzhelp::strings() == strings, "no string is left");
  expect(fuzzhelp::platformObjects() == objects, "no platform object is left");
  return 0;
}
