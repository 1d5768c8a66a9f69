// What the text model's tests share: a fixture that starts the application
// (home folder and installation of its own, the toolkit's resource file the
// build made) with the test font, and the text module; texts made from
// strings; the whole text read back; a spy observer that writes down every
// notification it hears.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/vmem.h"
#include "text/vtext.h"
#include "text/vtext_int.h"
#include "window/tests/app/app_test.h"
#include "window/tests/support/test_font.h"

namespace texttest {

class TextTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    apptest::AppTest::SetUp();
    installFont();
    startAs("texttest");
    vtextInitModule();
  }
  void TearDown() override {
    for (vtext *text : made) vtextDestroy(text);
    made.clear();
    _vtextSetLengthLimitForTests(0);
    apptest::AppTest::TearDown();
  }
  // The font layer the texts measure with (before the application starts).
  virtual void installFont() { testfont::install(); }
  // A new text holding the characters, recalculated, destroyed at the end.
  vtext *make(const std::string &characters = "") {
    vtext *text = vtextCreate(vtextGetClass());
    made.push_back(text);
    if (!characters.empty()) paste(text, 0, characters);
    return text;
  }
  // Inserts through a temporary registered selection at the position.
  static void paste(vtext *text, int32_t at, const std::string &characters) {
    vtextSelection *selection = vtextCreateSelection(text);
    vtextSetSelectionRange(text, selection, at, at);
    vtextReplaceSelection(text, selection, characters.data(), static_cast<int32_t>(characters.size()));
    vtextDestroySelection(text, selection);
  }
  std::vector<vtext *> made;
};

inline std::string contents(vtext *text) {
  std::string out(static_cast<size_t>(text->length), '\0');
  out.resize(static_cast<size_t>(vtextCopyRange(text, 0, text->length, out.data(), text->length)));
  return out;
}

inline std::vector<int32_t> chunkLengths(const vtext *text) {
  std::vector<int32_t> lengths;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) lengths.push_back(chunk->length);
  return lengths;
}

// n characters of lines of `width` characters (width - 1 letters, a line feed).
inline std::string lines(int32_t n, int32_t width = 80) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out += (i % width == width - 1) ? '\n' : static_cast<char>('a' + i % 26);
  return out;
}

// Every chunk's table equals a full rebuild, and the totals add up.
inline void expectTablesRebuilt(vtext *text) {
  int32_t line = 1, position = 0;
  for (vtextChunk *chunk = text->firstChunk; chunk; chunk = chunk->next) {
    EXPECT_EQ(_vtextChunkFirstLine(text, chunk), line);
    EXPECT_EQ(_vtextChunkStart(text, chunk), position);
    std::vector<vtextLineEntry> repaired(chunk->lines, chunk->lines + chunk->lineCount + 2);
    _vtextRebuildChunkLines(text, chunk);
    ASSERT_EQ(chunk->lineCount + 2, static_cast<int32_t>(repaired.size()));
    for (int32_t i = 0; i < chunk->lineCount + 1; ++i) {
      EXPECT_EQ(repaired[i].offset, chunk->lines[i].offset) << i;
      if (i < chunk->lineCount) {
        EXPECT_EQ(repaired[i].endX, chunk->lines[i].endX) << i;
        EXPECT_EQ(repaired[i].startX, chunk->lines[i].startX) << i;
        EXPECT_EQ(repaired[i].ascent, chunk->lines[i].ascent) << i;
        EXPECT_EQ(repaired[i].descent, chunk->lines[i].descent) << i;
      }
    }
    line += chunk->lineCount;
    position += chunk->length;
  }
  EXPECT_EQ(text->lineCount, line - 1);
  EXPECT_EQ(text->length, position);
}

// The style runs (or the ruler runs), oldest first, as "[start,end)".
inline std::vector<std::string> runRanges(vtext *text, bool rulers = false) {
  std::vector<std::string> out;
  vtextRun **runs = rulers ? vtextGetRulerTags(text) : vtextGetStyleTags(text);
  for (vtextRun **r = runs; *r; ++r)
    out.push_back("[" + std::to_string(vtextGetTagStart(&(*r)->tag)) + "," + std::to_string(vtextGetTagEnd(&(*r)->tag)) +
                  ")");
  vmemFree(runs);
  return out;
}

// A spy observer: each notification as a line of text.
struct Spy {
  vtextObserver *observer = nullptr;
  std::vector<std::string> log;
  std::vector<vtextSelection *> names;  // selections by the number the log shows

  std::string nameOf(vtextSelection *selection) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == selection) return "s" + std::to_string(i);
    return "tmp";
  }
  static Spy *&current() {
    static Spy *spy = nullptr;
    return spy;
  }
  static vclass *cls() {
    static vclass *spyClass = nullptr;
    return vclassBuildOnce(
        &spyClass, vtextObserverGetClass, 0, 0, "texttestSpy",
        vclassSlot(vtextObserverSLOT_INSERTED,
                   [](vobject *, int32_t p, int32_t n) { add("inserted " + std::to_string(p) + " " + std::to_string(n)); }),
        vclassSlot(vtextObserverSLOT_DELETED,
                   [](vobject *, int32_t p, int32_t n) { add("deleted " + std::to_string(p) + " " + std::to_string(n)); }),
        vclassSlot(vtextObserverSLOT_WILL_INSERT,
                   [](vobject *, int32_t p, int32_t n) { add("will insert " + std::to_string(p) + " " + std::to_string(n)); }),
        vclassSlot(vtextObserverSLOT_WILL_DELETE,
                   [](vobject *, int32_t p, int32_t n) { add("will delete " + std::to_string(p) + " " + std::to_string(n)); }),
        vclassSlot(vtextObserverSLOT_STYLE_CHANGED,
                   [](vobject *, vtextStyle *, int32_t a, int32_t b) {
                     add("style " + std::to_string(a) + " " + std::to_string(b));
                   }),
        vclassSlot(vtextObserverSLOT_RULER_CHANGED,
                   [](vobject *, vtextRuler *, int32_t first, int32_t last) {
                     add("ruler " + std::to_string(first) + " " + std::to_string(last));
                   }),
        vclassSlot(vtextObserverSLOT_SELECTION_MODE_CHANGED,
                   [](vobject *, vtextSelection *s, int phase) {
                     add("mode " + current()->nameOf(s) + " " + std::to_string(phase));
                   }),
        vclassSlot(vtextObserverSLOT_RECALCULATED, [](vobject *) { add("recalculated"); }),
        vclassSlot(vtextObserverSLOT_SELECTION_CHANGED,
                   [](vobject *, vtextSelection *s, int phase) {
                     add("selection " + current()->nameOf(s) + " " + std::to_string(phase) + " " +
                         std::to_string(s->start) + ".." + std::to_string(s->end));
                   }),
        vclassSlot(vtextObserverSLOT_TEXT_DESTROYED, [](vobject *) { add("destroyed"); }));
  }
  static void add(const std::string &line) {
    if (current()) current()->log.push_back(line);
  }
  explicit Spy(vtext *text) {
    observer = reinterpret_cast<vtextObserver *>(vinstanceCreate(cls()));
    observer->flags = vtextObserverOWNED;
    vtextAddObserver(text, observer);
    current() = this;
  }
  ~Spy() {
    if (current() == this) current() = nullptr;
  }
};

}  // namespace texttest
