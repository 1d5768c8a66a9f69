// Node texts: building a node's text from its stored form (characters,
// attribute runs, links, images), the view width that moves the wrapping
// margins, and finding the link under a position.
#include "helpdoc/vhelpdocnode.h"

#include <algorithm>
#include <vector>

#include "helpdoc/vhelpdoc_int.h"
#include "helpdoc/vhelpdoc_testing.h"
#include "runtime/vmem.h"
#include "runtime/vscribe.h"
#include "window/raster/vimage.h"

namespace {

// The most characters a node's text may have: what a text holds, unless a
// test lowers it.
int32_t nodeTextLimit = vtextMAX_LENGTH;

vtextStyle *asStyle(vinstance *instance) { return reinterpret_cast<vtextStyle *>(instance); }
vtextRuler *asRuler(vinstance *instance) { return reinterpret_cast<vtextRuler *>(instance); }

// One attribute run as stored.
struct Run {
  // Code, Extra, Offsets and Lengths values taken from one index of the four parallel arrays. They
  // are kept exactly as read, so offset and length may be negative or lie past the text until
  // clip() bounds them.
  int32_t code, extra, offset, length;
  // Added in 64 bits, because a stored offset near the int32_t maximum plus its length would
  // overflow.
  int64_t end() const { return int64_t(offset) + length; }
  bool isTabStop() const { return code >= helpdocATTR_TAB_STOP && code <= helpdocATTR_TAB_STOP_LAST; }
};

// One inline image as stored.
struct Picture {
  int32_t offset;
  const vname *name;
};

// The range a 16.16 value can hold in its upper half. It must be tested before vfixedFromInt,
// since a larger Extra would not fit after the shift.
bool fitsUnits(int32_t value) { return value >= helpdocMIN_UNITS && value <= helpdocMAX_UNITS; }

// Fills one text from one stored node text.
class Builder {
 public:
  Builder(helpdocDocument *document, vhelpdocText *text, vresource stored)
      : document_(document), help_(text), text_(&text->text), stored_(stored), tags_(helpdocGetTags()),
        module_(helpdocGetTextModule()) {}

  // The order matters. Attribute runs go before links, because a plain run would strip a link
  // style already applied. Links go before images, because stored offsets count only the
  // characters of Text and insertImages then moves the link records along.
  void build() {
    vscribe *characters = nullptr;
    if (vresourceTestGetScribe(stored_, helpdocName(vnameINDEX_Text), &characters)) {
      appendCharacters(characters);
      // Laid out once before recalculation is suspended, as applyRuler later turns positions into
      // lines while nothing is being recalculated.
      vtextRecalc(text_);
      text_->mode |= vtextMODE_SUSPENDED;
      // Stays the number of characters in Text even while images are added, so every clip and
      // offset test is made against the stored numbering.
      length_ = text_->length;
      applyAttributes();
      loadLinks();
      insertImages();
    } else {
      // Suspended here too, so the vtextResumeRecalc in helpdocGetNodeText has a suspension to end
      // in both cases.
      text_->mode |= vtextMODE_SUSPENDED;
    }
  }

 private:
  void appendCharacters(vscribe *characters) {
    // Holds the scribe while the limit check or the allocation can still raise. It is let go only
    // when handed to vscribeCopyOut.
    vscribeGuard held(characters);
    size_t length = vscribeLength(characters);
    // Refused before the copy, and before the length is narrowed to int32_t.
    if (length > size_t(nodeTextLimit))
      _vexGenerate(&vexModuleLimitClass, vexSetMessage, "the node's text is longer than a text can hold", vexEND);
    // Ten characters get a buffer of 15 bytes: the terminator goes where the copy ended, and
    // vtextAppendBlock is told both the length 10 and the size 15. Nothing here frees the buffer
    // afterwards.
    char *buffer = static_cast<char *>(vmemAlloc(length + 5));
    char *end = static_cast<char *>(vscribeCopyOut(held.release(), buffer));
    *end = '\0';
    vtextAppendBlock(text_, buffer, int32_t(length), int32_t(length + 5));
  }

  // [offset, offset + length) within the characters of Text, false when
  // nothing is left of it.
  bool clip(int32_t offset, int32_t length, int32_t *start, int32_t *end) const {
    *start = int32_t(std::clamp<int64_t>(offset, 0, length_));
    *end = int32_t(std::clamp<int64_t>(int64_t(offset) + length, 0, length_));
    // With 100 characters, offset 90 and length 20 give 90..100, offset -5 and length 10 give
    // 0..5, and offset 120 gives 100..100, which is false. A length of 0 or less is false as well;
    // applyRuler handles 0 on its own.
    return *end > *start;
  }

  // ---- attribute runs ----

  void applyAttributes() {
    // Runs take effect in stored order, so a plain run removes the styles of the runs before it
    // but not of those after it.
    vresource attributes;
    if (!vresourceTestGet(stored_, tags_->TextAttributes, &attributes)) return;
    vresource codes = vresourceGet(attributes, tags_->Attribute), extras = vresourceGet(attributes, tags_->Extra);
    vresource offsets = vresourceGet(attributes, tags_->Offsets), lengths = vresourceGet(attributes, tags_->Lengths);
    // The shortest array sets the number of runs, so arrays of unequal length are never read past
    // an end.
    uint32_t count = std::min({vresourceCount(codes), vresourceCount(extras), vresourceCount(offsets),
                               vresourceCount(lengths)});
    std::vector<Run> runs;
    runs.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      runs.push_back({vresourceGetElementInteger(codes, i), vresourceGetElementInteger(extras, i),
                      vresourceGetElementInteger(offsets, i), vresourceGetElementInteger(lengths, i)});
    for (size_t i = 0; i < runs.size();) {
      if (!runs[i].isTabStop()) {
        applyRun(runs[i++]);
        continue;
      }
      // Tab stops on exactly the same range go into one ruler.
      size_t last = i + 1;
      // Only neighbours are gathered. Codes 13 and 14 stored one after the other, both over 0..50,
      // give one ruler with two stops; a bold run between them would make two groups and two
      // rulers.
      while (last < runs.size() && runs[last].isTabStop() && runs[last].offset == runs[i].offset &&
             runs[last].end() == runs[i].end())
        ++last;
      applyTabStops(runs.data() + i, runs.data() + last);
      i = last;
    }
  }

  void applyStyle(const Run &run, vtextStyle *style) {
    int32_t start, end;
    if (clip(run.offset, run.length, &start, &end)) vtextApplyStyleToRange(text_, start, end, style);
  }

  // The ruler over the paragraphs the run touches; a run of length 0 takes
  // the paragraph at its offset.
  void applyRuler(const Run &run, vtextRuler *ruler) {
    int32_t start, end;
    // clip() refuses an empty range, so this case comes first. An offset equal to length_ is
    // allowed and means the paragraph at the end, which also covers an empty Text.
    if (run.length == 0 && run.offset >= 0 && run.offset <= length_) {
      start = end = run.offset;
    } else if (!clip(run.offset, run.length, &start, &end)) {
      return;
    }
    // The run's last character, not the start of the paragraph after it.
    vtextApplyRulerToLines(text_, vtextGetLineOfPosition(text_, start),
                           vtextGetLineOfPosition(text_, std::max(start, end - 1)), ruler);
  }

  // Accepts just the ranges applyRuler accepts, so the two must change together. Runs are tested
  // with it before a ruler or style is made, so the text is not given one for a run that lies
  // outside it.
  bool hasRange(const Run &run) const {
    int32_t start, end;
    return clip(run.offset, run.length, &start, &end) || (run.length == 0 && run.offset >= 0 && run.offset <= length_);
  }

  // A new ruler owned by the text, with a fixed or integer attribute.
  vtextRuler *ownedRuler(int name, vword value) {
    // The guard destroys the ruler if setting the attribute or adding it to the text raises; it is
    // released only once the text has taken it. A negative name makes a ruler with no attribute
    // set, which applyTabStops then fills.
    vinstanceGuard ruler(vinstanceCreate(vtextRulerGetClass()));
    if (name >= 0) vtextSetAttribute(reinterpret_cast<vobject *>(ruler.get()), vtextGetName(name), nullptr, value);
    asRuler(ruler.get())->flags |= vtextStyleOWNED;
    vtextAddRuler(text_, asRuler(ruler.get()));
    return asRuler(ruler.release());
  }

  // Each case checks Extra before it makes anything, so a bad value drops that run alone and the
  // build goes on.
  void applyRun(const Run &run) {
    switch (run.code) {
      case helpdocATTR_PLAIN: {
        int32_t start, end;
        // The null style stands for every style on the range.
        if (clip(run.offset, run.length, &start, &end)) vtextRemoveStyleFromRange(text_, start, end, nullptr);
        return;
      }
      case helpdocATTR_BOLD:
        return applyStyle(run, module_->bold);
      case helpdocATTR_ITALIC:
        return applyStyle(run, module_->italic);
      case helpdocATTR_FONT:
        if (run.extra < 0) return;
        // The fonts are loaded before fontCount is compared, and a negative number has returned
        // already, so the index stays within the table.
        helpdocLoadFonts(document_);
        if (run.extra < document_->fontCount) applyStyle(run, document_->fonts[run.extra]);
        return;
      case helpdocATTR_SIZE: {
        if (run.extra < 1 || run.extra > helpdocMAX_SIZE || !hasRange(run)) return;
        vinstanceGuard style(vinstanceCreate(vtextStyleGetClass()));
        vtextSetAttribute(reinterpret_cast<vobject *>(style.get()), vtextGetName(vtextNAME_SIZE), nullptr,
                          run.extra);
        asStyle(style.get())->flags |= vtextStyleOWNED;
        vtextAddStyle(text_, asStyle(style.get()));
        return applyStyle(run, asStyle(style.release()));
      }
      case helpdocATTR_FIRST_INDENT:
      case helpdocATTR_LEFT_INDENT:
      case helpdocATTR_TAB_WIDTH: {
        // Only the tab width must be above 0; the two indents may be negative.
        if (!fitsUnits(run.extra) || (run.code == helpdocATTR_TAB_WIDTH && run.extra <= 0) || !hasRange(run)) return;
        int name = run.code == helpdocATTR_FIRST_INDENT  ? vtextNAME_FIRST_LINE_INDENT
                   : run.code == helpdocATTR_LEFT_INDENT ? vtextNAME_LEFT_INDENT
                                                         : vtextNAME_TAB_WIDTH;
        // Indents and tab widths are passed as 16.16, so an Extra of 36 becomes 36 * 65536 =
        // 2359296.
        return applyRuler(run, ownedRuler(name, vfixedFromInt(run.extra)));
      }
      case helpdocATTR_WRAP:
        if (!fitsUnits(run.extra) || !hasRange(run)) return;
        // This ruler is entered in the text's wrapRulers with Extra as its offset and is not
        // marked as owned. Its right margin is set when helpdocSetTextWidth runs.
        return applyRuler(run, helpdocCreateWrapRuler(help_, vfixedFromInt(run.extra)));
      case helpdocATTR_LEFT:
      case helpdocATTR_RIGHT:
      case helpdocATTR_CENTER:
      case helpdocATTR_FULL:
        // Codes 8 to 11 become indexes 0 to 3, for example Center 10 - 8 = 2, so the codes must
        // stay in the same order as the justification array.
        return applyRuler(run, module_->justification[run.code - helpdocATTR_LEFT]);
      case helpdocATTR_SPACE_BEFORE:
      case helpdocATTR_SPACE_AFTER:
        if (!fitsUnits(run.extra) || !hasRange(run)) return;
        // Spacings are passed as whole numbers, without the 16.16 conversion the indents get.
        return applyRuler(run, ownedRuler(run.code == helpdocATTR_SPACE_BEFORE ? vtextNAME_SPACING_BEFORE
                                                                                : vtextNAME_SPACING_AFTER,
                                          run.extra));
      default:
        return;  // unknown codes, negative ones too
    }
  }

  // One ruler with every usable stop of the runs (all on one range).
  void applyTabStops(const Run *first, const Run *last) {
    // One test serves the whole group, since its runs share the same range.
    if (!hasRange(*first)) return;
    vtextRuler *ruler = nullptr;
    for (const Run *run = first; run != last; ++run) {
      if (!fitsUnits(run->extra)) continue;
      // Made at the first usable stop, so a group whose stops are all out of bounds leaves no
      // ruler behind.
      if (!ruler) ruler = ownedRuler(-1, 0);
      // Codes 13 to 16 give tab types 0 to 3; code 15 gives 2.
      int type = run->code - helpdocATTR_TAB_STOP;
      vtextRulerEditTabs(nullptr, ruler, vfixedFromInt(run->extra), vtextTAB_ADD, &type);
    }
    if (ruler) applyRuler(*first, ruler);
  }

  // ---- links ----

  void loadLinks() {
    vresource list;
    if (!vresourceTestGet(stored_, tags_->LinkList, &list)) return;
    uint32_t count = vresourceCount(list);
    // Room for every stored link, though linkCount grows only for those kept. If a later link
    // raises, destroying the text frees the strings of exactly the links counted so far.
    help_->links = static_cast<helpdocLink *>(vmemAllocZeroed(sizeof(helpdocLink) * size_t(count)));
    for (uint32_t i = 0; i < count; ++i) {
      vresource stored = vresourceGetElement(list, i);
      int32_t type = vresourceGetInteger(stored, tags_->LinkType);
      int32_t offset = vresourceGetInteger(stored, helpdocName(vnameINDEX_Offset));
      int32_t length = vresourceGetInteger(stored, helpdocName(vnameINDEX_Length));
      // The guards free both strings when the link is skipped or a later read raises; they are
      // released only into a kept record.
      vstrGuard context(vstrFromScribe(vresourceGetScribe(stored, tags_->Context), nullptr));
      vstrGuard target;
      // Other link types keep a null document string, and their Document entry is not looked at.
      if (type == helpdocLINK_DOCUMENT)
        target.reset(vstrFromScribe(vresourceGetScribe(stored, helpdocName(vnameINDEX_Document)), nullptr));
      int32_t start, end;
      if (!clip(offset, length, &start, &end)) continue;
      help_->links[help_->linkCount++] = {type, start, end - start, context.release(), target.release()};
    }
    helpdocLink *links = help_->links;
    // Both helpdocFindLink and the cursor walk in insertImages rely on ascending offsets.
    // Stability keeps links at the same offset in stored order.
    std::stable_sort(links, links + help_->linkCount,
                     [](const helpdocLink &a, const helpdocLink &b) { return a.offset < b.offset; });
    for (int32_t i = 0; i < help_->linkCount; ++i)
      vtextApplyStyleToRange(text_, links[i].offset, links[i].offset + links[i].length,
                             links[i].linkType == helpdocLINK_POPUP ? module_->popupLink : module_->link);
  }

  // ---- images ----

  void insertImages() {
    vresource stored;
    if (!vresourceTestGet(stored_, helpdocName(vnameINDEX_Image), &stored)) return;
    vresource offsets = vresourceGet(stored, tags_->Offsets), names = vresourceGet(stored, helpdocName(vnameINDEX_Name));
    // Entries without a partner in the other array are ignored.
    uint32_t count = std::min(vresourceCount(offsets), vresourceCount(names));
    std::vector<Picture> pictures;
    for (uint32_t i = 0; i < count; ++i) {
      int32_t offset = vresourceGetElementInteger(offsets, i);
      const vname *name = vresourceGetElementTag(names, i);
      // An offset equal to length_ is kept and puts the image after the last character.
      if (offset >= 0 && offset <= length_) pictures.push_back({offset, name});
    }
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const Picture &a, const Picture &b) { return a.offset < b.offset; });
    vtextSelection selection;
    vtextInitSelection(text_, &selection);
    helpdocLink *links = help_->links;
    int32_t cursor = 0, inserted = 0;
    for (const Picture &picture : pictures) {
      // Each image already inserted pushes the rest on by one position. Images stored at 3, 3 and
      // 7 go in at 3, 4 and 9, and the two at 3 keep their stored order.
      int32_t position = picture.offset + inserted;
      vinstanceGuard made(vinstanceCreate(module_->graphicClass));
      auto *graphic = reinterpret_cast<vhelpdocTextGraphic *>(made.get());
      graphic->document = document_;
      graphic->imageName = picture.name;
      // When the image is not found the graphic is still inserted, just without a size set from
      // it, so the counting of positions is the same either way.
      if (vimage *image = helpdocFindImage(document_, picture.name))
        vtextGraphicSetSize(&graphic->graphic, std::min<int32_t>(image->pixmap.width, vtextGraphicMAX_SIZE),
                            std::min<int32_t>(image->pixmap.height, vtextGraphicMAX_SIZE), 0);
      // Marked as owned before the insertion, while the guard is released only after it, so a
      // raise in between still destroys the graphic.
      graphic->graphic.flags |= vtextGraphicOWNED;
      vtextSetSelectionRange(text_, &selection, position, position);
      vtextInsertGraphic(text_, &selection, &graphic->graphic);
      made.release();
      // Links before this image move by the images inserted before them.
      for (; cursor < help_->linkCount && links[cursor].offset < picture.offset; ++cursor)
        links[cursor].offset += inserted;
      ++inserted;
    }
    // Links at or after the last image's offset move by all the images. With images at 3, 3 and 7,
    // a link at 5 moves to 7, one at 3 moves to 5, and one at 8 moves to 11.
    for (; cursor < help_->linkCount; ++cursor) links[cursor].offset += inserted;
  }

  helpdocDocument *document_;
  vhelpdocText *help_;
  vtext *text_;
  vresource stored_;
  const helpdocTagTable *tags_;
  const helpdocTextModule *module_;
  int32_t length_ = 0;
};

void destroyText(vhelpdocText *text) { vtextDestroy(&text->text); }

}  // namespace

vhelpdocText *helpdocGetNodeText(helpdocDocument *document, helpdocNode *node) {
  if (!document || !node) _vexGenerate(&vexArgNullClass, vexEND);
  // The position in the node table is also the index into NodeTexts, so the node must be an
  // element of the loaded table and not a copy of one.
  int32_t index = helpdocIndexOfNode(document, node);
  if (index < 0) _vexGenerate(&vexArgClass, vexSetMessage, "the node is not one of the document's nodes", vexEND);
  const helpdocTagTable *tags = helpdocGetTags();
  vresource texts = vresourceGet(vresourceGet(document->resource, tags->NodeBlock), tags->NodeTexts);
  vresource stored = vresourceGetElement(texts, uint32_t(index));
  // The guard destroys the half-built text, with the links and rulers it has so far, if anything
  // in the build raises.
  vguard<vhelpdocText, destroyText> text(reinterpret_cast<vhelpdocText *>(vtextCreate(helpdocGetTextClass())));
  Builder(document, text.get(), stored).build();
  // Set only after the build. While both fields are null the text class lets selections be
  // replaced and deleted; once they are set, those edits do nothing.
  text->document = document;
  text->node = node;
  vtextResumeRecalc(&text->text);
  return text.release();
}

void helpdocDestroyNodeText(vhelpdocText *text) {
  if (text) destroyText(text);
}

void helpdocSetTextWidth(vhelpdocText *text, int32_t width) {
  if (width < 0 || width > helpdocMAX_UNITS)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, "a text width is 0 to 32767", vexEND);
  text->width = width;
  // Width 0 is recorded, but the margins stay as they were and no layout is done.
  if (!width) return;
  const vname *rightIndent = vtextGetName(vtextNAME_RIGHT_INDENT);
  vdictIterator iterator;
  vdictInitIterator(&iterator, text->wrapRulers);
  // The default ruler is in this dictionary with offset 0, so paragraphs without a wrap run follow
  // the width as well.
  while (vdictNext(&iterator)) {
    auto *ruler = static_cast<vtextRuler *>(const_cast<void *>(vdictIteratorKey(&iterator)));
    // Width 400 with offset 20 gives a margin of 380; width 10 with offset 50 gives -40, raised to
    // 0. The sum is done in 64 bits because 32767 less an offset of -32768 does not fit in 16.16.
    int64_t margin = (int64_t(width) << 16) - vdictIteratorInteger(&iterator);
    margin = std::clamp<int64_t>(margin, 0, int64_t(helpdocMAX_UNITS) << 16);
    vtextSetAttribute(&ruler->object, rightIndent, nullptr, vword(margin));
  }
  // One layout, after every ruler has its new margin.
  vtextRecalc(&text->text);
}

void helpdocSetNodeTextLimitForTests(int32_t limit) {
  // Zero, a negative limit, or one at or above vtextMAX_LENGTH all restore the full length, so the
  // limit can only be lowered.
  nodeTextLimit = limit > 0 && limit < vtextMAX_LENGTH ? limit : vtextMAX_LENGTH;
}

helpdocLink *helpdocFindLink(vhelpdocText *text, int32_t position) {
  for (int32_t i = 0; i < text->linkCount; ++i) {
    helpdocLink *link = &text->links[i];
    // Links are in ascending order, so the first one starting at or after the position ends the
    // search.
    if (link->offset >= position) return nullptr;
    // A link at offset 10 with length 5 holds positions 11 to 15, not 10. Where links overlap, the
    // one that starts first is returned.
    if (int64_t(position) <= int64_t(link->offset) + link->length) return link;
  }
  return nullptr;
}
