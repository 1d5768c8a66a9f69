// A canonical text of a resource tree, read through the public interface:
// what tests compare to tell one tree from another.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"

namespace restest {

// A canonical text of the typed tree below h: dictionaries with their
// entries sorted by tag, arrays with their element type and elements.
inline std::string treeText(vresource h, const vname *tag = nullptr) {
  vresourceType type = vresourceGetType(h, tag);
  // The scalar cases below read through h and tag, not r; r serves the two container cases, which
  // need a handle for counting and indexing.
  vresource r = tag ? vresourceGet(h, tag) : h;
  switch (type) {
    case vresDICTIONARY: {
      std::vector<std::string> entries;
      for (uint32_t i = 0, n = vresourceCount(r); i < n; i++) {
        const vname *entry = vresourceGetNthTag(r, i);
        // The recursion takes the dictionary and the entry's tag rather than a handle of the
        // entry, so the type is looked up by the same pair.
        entries.push_back(std::string(entry) + "=" + treeText(r, entry));
      }
      // Sorting works on the whole "tag=text" strings, so a dictionary holding integers B=2 and
      // A=1 gives "{A=i:1;B=i:2;}" whatever order the entries were stored in.
      std::sort(entries.begin(), entries.end());
      std::string text = "{";
      for (auto &e : entries) text += e + ";";
      return text + "}";
    }
    case vresARRAY: {
      vresourceType element = vresourceGetElementType(r);
      // The element type goes in as its number, so two empty arrays of different types still give
      // different texts.
      std::string text = "[" + std::to_string(element) + ":";
      for (uint32_t i = 0, n = vresourceCount(r); i < n; i++) {
        switch (element) {
          case vresDICTIONARY:
          case vresARRAY:
          case vresOPAQUE:
            // An element has no tag; the null default makes the call ask the element's own handle
            // for its type.
            text += treeText(vresourceGetElement(r, i));
            break;
          case vresSTRING:
            text += "'" + drain(vresourceGetElementScribe(r, i)) + "'";
            break;
          case vresTAG:
            text += vresourceGetElementTag(r, i);
            break;
          case vresINTEGER:
            text += std::to_string(vresourceGetElementInteger(r, i));
            break;
          case vresFIXED:
            text += "f" + std::to_string(vresourceGetElementFixed(r, i));
            break;
          case vresFLOAT:
            // std::to_string prints six decimals, so floats that differ by less than that can give
            // the same text.
            text += std::to_string(vresourceGetElementFloat(r, i));
            break;
          case vresCHARACTER:
            text += "c" + std::to_string(vresourceGetElementCharacter(r, i));
            break;
          case vresBOOLEAN:
            text += "b" + std::to_string(vresourceGetElementBoolean(r, i));
            break;
          default:
            // Untyped elements still leave a mark, which keeps the element count visible.
            text += "?";
            break;
        }
        text += ",";
      }
      return text + "]";
    }
    case vresTAG:
      return std::string("t:") + vresourceGetTag(h, tag);
    case vresINTEGER:
      return "i:" + std::to_string(vresourceGetInteger(h, tag));
    case vresFIXED:
      return "x:" + std::to_string(vresourceGetFixed(h, tag));
    case vresFLOAT:
      return "d:" + std::to_string(vresourceGetFloat(h, tag));
    case vresSTRING:
      return "s:" + drain(vresourceGetScribe(h, tag));
    case vresCHARACTER:
      return "c:" + std::to_string(vresourceGetCharacter(h, tag));
    case vresBOOLEAN:
      return "b:" + std::to_string(vresourceGetBoolean(h, tag));
    case vresOPAQUE: {
      uint32_t length = 0;
      void *bytes = vresourceGetOpaque(h, tag, &length);
      // Built with an explicit length, so zero bytes inside the value take part in the comparison.
      std::string text = "o:" + std::string(static_cast<char *>(bytes), length);
      // The buffer belongs to the caller, and its bytes are already in text here.
      vmemFree(bytes);
      return text;
    }
    default:
      // An entry without a value shows as "tag=u;", which tells it apart from an entry that is not
      // there.
      return "u";
  }
}

}  // namespace restest
