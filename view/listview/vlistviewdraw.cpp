// How a list view draws itself: the item, single cells and sets of cells,
// and the look-dependent parts (border, cell background, selected-cell
// extra, focus cell, grid lines, the reorder line). The look is read each
// time a part is drawn.
#include <algorithm>
#include <cstring>

#include "dialog/item/vdialogitemlist.h"
#include "view/listview/vlistview.h"
#include "view/listview/vlistview_int.h"
#include "window/color/vcolor.h"
#include "window/color/vcolorscheme.h"
#include "window/draw/vdraw.h"
#include "window/draw/vdrawutil.h"
#include "window/look/vlaf.h"
#include "window/look/vlafimage.h"

namespace {

// The eleven colours in order, and their scheme entries for an enabled
// item (a disabled one reads the entry after each).
enum Colour {
  kForeground,
  kBackground,
  kShadowTop,
  kShadowBottom,
  kColorFocus,
  kBackgroundDeboss,
  kBackgroundHilite,
  kForegroundHilite,
  kBackgroundHiliteAgain,
  kShadowTopDark,
  kShadowBottomDark,
  // This count sizes the entry table, the colour struct and the fallback table in coloursOf, which
  // are all indexed by the enum. A new role needs a value at the same position in both tables, or
  // the later roles shift onto the wrong colours.
  kColourCount
};
// BACKGROUND_HILITE stands at positions 6 and 8, so kBackgroundHilite and kBackgroundHiliteAgain
// look up the same scheme entry.
constexpr int32_t kEnabledEntries[kColourCount] = {
    vcolorSchemeFOREGROUND,        vcolorSchemeBACKGROUND,        vcolorSchemeSHADOW_TOP,
    vcolorSchemeSHADOW_BOTTOM,     vcolorSchemeCOLOR_FOCUS,       vcolorSchemeBACKGROUND_DEBOSS,
    vcolorSchemeBACKGROUND_HILITE, vcolorSchemeFOREGROUND_HILITE, vcolorSchemeBACKGROUND_HILITE,
    vcolorSchemeSHADOW_TOP_DARK,   vcolorSchemeSHADOW_BOTTOM_DARK};

// Plain pointers, neither retained nor released here. After coloursOf has filled the struct no
// role is null, so the drawing parts use them without a test.
struct Colours {
  vcolorShared *at[kColourCount];
  vcolorShared *operator[](int i) const { return at[i]; }
};

// The item's colours; a role the chain leaves open falls back to the
// foreground or the background.
Colours coloursOf(vlistview *v) {
  int32_t entries[kColourCount];
  const bool enabled = vdialogItemIsEnabled(&v->item) != 0;
  for (int i = 0; i < kColourCount; ++i) entries[i] = kEnabledEntries[i] + (enabled ? 0 : vcolorSchemeDISABLED);
  // Starts with null in all roles, so that a role the lookup does not write is recognised as open
  // below.
  Colours k{};
  vdialogItemDetermineColorList(&v->item, 0, nullptr, entries, kColourCount, k.at);
  // These two must be settled first, because the fallback table is built from nothing else.
  if (!k.at[kForeground]) k.at[kForeground] = vcolorGetBlack();
  if (!k.at[kBackground]) k.at[kBackground] = vcolorGetWhite();
  vcolorShared *fg = k.at[kForeground], *bg = k.at[kBackground];
  // Same order as the enum. Without scheme colours a selected cell comes out inverted: its
  // background falls back to the foreground and its text to the background. Top shadows fall back
  // to the background, bottom shadows to the foreground.
  const vcolorShared *fallback[kColourCount] = {fg, bg, bg, fg, fg, bg, fg, bg, fg, bg, fg};
  for (int i = 0; i < kColourCount; ++i)
    if (!k.at[i]) k.at[i] = const_cast<vcolorShared *>(fallback[i]);
  // A dark shadow that ended up as the plain background or foreground would add no depth, so it
  // takes the ordinary shadow instead. This has to follow the fallback loop: a scheme with
  // SHADOW_TOP but no SHADOW_TOP_DARK first gets the background there and is then given
  // SHADOW_TOP.
  if (k.at[kShadowTopDark] == bg) k.at[kShadowTopDark] = k.at[kShadowTop];
  if (k.at[kShadowBottomDark] == fg) k.at[kShadowBottomDark] = k.at[kShadowBottom];
  return k;
}

// Passes the entry on as given, without the shift for disabled items that coloursOf applies.
vcolorShared *schemeColour(vlistview *v, int entry, vcolorShared *fallback) {
  vcolorShared *c = vdialogItemDetermineColor(&v->item, entry);
  return c ? c : fallback;
}

int lookKind() { return vlafGetCurrent()->kind; }
bool threeD() { return (vlafGetCurrent()->flags & vlaf3D) != 0; }

// Null keeps the colour already in force. The flat grid lines and the reorder line rely on this
// when they pass nullptr to fill.
void setColour(vcolorShared *c) {
  if (c) vdrawCurrentOps->setColor(c);
}

void fill(const vrect &r, vcolorShared *c) {
  // An empty or negative rectangle is dropped before the colour is touched, so callers may pass
  // computed lengths of 0. Otherwise the fill colour stays current after the call.
  if (r.width <= 0 || r.height <= 0) return;
  setColour(c);
  vdrawCurrentPathOps->rectFill(&r, 1);
}

// Two shared colours may be different objects of equal value, so the pointer test is a shortcut
// and the value decides.
bool sameColour(const vcolorShared *a, const vcolorShared *b) { return a == b || vcolorEqual(&a->color, &b->color); }

// A one-pixel frame on the rectangle's own edge pixels.
void frameEdges(const vrect &r, vcolorShared *c) {
  if (r.width <= 0 || r.height <= 0) return;
  fill({r.x, r.y, r.width, 1}, c);
  // The far edges lie at origin plus size minus 1, inside the rectangle: x 10, y 20, width 5,
  // height 4 gives rows 20 and 23 and columns 10 and 14.
  fill({r.x, static_cast<int16_t>(r.y + r.height - 1), r.width, 1}, c);
  fill({r.x, r.y, 1, r.height}, c);
  fill({static_cast<int16_t>(r.x + r.width - 1), r.y, 1, r.height}, c);
}

// The sunken look depends on the caller's order: the bottom shadow goes in as topLeft and the top
// shadow as bottomRight. Swapped, the edge would look raised.
void sunkenBevel(const vrect &r, vcolorShared *topLeft, vcolorShared *bottomRight) {
  vdrawBevelRects(&r, 1, nullptr, topLeft, bottomRight);
}

bool isOpen(const vlistview *v) { return (v->item.flags & vdialogItemOPEN) != 0; }

// ---- the look's parts ----------------------------------------------------------------------------------

void drawBorder(vlistview *v, const vrect *rect) {
  const int kind = lookKind();
  if (kind == vlafNONE) return;
  Colours k = coloursOf(v);
  vdrawSaveBracket saved;
  vdrawCurrentOps->setLineWidth(1);
  const vrect &r = *rect;
  switch (kind) {
    case vlafWINDOWS:
      if (threeD()) {
        sunkenBevel(r, k[kShadowBottom], k[kShadowTop]);
      } else {
        frameEdges(r, schemeColour(v, vcolorSchemeCOLOR_BORDER, k[kForeground]));
      }
      break;
    case vlafMOTIF:
      // Replaces the width of 1 set above, so that the bevel is as thick as the border draw made
      // room for.
      vdrawCurrentOps->setLineWidth(_vlistviewBorderWidth(v));
      sunkenBevel(r, k[kShadowBottom], k[kShadowTop]);
      break;
    case vlafOPEN_LOOK:
      if (threeD()) {
        sunkenBevel(r, k[kShadowBottom], k[kShadowTop]);
      } else {
        frameEdges(r, k[kForeground]);
      }
      break;
    case vlafCUA: {
      // Twice: around the rectangle grown by the line width on the sides
      // where the bars are, and around the rectangle itself.
      const int w = vdialogItemDetermineLineWidth(&v->item);
      const bool left = (vlafGetCurrent()->flags & vlafLEFT_SCROLL_BAR) != 0;
      int gl = 0, gr = 0, gb = 0;
      // The conditional picks which variable is assigned, the left or the right growth. With w 1,
      // both bars and the vertical one on the right, a rectangle of 10, 10, 100 x 80 grows to 10,
      // 9, 101 x 81; y decreases because it runs upwards and the horizontal bar is below.
      if (v->verticalBar) (left ? gl : gr) = w;
      if (v->horizontalBar) gb = w;
      vrect grown;
      vrectSet(r.x - gl, r.y - gb, r.width + gl + gr, r.height + gb, &grown);
      sunkenBevel(grown, k[kShadowBottom], k[kShadowTop]);
      vrect inner;
      // The second bevel runs one pixel inside the rectangle, so it does not cover the first where
      // no bar widened that side.
      vrectInset(&r, 1, 1, &inner);
      sunkenBevel(inner, k[kShadowBottom], k[kShadowTop]);
      break;
    }
    case vlafWIN95: {
      sunkenBevel(r, k[kShadowBottom], k[kShadowTop]);
      vrect inner;
      vrectInset(&r, 1, 1, &inner);
      // The outer ring has the ordinary shadows and the inner ring the dark ones, which gives a
      // two-step edge.
      sunkenBevel(inner, k[kShadowBottomDark], k[kShadowTopDark]);
      break;
    }
    default: break;
  }
  saved.restore();
}

// Besides filling, this leaves the text colour current. The default draw-cell functions mostly set
// no colour of their own, so a replacement for this part must do the same or texts take whatever
// colour was last used.
void drawCellBackground(vlistview *v, int32_t, int32_t, int selected, const vrect *rect) {
  const int kind = lookKind();
  Colours k = coloursOf(v);
  // The None look draws the cells' backgrounds and nothing more: no
  // selection, no contents.
  if (kind == vlafNONE) {
    fill(*rect, k[kBackground]);
    return;
  }
  if (kind == vlafOPEN_LOOK) {
    // The text colour is the same for selected and unselected cells here; the selection shows by
    // the debossed background and the bevel that drawSelected adds after the contents.
    fill(*rect, selected ? k[kBackgroundDeboss] : k[kBackground]);
    setColour(k[kForeground]);
    return;
  }
  // Fill and text colour switch together, since highlighted text on the plain background could be
  // unreadable.
  fill(*rect, selected ? k[kBackgroundHilite] : k[kBackground]);
  setColour(selected ? k[kForegroundHilite] : k[kForeground]);
}

void drawSelected(vlistview *v, int32_t, int32_t, const vrect *rect) {
  if (lookKind() != vlafOPEN_LOOK) return;
  Colours k = coloursOf(v);
  vdrawSaveBracket saved;
  vdrawCurrentOps->setLineWidth(1);
  sunkenBevel(*rect, k[kShadowBottom], k[kShadowTop]);
  saved.restore();
}

// Lines lie on the cell's own bottom and right edge pixels, so neighbouring cells need no shared
// gap. Without the 3D flag they use the current colour, which after drawCellBackground is the
// cell's text colour, and so they change with the selection.
void drawGridLines(vlistview *v, int32_t, int32_t, const vrect *rect) {
  const vrect &r = *rect;
  const bool etched = threeD();
  vcolorShared *top = nullptr, *bottom = nullptr;
  if (etched) {
    Colours k = coloursOf(v);
    top = k[kShadowTop];
    bottom = k[kShadowBottom];
  }
  vdrawSaveBracket saved;
  if (v->attributes & vlistviewHORIZONTAL_LINES) {
    if (etched) {
      // The etched pair is a dark line above a light one: with r.y 40, the bottom shadow is on row
      // 41 and the top shadow on row 40.
      fill({r.x, static_cast<int16_t>(r.y + 1), r.width, 1}, bottom);
      fill({r.x, r.y, r.width, 1}, top);
    } else {
      fill({r.x, r.y, r.width, 1}, nullptr);
    }
  }
  if (v->attributes & vlistviewVERTICAL_LINES) {
    // Last pixel column inside the cell: x 10 and width 50 give 59, with the dark line on 58 and
    // the light one on 59.
    const int16_t right = static_cast<int16_t>(r.x + r.width - 1);
    if (etched) {
      fill({static_cast<int16_t>(right - 1), r.y, 1, r.height}, bottom);
      fill({right, r.y, 1, r.height}, top);
    } else {
      fill({right, r.y, 1, r.height}, nullptr);
    }
  }
  saved.restore();
}

void drawFocusCell(vlistview *v, int32_t row, int32_t column, const vrect *rect) {
  const int kind = lookKind();
  if (kind == vlafNONE || kind == vlafOPEN_LOOK) return;
  // Row and column are -1 when draw frames an empty list's content, so they are tested before the
  // list is asked. The state comes from the shown selection, so during a press the frame matches
  // the highlight on screen.
  const bool selected = v->list && v->selection && row >= 0 && column >= 0 &&
                        vlistIsCellSelected(v->list, _vlistviewShownSelection(v), row, column);
  vdrawSaveBracket saved;
  vdrawCurrentOps->setLineWidth(1);
  vrect frame;
  // One pixel in, so the frame stays inside the cell and goes away when that cell is redrawn.
  vrectInset(rect, 1, 1, &frame);
  if (kind == vlafCUA) {
    vdrawCurrentPathOps->rectClip(&v->content, 1);
    setColour(schemeColour(v, vcolorSchemeCOLOR_FOCUS, vcolorGetBlack()));
    // One pixel on, one off: a dotted frame.
    static const float kDash[2] = {1, 1};
    vdrawCurrentOps->setDash(2, kDash, 0);
    vdrawFrameRects(&frame, 1);
  } else {
    // On a highlighted cell the frame takes the background colour, as the foreground may be the
    // highlight's own colour and would not show.
    vcolorShared *c = selected ? schemeColour(v, vcolorSchemeBACKGROUND, vcolorGetWhite())
                               : schemeColour(v, vcolorSchemeFOREGROUND, vcolorGetBlack());
    if (kind == vlafMOTIF) {
      frameEdges(frame, c);
    } else {
      setColour(c);
      vlafDrawFocusRects(&frame);
    }
  }
  saved.restore();
}

// ---- default draw-cell functions (108) ------------------------------------------------------------------

const char *cellText(vlistview *v, int32_t row, int32_t column) {
  if (!v->list) return nullptr;
  return reinterpret_cast<const char *>(vlistGetCellValue(v->list, row, column));
}

void showText(vlistview *v, const char *text, const vrect *rect, bool inset) {
  vrect r = *rect;
  if (inset) {
    const int t = _vlistviewTextInset(v);
    // Moves the left edge and keeps the right one: with an inset of 3, x 10 and width 50 become 13
    // and 47. The width stops at 0 in a cell narrower than the inset.
    vrectSet(r.x + t, r.y, std::max(0, r.width - t), r.height, &r);
  }
  vdrawStringInRect(text, static_cast<int>(std::strlen(text)), &r, vdrawSTRING_CENTER_Y);
}

void drawTextInset(vlistview *v, int32_t row, int32_t column, int, const vrect *rect) {
  if (const char *text = cellText(v, row, column)) showText(v, text, rect, true);
}

void drawTextNoInset(vlistview *v, int32_t row, int32_t column, int, const vrect *rect) {
  if (const char *text = cellText(v, row, column)) showText(v, text, rect, false);
}

// Windows looks: a disabled item dims its texts.
void drawTextWindows(vlistview *v, int32_t row, int32_t column, int, const vrect *rect) {
  const char *text = cellText(v, row, column);
  if (!text) return;
  if (vdialogItemIsEnabled(&v->item)) {
    showText(v, text, rect, true);
    return;
  }
  Colours k = coloursOf(v);
  vcolorShared *black = vcolorGetBlack();
  vdrawSaveBracket saved;
  // The colours are those for a disabled item. A black foreground is dimmed; one equal to the
  // background would be invisible, so it is dimmed and drawn in black. Any other, such as a grey,
  // already looks disabled and the text keeps the current colour.
  if (sameColour(k[kForeground], black)) {
    vlafDimRect(rect);
  } else if (sameColour(k[kForeground], k[kBackground])) {
    vlafDimRect(rect);
    setColour(black);
  }
  showText(v, text, rect, true);
  saved.restore();
}

// The looks differ in text inset and in how disabled text appears. The None look and unknown kinds
// get null, which drawCellSlot accepts and draws nothing for.
vlistviewDrawCellFunc defaultDrawCell(vlistview *) {
  switch (lookKind()) {
    case vlafWINDOWS:
    case vlafWIN95: return drawTextWindows;
    case vlafMOTIF:
    case vlafOPEN_LOOK: return drawTextInset;
    case vlafCUA: return drawTextNoInset;
    default: return nullptr;
  }
}

void drawCellSlot(vlistview *v, int32_t row, int32_t column, int selected, const vrect *rect) {
  if (v->drawCell) v->drawCell(v, row, column, selected, rect);
}

// ---- cells ---------------------------------------------------------------------------------------------

// A cell's parts in order: background, contents, selected extra, lines.
void drawCellParts(vlistview *v, int32_t row, int32_t column, bool selected, const vrect &rect) {
  vlistviewDrawCellBackground(v, row, column, selected, &rect);
  const int inset = _vlistviewCellInset(v);
  vrect inner;
  vrectInset(&rect, inset, inset, &inner);
  {
    // Undoes whatever a draw-cell function sets, so the flat grid lines below still find the
    // colour left by the background part.
    vdrawSaveBracket saved;
    vlistviewDrawCell(v, row, column, selected, &inner);
    saved.restore();
  }
  if (selected) vlistviewDrawSelected(v, row, column, &rect);
  if (v->attributes & (vlistviewHORIZONTAL_LINES | vlistviewVERTICAL_LINES))
    vlistviewDrawGridLines(v, row, column, &rect);
}

bool rowShown(vlistview *v, int32_t row) {
  // A height of exactly twice the inset leaves nothing for contents, and the row counts as hidden:
  // with an inset of 2, a row of height 4 is skipped.
  return vlistsizeGetRowHeight(v->geometry, row) - 2 * _vlistviewCellInset(v) != 0;
}

void drawFocusFrameIfAt(vlistview *v, int32_t row, int32_t column) {
  if (row != v->focusRow || column != v->focusColumn || !_vlistviewShowsFocusCell(v)) return;
  vrect r;
  _vlistviewCellRect(v, row, column, &r);
  vlistviewDrawFocusCell(v, row, column, &r);
}

// One cell, as the selection says, with its focus frame.
void drawOneCell(vlistview *v, int32_t row, int32_t column, vlistSelection *selection) {
  if (!_vlistviewCellVisible(v, row, column) || !rowShown(v, row)) return;
  vrect r;
  _vlistviewCellRect(v, row, column, &r);
  if (r.width <= 0 || r.height <= 0 || !vdrawRectIsVisible(&r)) return;
  const bool selected = selection && vlistIsCellSelected(v->list, selection, row, column);
  drawCellParts(v, row, column, selected, r);
  drawFocusFrameIfAt(v, row, column);
}

// The drawing set-up for cells drawn outside the item's draw: the item's
// state, font, line width and foreground, clipped to the content with the
// pattern origin at the grid's corner.
void beginCellDrawing(vlistview *v) {
  vdialogItemBeginDraw(&v->item);
  if (vfont *font = vdialogItemDetermineFont(&v->item)) vdrawCurrentOps->setFont(font);
  vdrawCurrentOps->setLineWidth(vdialogItemDetermineLineWidth(&v->item));
  setColour(schemeColour(v, vcolorSchemeFOREGROUND, vcolorGetBlack()));
  vdrawCurrentPathOps->rectClip(&v->content, 1);
  vdrawSetPatternOrigin(v->gridOriginX, v->gridOriginY);
}

bool canDrawNow(vlistview *v) {
  if (!isOpen(v) || !v->list || !vdialogItemIsDisplayed(&v->item) || !vdialogItemGetWindow(&v->item)) return false;
  // The layout is brought up to date before anything reads the visible range or the content
  // rectangle. Callers therefore ask this first and open their save bracket afterwards.
  _vlistviewUpdateLayout(v);
  return true;
}

// Calls f(row, column) for every visible cell of the selection.
template <class F>
void eachVisibleCell(vlistview *v, vlistSelection *cells, F f) {
  if (!cells || !_vlistviewHasCells(v)) return;
  for (int32_t i = 0; i < cells->count; ++i) {
    const vrectFixed &r = cells->rects[i];
    // Selection rectangles count in cells, with y as the row. The last row is inclusive and
    // computed in 64 bits, as y plus height can exceed 32 bits. Rows 5 to 14 against a visible
    // range of 8 to 20 give 8 to 14; without overlap top exceeds bottom and the loops do nothing.
    const int64_t top = std::max<int64_t>(r.y, v->firstRow), bottom = std::min<int64_t>(int64_t{r.y} + r.height - 1, v->lastRow);
    const int64_t left = std::max<int64_t>(r.x, v->firstColumn),
                  right = std::min<int64_t>(int64_t{r.x} + r.width - 1, v->lastColumn);
    for (int64_t row = top; row <= bottom; ++row)
      for (int64_t column = left; column <= right; ++column)
        f(static_cast<int32_t>(row), static_cast<int32_t>(column));
  }
}

// The first selection says which cells to draw, the second how they look. They differ when a
// change is shown: the cells that changed are drawn as the new selection has them.
void drawCells(vlistview *v, vlistSelection *cells, vlistSelection *selection) {
  if (!cells || cells->count == 0 || !canDrawNow(v)) return;
  vdrawSaveBracket saved;
  beginCellDrawing(v);
  eachVisibleCell(v, cells, [&](int32_t row, int32_t column) { drawOneCell(v, row, column, selection); });
  saved.restore();
}

void invalCells(vlistview *v, vlistSelection *cells) {
  eachVisibleCell(v, cells, [&](int32_t row, int32_t column) { _vlistviewInvalCell(v, row, column); });
}

// ---- the reorder line (116) --------------------------------------------------------------------------------

void drawReorderLine(vlistview *v, int32_t from, int32_t to) {
  if (from == to || !canDrawNow(v) || !_vlistviewHasCells(v)) return;
  const bool rows = (v->attributes & vlistviewREORDER_ROWS) != 0;
  const int32_t count = rows ? _vlistviewRows(v) : _vlistviewColumns(v);
  if (to >= 0 && to < count) {
    vdrawSaveBracket saved;
    beginCellDrawing(v);
    // Clipped to the grid as well when its far edge is in sight.
    int64_t gw = 0, gh = 0;
    _vlistviewGridSize64(v, &gw, &gh);
    vrect clip = v->content;
    if (v->lastRow == _vlistviewRows(v) - 1 || v->lastColumn == _vlistviewColumns(v) - 1) {
      vrect last;
      _vlistviewCellRect(v, _vlistviewRows(v) - 1, _vlistviewColumns(v) - 1, &last);
      // The last cell's right and bottom edges bound the grid. With content x 10 and width 200 and
      // a last cell at x 110 of width 60, right is 170 and the clip 160 wide. Since y runs
      // upwards, the lower bound is the larger of the two y values.
      int64_t right = std::min<int64_t>(v->content.x + v->content.width, int64_t{last.x} + last.width);
      int64_t bottom = std::max<int64_t>(v->content.y, last.y);
      vrectSet(clip.x, static_cast<int>(bottom), static_cast<int>(std::max<int64_t>(0, right - clip.x)),
               static_cast<int>(std::max<int64_t>(0, int64_t{clip.y} + clip.height - bottom)), &clip);
    }
    vdrawCurrentPathOps->rectClip(&clip, 1);
    const bool single = _vlistviewRows(v) == 1 || _vlistviewColumns(v) == 1;
    // In a list of one row or one column the line can lie over the highlighted tracked cell, so it
    // takes the background colour to stay visible. The tracked position is checked against the
    // current size before the list is asked about it.
    const bool underSelected = single && v->selection && v->trackedRow >= 0 && v->trackedColumn >= 0 &&
                               v->trackedRow < _vlistviewRows(v) && v->trackedColumn < _vlistviewColumns(v) &&
                               vlistIsCellSelected(v->list, v->selection, v->trackedRow, v->trackedColumn);
    setColour(underSelected ? schemeColour(v, vcolorSchemeBACKGROUND, vcolorGetWhite())
                            : schemeColour(v, vcolorSchemeFOREGROUND, vcolorGetBlack()));
    vrect cell, band;
    // Just one axis of this cell matters. The other uses the first visible row or column, which
    // keeps the rectangle near the content, and the band then spans the content's full width or
    // height.
    _vlistviewCellRect(v, rows ? to : v->firstRow, rows ? v->firstColumn : to, &cell);
    if (rows)
      vrectSet(v->content.x, cell.y, v->content.width, cell.height, &band);
    else
      vrectSet(cell.x, v->content.y, cell.width, v->content.height, &band);
    // Two open brackets: the frame's halves with a gap of 4 pixels between.
    const int x0 = band.x, y0 = band.y, x1 = band.x + band.width - 1, y1 = band.y + band.height - 1;
    if (rows) {
      const int mid = band.y + band.height / 2;
      fill({band.x, static_cast<int16_t>(y1), band.width, 1}, nullptr);
      fill({band.x, static_cast<int16_t>(y0), band.width, 1}, nullptr);
      // For y0 100 and height 20, y1 is 119 and mid 110: the upper half covers 112 to 119, the
      // lower 100 to 107, and 108 to 111 stay open. In a very low band the lengths stop at 0 and
      // fill skips them.
      const int upper = std::max(0, y1 - (mid + 2) + 1), lower = std::max(0, (mid - 2) - y0);
      fill({static_cast<int16_t>(x0), static_cast<int16_t>(mid + 2), 1, static_cast<int16_t>(upper)}, nullptr);
      fill({static_cast<int16_t>(x1), static_cast<int16_t>(mid + 2), 1, static_cast<int16_t>(upper)}, nullptr);
      fill({static_cast<int16_t>(x0), static_cast<int16_t>(y0), 1, static_cast<int16_t>(lower)}, nullptr);
      fill({static_cast<int16_t>(x1), static_cast<int16_t>(y0), 1, static_cast<int16_t>(lower)}, nullptr);
    } else {
      const int mid = band.x + band.width / 2;
      fill({static_cast<int16_t>(x0), band.y, 1, band.height}, nullptr);
      fill({static_cast<int16_t>(x1), band.y, 1, band.height}, nullptr);
      // The same split sideways: x0 50 and width 31 give mid 65, a left part of 13 pixels from 50
      // and a right part of 14 from 67, with 63 to 66 open.
      const int leftLength = std::max(0, (mid - 2) - x0), rightLength = std::max(0, x1 - (mid + 2) + 1);
      fill({static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(leftLength), 1}, nullptr);
      fill({static_cast<int16_t>(x0), static_cast<int16_t>(y1), static_cast<int16_t>(leftLength), 1}, nullptr);
      fill({static_cast<int16_t>(mid + 2), static_cast<int16_t>(y0), static_cast<int16_t>(rightLength), 1}, nullptr);
      fill({static_cast<int16_t>(mid + 2), static_cast<int16_t>(y1), static_cast<int16_t>(rightLength), 1}, nullptr);
    }
    saved.restore();
  }
  // Outside the test of `to`, so the old line also goes when the new position is not in the list.
  if (from >= 0) {
    if (rows)
      _vlistviewInvalRow(v, from);
    else
      _vlistviewInvalColumn(v, from);
  }
}

// ---- the item (72) ------------------------------------------------------------------------------------------

void drawBars(vlistview *v) {
  for (vcontrol *bar : {v->horizontalBar, v->verticalBar}) {
    if (!bar || !vdialogItemIsShown(&bar->item) || !vdrawRectIsVisible(&bar->item.rect)) continue;
    // One bracket per bar, so the drawing state set up for a bar reaches neither the next bar nor
    // the cells.
    vdrawSaveBracket saved;
    vdialogItemBeginDraw(&bar->item);
    vdialogItemDraw(&bar->item);
    saved.restore();
  }
}

void draw(vdialogItem *item) {
  vlistview *v = reinterpret_cast<vlistview *>(item);
  if (!isOpen(v)) return;
  // Done on each draw and before the border, whose rectangle is derived from the content in most
  // looks.
  _vlistviewComputeContentRect(v);
  _vlistviewPlaceBars(v);
  Colours k = coloursOf(v);
  if (vfont *font = vdialogItemDetermineFont(item)) vdrawCurrentOps->setFont(font);
  const vrect &c = v->content;
  if (item->flags & vdialogItemBORDER) {
    vrect r;
    if (lookKind() == vlafWIN95) {
      r = item->rect;
    } else {
      // The border goes around the content, not the bars: with b 2, a content of 12, 12, 100 x 80
      // gives 10, 10, 104 x 84.
      const int b = _vlistviewBorderWidth(v);
      vrectSet(c.x - b, c.y - b, c.width + 2 * b, c.height + 2 * b, &r);
    }
    vlistviewDrawBorder(v, &r);
  } else {
    fill(c, k[kBackground]);
  }
  // Must precede the bars and the cell loop, which show the ranges and the scroll position it
  // refreshes.
  _vlistviewUpdateLayout(v);
  drawBars(v);
  // An empty list still shows that it has the focus: the frame goes around the whole content, with
  // -1 for row and column as there is no cell to name.
  if (!_vlistviewHasCells(v)) {
    fill(c, k[kBackground]);
    if ((v->attributes & vlistviewFOCUS_CELL) && vdialogItemIsFocusDisplayed(item))
      vlistviewDrawFocusCell(v, -1, -1, &c);
    return;
  }
  if (c.width <= 0 || c.height <= 0) return;
  vdrawSaveBracket saved;
  vdrawCurrentPathOps->rectClip(&c, 1);
  vdrawSetPatternOrigin(v->gridOriginX, v->gridOriginY);
  if (v->state & vlistviewSTATE_VISIBLE_RANGE) _vlistviewComputeVisibleRange(v);
  // Chosen once, so all cells of this pass show the same selection.
  vlistSelection *shown = _vlistviewShownSelection(v);
  for (int32_t row = v->firstRow; row <= v->lastRow; ++row) {
    if (!rowShown(v, row)) continue;
    for (int32_t column = v->firstColumn; column <= v->lastColumn; ++column) {
      vrect r;
      _vlistviewCellRect(v, row, column, &r);
      if (r.width <= 0 || r.height <= 0 || !vdrawRectIsVisible(&r)) continue;
      drawCellParts(v, row, column, shown && vlistIsCellSelected(v->list, shown, row, column), r);
    }
  }
  // What lies right of and below the grid's far corner, taken from the
  // grid's whole size (a cell rectangle far off the content is narrowed to
  // nothing, which would put the corner at the content's edge).
  int64_t gridWidth = 0, gridHeight = 0;
  _vlistviewGridSize64(v, &gridWidth, &gridHeight);
  // Content x 10, scroll 30 and grid width 100 put the grid's right edge at 80; if the content
  // ends at 130, a strip of 50 pixels is filled.
  const int64_t right = int64_t{c.x} - v->scrollX + gridWidth;
  // With y running upwards the grid hangs from the content's top edge: y 20, height 100, no scroll
  // and a grid height of 60 put its lower edge at 60, and the 40 pixels from 20 up are filled.
  const int64_t bottom = int64_t{c.y} + c.height + v->scrollY - gridHeight;
  if (right < c.x + c.width) {
    vrect r;
    vrectSet(static_cast<int>(std::max<int64_t>(right, c.x)), c.y,
             static_cast<int>(c.x + c.width - std::max<int64_t>(right, c.x)), c.height, &r);
    fill(r, k[kBackground]);
  }
  if (bottom > c.y) {
    vrect r;
    vrectSet(c.x, c.y, c.width, static_cast<int>(std::min<int64_t>(bottom, c.y + c.height) - c.y), &r);
    fill(r, k[kBackground]);
  }
  setColour(k[kForeground]);
  // Comes after all the cells and fills, so nothing drawn later in this pass paints over the
  // frame.
  if (_vlistviewCellVisible(v, v->focusRow, v->focusColumn) && rowShown(v, v->focusRow))
    drawFocusFrameIfAt(v, v->focusRow, v->focusColumn);
  saved.restore();
  // Runs after the restore because the reorder line sets up its own clip and state. The -1 keeps
  // it from invalidating a row or column, which would ask for another redraw from within this one.
  if (v->state & vlistviewSTATE_REORDERING) vlistviewDrawReorderLine(v, -1, v->reorderCurrent);
}

}  // namespace

// The functions above are local to this source, and the slots are the way to reach them from
// outside. draw itself calls the parts through the vlistviewDraw functions, not directly.
void _vlistviewFillDrawSlots(vclass *cls) {
  vclassSetSlot(cls, vdialogItemSLOT_DRAW, draw);
  vclassSetSlot(cls, vlistviewSLOT_DRAW_BORDER, drawBorder);
  vclassSetSlot(cls, vlistviewSLOT_GET_DEFAULT_DRAW_CELL, defaultDrawCell);
  vclassSetSlot(cls, vlistviewSLOT_DRAW_CELL_BACKGROUND, drawCellBackground);
  vclassSetSlot(cls, vlistviewSLOT_DRAW_GRID_LINES, drawGridLines);
  vclassSetSlot(cls, vlistviewSLOT_DRAW_CELL, drawCellSlot);
  vclassSetSlot(cls, vlistviewSLOT_DRAW_SELECTED, drawSelected);
  vclassSetSlot(cls, vlistviewSLOT_DRAW_FOCUS_CELL, drawFocusCell);
  vclassSetSlot(cls, vlistviewSLOT_DRAW_REORDER_LINE, drawReorderLine);
  vclassSetSlot(cls, vlistviewSLOT_INVAL_CELLS, invalCells);
  vclassSetSlot(cls, vlistviewSLOT_DRAW_CELLS, drawCells);
}

vlistSelection *_vlistviewShownSelection(vlistview *view) {
  // Both conditions are needed: a working selection may exist with no press being tracked, and the
  // settled selection is shown then.
  if (view->workingSelection && _vlistviewInputShowsWorking(view))
    return view->workingSelection;
  return view->selection;
}

// The frame needs the attribute, a displayed focus and a click count of 0, so it stays away while
// clicks are being counted.
bool _vlistviewShowsFocusCell(vlistview *view) {
  return (view->attributes & vlistviewFOCUS_CELL) && vdialogItemIsFocusDisplayed(&view->item) &&
         vlistviewGetClickCount(view) == 0;
}

void _vlistviewDrawCellNow(vlistview *view, int32_t row, int32_t column) {
  if (!canDrawNow(view)) return;
  vdrawSaveBracket saved;
  beginCellDrawing(view);
  drawOneCell(view, row, column, _vlistviewShownSelection(view));
  saved.restore();
}

// Draws just the cells whose state changed, which avoids repainting the whole selection during a
// drag. If a holds rows 2 to 5 and b rows 4 to 8, rows 2, 3, 6, 7 and 8 are drawn.
void _vlistviewDrawDifference(vlistview *view, vlistSelection *a, vlistSelection *b, vlistSelection *shown) {
  if (!view->list || !a || !b || !canDrawNow(view)) return;
  vlistSelection *difference = vlistXorSelections(view->list, a, b);
  // The difference is a temporary owned here. Draw-cell functions may throw, so it is destroyed on
  // that path too before the exception goes on.
  try {
    vlistviewDrawCells(view, difference, shown);
  } catch (...) {
    vlistDestroySelection(view->list, difference);
    throw;
  }
  vlistDestroySelection(view->list, difference);
}
