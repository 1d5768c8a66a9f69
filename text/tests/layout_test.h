// What the layout tests share: texts measured with the layout font
// (text/tests/layout_font.h), rulers and styles the texts own, and one line
// laid out through the text's slot 53 as the line tables lay it out.
#pragma once

#include <functional>
#include <vector>

#include "text/tests/layout_font.h"
#include "text/tests/text_test.h"

namespace texttest {

// One laid-out line: x of entries 0..n in pixels and as stored, which
// entries carry a style, the consumed count and the line's metrics.
struct Line {
  std::vector<double> x;
  std::vector<vfixed> fixed;
  std::vector<bool> styled;
  int32_t count = 0;
  int16_t ascent = 0, descent = 0;
};

class LayoutTest : public TextTest {
 protected:
  void installFont() override { layoutfont::install(); }

  static vtextModule *module() { return _vtextModule(); }

  // A ruler the text it is given to owns.
  static vtextRuler *newRuler() {
    auto *ruler = reinterpret_cast<vtextRuler *>(vinstanceCreate(vtextRulerGetClass()));
    ruler->flags |= vtextStyleOWNED;
    return ruler;
  }
  static void setFixed(vtextRuler *ruler, int name, double pixels) {
    vtextSetAttribute(&ruler->object, vtextGetName(name), nullptr,
                      static_cast<vword>(static_cast<uint32_t>(vfixedFromDouble(pixels))));
  }
  static void addStop(vtextRuler *ruler, double pixels) {
    int type = 0;
    vtextRulerEditTabs(nullptr, ruler, vfixedFromDouble(pixels), vtextTAB_ADD, &type);
  }
  // A ruler (owned as newRuler's) wrapping lines at the right indent.
  static vtextRuler *wrapRuler(double right, double firstIndent = 0) {
    vtextRuler *ruler = newRuler();
    setFixed(ruler, vtextNAME_RIGHT_INDENT, right);
    setFixed(ruler, vtextNAME_FIRST_LINE_INDENT, firstIndent);
    vtextAttributesSetBoolean(&ruler->object, vtextGetName(vtextNAME_WRAP), 1);
    return ruler;
  }
  // A style in the text's table, owned by it.
  static vtextStyle *newStyle(vtext *text) {
    auto *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
    style->flags |= vtextStyleOWNED;
    vtextAddStyle(text, style);
    return style;
  }

  // Lays out the line (a fresh layout unless `fresh` is false) from its
  // start to the end of its chunk.
  static Line layOut(vtext *text, int32_t line, bool fresh = true) {
    if (fresh) _vtextDropLayoutCache(text);
    int32_t start = vtextGetLineStart(text, line);
    vtextChunk *chunk = vtextFindChunk(text, start);
    int32_t offset = start - chunk->start;
    int32_t count = chunk->length - offset;
    vtextLayoutEntry *entries = vclassGetSlot(vtextClassOf(text), vtextSLOT_LAYOUT_LINE)(
        text, nullptr, chunk->characters + offset, &count, start, offset != 0);
    Line out;
    out.count = count;
    for (int32_t i = 0; i <= count; ++i) {
      out.x.push_back(vfixedToDouble(entries[i].x));
      out.fixed.push_back(entries[i].x);
      out.styled.push_back(entries[i].style != nullptr);
    }
    vtextGetLastLineMetrics(&out.ascent, &out.descent, nullptr);
    return out;
  }
  static double endX() {
    vfixed x = 0;
    vtextGetLastLineMetrics(nullptr, nullptr, &x);
    return vfixedToDouble(x);
  }
  static std::vector<int32_t> lineStarts(vtext *text) {
    std::vector<int32_t> starts;
    for (int32_t line = 1; line <= text->lineCount; ++line) starts.push_back(vtextGetLineStart(text, line));
    return starts;
  }
};

}  // namespace texttest
