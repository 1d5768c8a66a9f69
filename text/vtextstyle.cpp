// Styles on text: the text's style table, applying and removing style runs
// over ranges and selections, hidden text, the style at a position, the
// font a style determines, and the attribute helpers.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/vdict.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "text/vtext_int.h"
#include "window/font/vfont.h"

namespace {

const vname *nameOf(int index) { return vtextGetName(index); }
const vname *on() { return vnameGetPredefined(vnameINDEX_On); }
const vname *off() { return vnameGetPredefined(vnameINDEX_Off); }

void checkRunRange(vtext *text, int32_t start, int32_t end) {
  if (start < 0 || start > end || end > text->length) _vexGenerate(&vexArgRangeClass, vexEND);
}

vtextStyle *styleOf(const vtextRun *run) { return static_cast<vtextStyle *>(run->data); }

// The style runs of the text pointing at the style, oldest first.
std::vector<vtextRun *> runsOfStyle(vtext *text, const vtextStyle *style) {
  std::vector<vtextRun *> found;
  if (!text->styleRuler || !text->styleRuler->styleRunCount) return found;
  vmemGuard<vtextRun *> all(vtextGetStyleTags(text));
  for (vtextRun **run = all.get(); *run; ++run)
    if (styleOf(*run) == style) found.push_back(*run);
  return found;
}

void freeRun(vtext *text, vtextRun *run) {
  vtextRemoveTag(text, &run->tag);
  _vtextFreeRun(text, run);
}

bool isHiddenStyle(const vtextStyle *style) {
  return style && vtextAttributesGet(&style->attributes, nameOf(vtextNAME_HIDDEN)) == reinterpret_cast<vword>(on());
}

// A probe style with "Hidden" "On", destroyed unless released.
struct Probe {
  vtextStyle *style;
  Probe() : style(reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()))) {
    vtextSetAttribute(&style->object, nameOf(vtextNAME_HIDDEN), on(), 0);
  }
  ~Probe() {
    if (style) vinstanceDestroy(&style->object.instance);
  }
  vtextStyle *release() { return std::exchange(style, nullptr); }
};

void rangeOrLines(vtext *text, vtextSelection *selection, vtextStyle *style, bool apply) {
  // Lays the selection's lines out again and announces the change.
  auto settle = [&] {
    vtextRelayoutSelection(text, selection);
    vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_STYLE_CHANGED)(text, style, selection->start, selection->end);
  };
  if (selection->mode == vtextSELECTION_RECTANGULAR) {
    _vtextSetLinePartStyle(style);
    // A callback that raises does so after the lines before it have
    // changed: they are settled all the same before the exception goes
    // on, and whatever settling raises then is discarded.
    vexWITH_HANDLING {
      vtextProcessLines(text, selection, apply ? _vtextApplyStyleToLinePart : _vtextRemoveStyleFromLinePart,
                        vtextPROCESS_OBSERVE, 0);
    } vexON_EXCEPTION {
      vexDiscarding(settle);
      vexRERAISE();
    } vexEND_HANDLING;
    // Lines without the style are passed over; a rectangle none of whose
    // lines has it lacks the style, as a range without it does (nothing
    // changed).
    if (!apply && style && !_vtextLinePartsStyled()) _vexGenerate(&vtextNoAppliedStyleClass, vexEND);
  } else if (apply) {
    vtextApplyStyle(text, style, selection->start, selection->end);
  } else {
    vtextRemoveStyle(text, style, selection->start, selection->end);
  }
  settle();
}

}  // namespace

// ---- the table ----------------------------------------------------------------------------------

void vtextAddStyle(vtext *text, vtextStyle *style) {
  if (!style) _vexGenerate(&vexArgClass, vexEND);
  vtextStyleRuler *record = _vtextStyleRulerOf(text);
  _vtextTableAdd(text, style, &record->styleCount, &record->styleCapacity, &record->styles);
}

void vtextDeleteStyle(vtext *text, vtextStyle *style) {
  vtextStyleRuler *record = text->styleRuler;
  if (!record) _vexGenerate(&vexArgClass, vexEND);
  _vtextTableCheck(text, style, record->styleCount, record->styles);
  // Runs must not outlive the style they point at.
  for (vtextRun *run : runsOfStyle(text, style)) {
    int32_t start = vtextGetTagStart(&run->tag), end = vtextGetTagEnd(&run->tag);
    freeRun(text, run);
    vtextRelayoutRange(text, start, end);
    vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_STYLE_CHANGED)(text, style, start, end);
  }
  if (text->defaultStyle == style) _vtextSetDefaultStyleField(text, nullptr);
  _vtextTableRemove(style, &record->styleCount, record->styles);
  if (style->flags & vtextStyleOWNED) vinstanceDestroy(&style->object.instance);
}

int vtextStyleEqual(const vtextStyle *a, const vtextStyle *b) {
  if (!a || !b) return !a && !b;
  return vtextAttributesEqual(&a->attributes, &b->attributes);
}

vtextStyle *vtextFindEqualStyle(vtext *text, const vtextStyle *style) {
  vtextStyleRuler *record = text->styleRuler;
  if (!record) return nullptr;
  for (int32_t i = 0; i < record->styleCount; ++i)
    if (vtextStyleEqual(record->styles[i], style)) return record->styles[i];
  return nullptr;
}

// ---- runs ---------------------------------------------------------------------------------------

void _vtextApplyStyleDefault(vtext *text, vtextStyle *style, int32_t start, int32_t end) {
  if (!style) _vexGenerate(&vexArgNullClass, vexEND);
  checkRunRange(text, start, end);
  _vtextStyleRulerOf(text);
  _vtextDropLayoutCache(text);
  // Hidden text never straddles a chunk boundary.
  if (isHiddenStyle(style)) _vtextJoinChunksUnder(text, start, end);
  vtextRun *run = _vtextAddRun(text, vtextStyleKind(), style, start, end);
  style->flags |= vtextStyleAPPLIED;
  _vtextModule()->lastStyleRun = run;
}

vtextRun *_vtextAddRun(vtext *text, const vname *kind, void *data, int32_t start, int32_t end) {
  vtextRun *run = _vtextNewRun(text, kind);
  run->data = data;
  vexWITH_HANDLING {
    vtextSetTagRange(&run->tag, start, end);
    vtextAddTag(text, &run->tag);
  } vexON_EXCEPTION {
    _vtextFreeRun(text, run);
    vexRERAISE();
  } vexEND_HANDLING;
  return run;
}

int32_t _vtextRemoveRuns(vtext *text, const vname *kind, void *data, int32_t start, int32_t end) {
  checkRunRange(text, start, end);
  const bool empty = start == end;
  std::vector<vtextRun *> runs;
  {
    vtextRun *room[10];
    vtextRun **array = room;
    int32_t count = vtextCollectTags(text, kind, start, end, &array, 10, 0);
    vmemGuard<vtextRun *> heap(array != room ? array : nullptr);
    for (int32_t i = 0; i < count; ++i) {
      vtextRun *run = array[i];
      // Null removes every run of the kind but those of graphic styles.
      if (data ? run->data != data
               : kind == vtextStyleKind() && run->data && (styleOf(run)->flags & vtextStyleGRAPHIC) != 0)
        continue;
      const int32_t s = vtextGetTagStart(&run->tag), e = vtextGetTagEnd(&run->tag);
      // A run overlaps a range, or lies empty inside it; an empty range
      // reaches only the empty runs at it.
      bool overlaps = empty ? s == start && e == start : (s < end && e > start) || (s == e && s >= start && s <= end);
      if (overlaps) runs.push_back(run);
    }
  }
  for (vtextRun *run : runs) {
    const int32_t s = vtextGetTagStart(&run->tag), e = vtextGetTagEnd(&run->tag);
    if (s < start && e > end) {
      vtextSetTagRange(&run->tag, s, start);
      _vtextAddRun(text, kind, run->data, end, e);
    } else if (s < start) {
      vtextSetTagRange(&run->tag, s, start);
    } else if (e > end) {
      vtextSetTagRange(&run->tag, end, e);
    } else if (run->tag.startWord & vtextTagKEEP_EMPTY) {
      vtextSetTagRange(&run->tag, start, start);
    } else {
      freeRun(text, run);
    }
  }
  return static_cast<int32_t>(runs.size());
}

void _vtextRemoveStyleDefault(vtext *text, vtextStyle *style, int32_t start, int32_t end) {
  checkRunRange(text, start, end);
  vtextStyleRuler *record = text->styleRuler;
  if ((!record || !record->styleRunCount || !_vtextRemoveRuns(text, vtextStyleKind(), style, start, end)) && style)
    _vexGenerate(&vtextNoAppliedStyleClass, vexEND);
}

void vtextApplyStyle(vtext *text, vtextStyle *style, int32_t start, int32_t end) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_APPLY_STYLE)(text, style, start, end);
}
void vtextRemoveStyle(vtext *text, vtextStyle *style, int32_t start, int32_t end) {
  vclassGetSlot(vtextClassOf(text), vtextSLOT_REMOVE_STYLE)(text, style, start, end);
}

void vtextApplyStyleToRange(vtext *text, int32_t start, int32_t end, vtextStyle *style) {
  vtextApplyStyle(text, style, start, end);
  vtextRelayoutRange(text, start, end);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_STYLE_CHANGED)(text, style, start, end);
}

void vtextRemoveStyleFromRange(vtext *text, int32_t start, int32_t end, vtextStyle *style) {
  vtextRemoveStyle(text, style, start, end);
  vtextRelayoutRange(text, start, end);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_STYLE_CHANGED)(text, style, start, end);
}

void vtextApplyStyleToSelection(vtext *text, vtextSelection *selection, vtextStyle *style) {
  rangeOrLines(text, selection, style, true);
}
void vtextRemoveStyleFromSelection(vtext *text, vtextSelection *selection, vtextStyle *style) {
  rangeOrLines(text, selection, style, false);
}

// ---- hidden text --------------------------------------------------------------------------------

void _vtextHideRangeDefault(vtext *text, vtextSelection *selection) {
  Probe probe;
  if (vtextStyle *equal = vtextFindEqualStyle(text, probe.style)) {
    vtextApplyStyleToSelection(text, selection, equal);
    return;
  }
  probe.style->flags |= vtextStyleOWNED;
  vtextAddStyle(text, probe.style);
  vtextStyle *style = probe.release();
  vtextApplyStyleToSelection(text, selection, style);
}

void _vtextUnhideRangeDefault(vtext *text, vtextSelection *selection) {
  Probe probe;
  if (vtextStyle *equal = vtextFindEqualStyle(text, probe.style)) vtextRemoveStyleFromSelection(text, selection, equal);
}

int _vtextIsHidden(vtext *text, int32_t position) {
  if (!text->styleRuler || !text->styleRuler->styleRunCount || position < 0 || position >= text->length) return 0;
  vtextRunIterator iterator;
  vtextRunIteratorInit(&iterator, text, vtextStyleKind(), position);
  vtextRunIteratorNext(&iterator);
  int hidden = 0;
  for (int32_t i = 0; i < iterator.count && !hidden; ++i) hidden = isHiddenStyle(styleOf(iterator.runs[i]));
  vtextRunIteratorFree(&iterator);
  return hidden;
}

void _vtextJoinChunksUnder(vtext *text, int32_t start, int32_t end) {
  if (end > start) vtextJoinChunks(text, start, end - 1);
}

int _vtextRunIsHidden(const vtextRun *run) { return isHiddenStyle(styleOf(run)); }

int _vtextHiddenPendingAt(vtext *text, int32_t position) {
  if (!text->styleRuler || !text->styleRuler->styleRunCount) return 0;
  vtextTagIterator iterator;
  vtextTagIteratorInit(&iterator, text, vtextStyleKind(), position);
  while (vtextTagIteratorNext(&iterator)) {
    vtextRun *run = vtextTagIteratorGet(&iterator);
    if (vtextGetTagStart(&run->tag) > position) break;
    if (vtextGetTagEnd(&run->tag) == position && !(run->tag.startWord & vtextTagFIXED) && isHiddenStyle(styleOf(run)))
      return 1;
  }
  return 0;
}

// ---- changes ------------------------------------------------------------------------------------

void _vtextStyleChanged(vtext *text, vtextStyle *style) {
  if (style->flags & vtextStyleQUIET) return;
  if (!(style->flags & vtextStyleAPPLIED) && text->defaultStyle != style) return;
  vtextRecalc(text);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_STYLE_CHANGED)(text, style, -1, -1);
}

void _vtextStyleSetAttributeDefault(vobject *object, const vname *name, const void *pointer, vword integer) {
  auto *style = reinterpret_cast<vtextStyle *>(object);
  vtextAttributeRegistry *registry = vclassGetSlot(vobjectClassOf(object), vtextWORD_REGISTRY);
  vtext *text = style->text;
  if (text && name == nameOf(vtextNAME_HIDDEN) && pointer == on() && !isHiddenStyle(style)) {
    // Hidden text never straddles a chunk boundary: join each run's chunks.
    if (vtextAttributeGetType(registry, name) == 0) _vexGenerate(&vtextAttributeNotRegisteredClass, vexEND);
    for (vtextRun *run : runsOfStyle(text, style))
      _vtextJoinChunksUnder(text, vtextGetTagStart(&run->tag), vtextGetTagEnd(&run->tag));
  }
  vtextAttributesSet(registry, &style->attributes, name, pointer, integer);
  _vtextAnnounceChange(object);
}

// ---- fonts and attribute helpers ----------------------------------------------------------------

vfont *_vtextStyleDetermineFontDefault(vtextStyle *style) {
  auto *base = reinterpret_cast<vfont *>(vtextAttributesGet(&style->attributes, nameOf(vtextNAME_FONT)));
  if (!base) base = vfontFind(vscribeLiteral(""));
  std::string modifier;
  // The names through the module's table: a layout determines a font for
  // every line, and interning a literal looks it up each time.
  if (vtextStyleGetBoolean(style, nameOf(vtextNAME_BOLD)) == 1) modifier = "bold";
  if (vtextStyleGetBoolean(style, nameOf(vtextNAME_ITALIC)) == 1) modifier += modifier.empty() ? "italic" : "-italic";
  int32_t size = vtextAttributesGetIntegerValue(&style->attributes, nameOf(vtextNAME_SIZE));
  // A negative size (a stored style may hold one) would write "size:-n",
  // which no font parses: the font keeps its own size then.
  if (size != static_cast<int32_t>(0x80000000) && size >= 0) {
    modifier += modifier.empty() ? "size:" : "-size:";
    modifier += std::to_string(size);
  }
  if (modifier.size() > 100) modifier.resize(100);
  if (modifier.empty()) return base;
  return vfontDerive(base, vscribeLiteral(modifier.c_str()));
}

vfont *vtextStyleDetermineFont(vtextStyle *style) {
  return vclassGetSlot(vobjectClassOf(&style->object), vtextStyleSLOT_DETERMINE_FONT)(style);
}

int vtextStyleGetBoolean(const vtextStyle *style, const vname *name) {
  vword value = vtextAttributesGet(&style->attributes, name);
  if (!value) return -1;
  return value == reinterpret_cast<vword>(on()) ? 1 : 0;
}

int32_t vtextAttributesGetInteger(const vobject *object, const vname *name) {
  const auto *style = reinterpret_cast<const vtextStyle *>(object);
  int32_t value = vtextAttributesGetIntegerValue(&style->attributes, name);
  return value == static_cast<int32_t>(0x80000000) ? -1 : value;
}

namespace {

// Removes the attribute when present and announces the change; an absent
// one is ignored.
void removeQuietly(vobject *object, const vname *name) {
  vtextAttributeList *list = &reinterpret_cast<vtextStyle *>(object)->attributes;
  if (_vtextAttributesFind(list, name) < 0) return;
  vtextAttributesRemove(list, name);
  _vtextAnnounceChange(object);
}

}  // namespace

void vtextAttributesSetInteger(vobject *object, const vname *name, int32_t value) {
  if (value == -1)
    removeQuietly(object, name);
  else
    vtextSetAttribute(object, name, nullptr, static_cast<vword>(value));
}

void vtextStyleSetInteger(vtextStyle *style, const vname *name, int32_t value) {
  vtextAttributesSetInteger(&style->object, name, value);
}

void vtextAttributesSetBoolean(vobject *object, const vname *name, int value) {
  if (value == -1)
    removeQuietly(object, name);
  else
    vtextSetAttribute(object, name, value == 1 ? on() : off(), 0);
}

vtextStyle *vtextCreateStyleAt(vtext *text, int32_t position) {
  if (!text->styleRuler || !text->styleRuler->styleRunCount) return nullptr;
  vtextRunIterator iterator;
  vtextRunIteratorInit(&iterator, text, vtextStyleKind(), position);
  vtextRunIteratorNext(&iterator);
  vtextStyle *made = nullptr;
  if (iterator.count) {
    made = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
    // Oldest first, so the newest run's values win.
    for (int32_t i = iterator.count; i-- > 0;)
      vtextAttributesMerge(&styleOf(iterator.runs[i])->attributes, &made->attributes);
  }
  vtextRunIteratorFree(&iterator);
  return made;
}

void vtextStyleCreateArray(vtextStyle **array, int32_t count) {
  for (int32_t i = 0; i < count; ++i) array[i] = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
}

int vtextAdjustRangeForEdit(int32_t *start, int32_t *end, int32_t position, int32_t delta) {
  if (delta >= 0) {
    if (*start > position) *start += delta;
    if (*end >= position) *end += delta;
    return 0;
  }
  const int32_t from = position + delta;  // the deletion is [from, position)
  if (*start > from && *end < position) {
    *start = *end = from;
    return 1;
  }
  if (*start >= position)
    *start += delta;
  else if (*start > from)
    *start = from;
  if (*end >= position)
    *end += delta;
  else if (*end > from)
    *end = from;
  return 0;
}

// ---- defaults -----------------------------------------------------------------------------------

namespace {

// The texts whose default each style or ruler is: a style (ruler) that is
// no table's entry knows no text, and one default may serve several texts
// (a copy shares a default it does not own). Made on first use and freed
// when it empties.
struct DefaultUsers {
  int32_t count;
  int32_t capacity;
  vtext **texts;
};
vdict *defaultUsers = nullptr;

DefaultUsers *usersRecord(const void *object) {
  return defaultUsers ? static_cast<DefaultUsers *>(const_cast<void *>(vdictGet(defaultUsers, object))) : nullptr;
}

// Forgets the object's record when no text is left in it, and the whole
// record of users when it empties.
void dropIfUnused(const void *object) {
  DefaultUsers *users = usersRecord(object);
  if (users && !users->count) {
    vdictRemove(defaultUsers, object);
    vmemFree(users->texts);
    vmemFree(users);
  }
  if (defaultUsers && !vdictCount(defaultUsers)) {
    vdictDestroy(defaultUsers);
    defaultUsers = nullptr;
  }
}

void addUser(const void *object, vtext *text) {
  vexWITH_HANDLING {
    if (!defaultUsers) defaultUsers = vdictCreate(vdictHashPointer);
    DefaultUsers *users = usersRecord(object);
    if (!users) {
      vmemGuard<DefaultUsers> made(static_cast<DefaultUsers *>(vmemAllocZeroed(sizeof(DefaultUsers))));
      vdictSet(defaultUsers, object, made.get());
      users = made.release();
      static_cast<vtextStyle *>(const_cast<void *>(object))->flags |= vtextStyleSERVES_DEFAULT;
    }
    if (users->count == users->capacity) {
      int32_t grown = users->capacity ? users->capacity * 2 : 2;
      users->texts = static_cast<vtext **>(vmemRealloc(users->texts, sizeof(vtext *) * static_cast<size_t>(grown)));
      users->capacity = grown;
    }
    users->texts[users->count++] = text;
  } vexON_EXCEPTION {
    dropIfUnused(object);
    vexRERAISE();
  } vexEND_HANDLING;
}

void removeUser(const void *object, vtext *text) {
  DefaultUsers *users = usersRecord(object);
  if (!users) return;
  for (int32_t i = 0; i < users->count; ++i)
    if (users->texts[i] == text) {
      users->texts[i] = users->texts[--users->count];
      break;
    }
  dropIfUnused(object);
}

template <class T>
void setDefaultField(vtext *text, T **field, T *value) {
  if (*field == value) return;
  // The new one first: when it cannot be noted, nothing changed.
  if (value) addUser(value, text);
  if (*field) removeUser(*field, text);
  *field = value;
}

// The texts the object is the default of, besides `except`.
std::vector<vtext *> usersOf(const void *object, const vtext *except) {
  std::vector<vtext *> out;
  const DefaultUsers *users = usersRecord(object);
  for (int32_t i = 0; users && i < users->count; ++i)
    if (users->texts[i] != except) out.push_back(users->texts[i]);
  return out;
}

}  // namespace

void _vtextSetDefaultStyleField(vtext *text, vtextStyle *style) { setDefaultField(text, &text->defaultStyle, style); }
void _vtextSetDefaultRulerField(vtext *text, vtextRuler *ruler) { setDefaultField(text, &text->defaultRuler, ruler); }

void _vtextAnnounceChange(vobject *object) {
  auto *style = reinterpret_cast<vtextStyle *>(object);
  // Free styles (the layout's scratch styles among them) leave at once.
  if (!style->text && !(style->flags & vtextStyleSERVES_DEFAULT)) return;
  // A ruler is not a style: the classes are siblings.
  const bool ruler = vinstanceIsKindOf(&object->instance, vtextRulerGetClass());
  auto announce = [&](vtext *text) {
    if (ruler)
      _vtextRulerChanged(text, reinterpret_cast<vtextRuler *>(object));
    else
      _vtextStyleChanged(text, style);
  };
  // The users are read before any is told: an observer may change them.
  std::vector<vtext *> users;
  if (style->flags & vtextStyleSERVES_DEFAULT) users = usersOf(object, style->text);
  if (style->text) announce(style->text);
  for (vtext *text : users)
    if ((ruler ? static_cast<void *>(text->defaultRuler) : text->defaultStyle) == object) announce(text);
}

namespace {

// Points the runs of the kind that use `from` at `to`.
void repoint(vtext *text, const vname *kind, void *from, void *to) {
  if (!from || !text->styleRuler) return;
  vmemGuard<vtextRun *> all(kind == vtextStyleKind() ? vtextGetStyleTags(text) : vtextGetRulerTags(text));
  // Runs that become hidden keep their text in one chunk.
  const bool hides = kind == vtextStyleKind() && isHiddenStyle(static_cast<vtextStyle *>(to));
  for (vtextRun **run = all.get(); *run; ++run) {
    if ((*run)->data != from) continue;
    if (hides) _vtextJoinChunksUnder(text, vtextGetTagStart(&(*run)->tag), vtextGetTagEnd(&(*run)->tag));
    (*run)->data = to;
  }
}

void announceWholeText(vtext *text) {
  _vtextDropLayoutCache(text);
  vtextRecalc(text);
  vclassGetSlot(vtextClassOf(text), vtextSLOT_NOTIFY_STYLE_CHANGED)(text, nullptr, -1, -1);
}

}  // namespace

void vtextSetDefaultStyle(vtext *text, vtextStyle *style) {
  vtextStyle *old = text->defaultStyle;
  if (old == style) return;
  // Without a default of its own the text's default is the module's, in
  // both directions: runs left on the module's default by an earlier
  // change take the new one too. A stored run can name only a table entry
  // or the text's default, so a run kept on the module's default beside a
  // default of the text's would load with the text's default.
  vtextStyle *module = vtextGetModuleDefaultStyle();
  repoint(text, vtextStyleKind(), old ? old : module, style ? style : module);
  _vtextSetDefaultStyleField(text, style);
  // One in the table stays there until it is deleted.
  if (old && (old->flags & vtextStyleOWNED) && !old->text) vinstanceDestroy(&old->object.instance);
  announceWholeText(text);
}

void vtextSetDefaultRuler(vtext *text, vtextRuler *ruler) {
  vtextRuler *old = text->defaultRuler;
  if (old == ruler) return;
  // As for the default style: the module's stands in for none both ways.
  vtextRuler *module = vtextGetModuleDefaultRuler();
  repoint(text, vtextRulerKind(), old ? old : module, ruler ? ruler : module);
  _vtextSetDefaultRulerField(text, ruler);
  if (old && (old->flags & vtextStyleOWNED) && !old->text) vinstanceDestroy(&old->object.instance);
  _vtextDropLayoutCache(text);
  _vtextRulerChanged(text, nullptr);
}

void vtextSetShowHiddenText(vtext *text, int on) {
  const uint8_t mode = on ? (text->mode | vtextMODE_SHOW_HIDDEN) : (text->mode & ~vtextMODE_SHOW_HIDDEN);
  if (mode == text->mode) return;
  text->mode = mode;
  announceWholeText(text);
}
