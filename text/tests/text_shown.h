// What a text shows, written out as text so that two texts can be compared
// whatever their tables and runs look like inside: the style in force over
// each stretch of characters and the ruler in force from each position on
// (the default merged with the runs there, oldest first, as the line
// layout makes them), and the laid-out lines. A text stored and loaded
// again shows what it showed.
//
// Attributes are written by value: fonts by their description text, colours
// by their RGB values, objects by their class (a graphic with its box), a
// null value as "null"; data words are left out (they are never stored).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/vtext_int.h"
#include "window/color/vcolor.h"
#include "window/font/vfont.h"

namespace textshown {

inline std::string valueOf(const vtextAttributeEntry *entry, vword value) {
  if (entry->type == vtextATTR_INTEGER || entry->type == vtextATTR_FIXED) return std::to_string(value);
  if (!value) return "null";
  switch (entry->type) {
    case vtextATTR_FONT:
      return std::string("font ") + vfontGetSpec(reinterpret_cast<vfont *>(value));
    case vtextATTR_COLOR: {
      uint16_t red, green, blue;
      vcolorGetRGB(reinterpret_cast<const vcolor *>(value), &red, &green, &blue);
      return "rgb " + std::to_string(red) + " " + std::to_string(green) + " " + std::to_string(blue);
    }
    case vtextATTR_BOOLEAN:
    case vtextATTR_NAME:
      return reinterpret_cast<const char *>(value);
    case vtextATTR_OBJECT: {
      auto *object = reinterpret_cast<vobject *>(value);
      std::string out = vclassGetName(vobjectClassOf(object));
      if (vinstanceIsKindOf(&object->instance, vtextGraphicGetClass())) {
        const auto *graphic = reinterpret_cast<const vtextGraphic *>(object);
        out += " " + std::to_string(graphic->width) + "x" + std::to_string(graphic->height) + " " +
               std::to_string(graphic->descent);
      }
      return out;
    }
    default:
      return "?";
  }
}

// "name=value" for every attribute but data words, in name order.
inline std::string attributes(const vtextAttributeList &list) {
  std::vector<std::string> parts;
  for (int32_t i = 0; i < list.count; ++i)
    if (list.names[i]->type != vtextATTR_DATA)
      parts.push_back(std::string(list.names[i]->name) + "=" + valueOf(list.names[i], list.values[i]));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string &part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

inline std::string stops(const vtextRuler *ruler) {
  std::string out;
  for (int32_t i = 0; i < ruler->tabCount; ++i)
    out += " " + std::to_string(ruler->tabs[i].position) + "/" + std::to_string(ruler->tabs[i].type);
  return out;
}

// From each position where what is in force changes: "@position what".
// `rulers` picks the ruler runs over the default ruler, else the style
// runs over the default style.
inline std::vector<std::string> inForce(vtext *text, bool rulers) {
  vtextStyle *fallback = rulers ? reinterpret_cast<vtextStyle *>(text->defaultRuler ? text->defaultRuler
                                                                                    : vtextGetModuleDefaultRuler())
                                : (text->defaultStyle ? text->defaultStyle : vtextGetModuleDefaultStyle());
  auto describe = [&](const vtextRunIterator *runs) {
    vtextRuler *made = reinterpret_cast<vtextRuler *>(
        vobjectClone(&fallback->object));  // a style or a ruler, as the fallback is
    for (int32_t i = runs ? runs->count : 0; i-- > 0;) {
      const auto *from = static_cast<const vtextStyle *>(runs->runs[i]->data);
      if (!from) continue;
      if (rulers)
        _vtextRulerMerge(reinterpret_cast<const vtextRuler *>(from), made);
      else
        vtextAttributesMerge(&from->attributes, &made->attributes);
    }
    std::string out = attributes(made->attributes) + (rulers ? " |" + stops(made) : "");
    vinstanceDestroy(&made->object.instance);
    return out;
  };
  std::vector<std::string> out;
  auto add = [&](int32_t position, const std::string &what) {
    // A change to what was in force already is no change.
    if (!out.empty() && out.back().substr(out.back().find(' ') + 1) == what) return;
    out.push_back("@" + std::to_string(position) + " " + what);
  };
  const vtextStyleRuler *record = text->styleRuler;
  if (!record || !(rulers ? record->rulerRunCount : record->styleRunCount)) {
    add(0, describe(nullptr));
    return out;
  }
  vtextRunIterator iterator;
  vtextRunIteratorInit(&iterator, text, rulers ? vtextRulerKind() : vtextStyleKind(), 0);
  bool more = vtextRunIteratorNext(&iterator);
  add(0, describe(&iterator));
  while (more && (more = vtextRunIteratorNext(&iterator))) add(iterator.position, describe(&iterator));
  vtextRunIteratorFree(&iterator);
  return out;
}

// Each laid-out line: its start, length, height, descent and x extent.
inline std::vector<std::string> lines(vtext *text) {
  std::vector<std::string> out;
  for (int32_t line = 1; line <= text->lineCount; ++line) {
    vtextLineInfo info;
    vtextGetLineInfo(text, line, &info);
    out.push_back(std::to_string(info.start) + "+" + std::to_string(info.length) + " h" +
                  std::to_string(info.height) + " d" + std::to_string(info.descent) + " x" +
                  std::to_string(info.startX) + ".." + std::to_string(info.endX));
  }
  return out;
}

// Everything above, one entry each.
struct Shown {
  std::vector<std::string> styles, rulers, lines;
  bool operator==(const Shown &) const = default;
};

inline Shown shown(vtext *text) { return {inForce(text, false), inForce(text, true), lines(text)}; }

}  // namespace textshown
