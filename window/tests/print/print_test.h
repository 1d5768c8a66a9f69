// What the print tests share: a fixture with the toolkit's number formats,
// the test font, the image driver and a font dictionary that maps the
// fonts the tests use to the reader's base fonts; PostScript job classes
// that keep what they write in memory; the outside reader (gs) run on a
// document; and a checker of the document structuring comments.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/tests/support/build_paths.h"
#include "resource/prefs/vpref.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vscribe.h"
#include "window/app/vwindow.h"
#include "window/draw/vdraw.h"
#include "window/driver/vdrawmsw.h"
#include "window/print/vprint.h"
#include "window/print/vprint_int.h"
#include "window/tests/support/test_font.h"
#include "window/tests/support/window_test.h"

namespace printtest {

using wintest::N;

inline void setPref(const char *name, const std::string &value) {
  vprefSetString(vprefGetRoot(), vscribeLiteral(name), vscribeString(value.c_str()));
}

// What the capturing jobs wrote.
inline std::string &captured() {
  static std::string text;
  return text;
}

// A PostScript job class (grey or colour) whose bytes go to captured():
// its open and close are the base ones, so no stream is involved.
inline vclass *captureClass(bool colour) {
  static vclass *grey = nullptr, *col = nullptr;
  auto write = [](vprint *, const void *bytes, long count, long size) {
    captured().append(static_cast<const char *>(bytes), static_cast<size_t>(count * size));
  };
  if (colour)
    return vclassBuildOnce(&col, vprintPSGetColorClass, 0, 0, "printtestCaptureColour",
                           vclassSlot(vprintSLOT_WRITE_RAW, write), vclassSlot(vprintSLOT_OPEN, _vprintBaseOpen),
                           vclassSlot(vprintSLOT_CLOSE, _vprintBaseClose));
  return vclassBuildOnce(&grey, vprintPSGetClass, 0, 0, "printtestCapture", vclassSlot(vprintSLOT_WRITE_RAW, write),
                         vclassSlot(vprintSLOT_OPEN, _vprintBaseOpen), vclassSlot(vprintSLOT_CLOSE, _vprintBaseClose));
}

inline std::string fileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// What the outside reader made of a document: its exit status and what it
// printed (nothing, for a document it read without complaint).
struct Reading {
  int status = -1;
  std::string output;
};

// Renders the document with gs at 72 dpi into `png` (a "%d" in it numbers
// the pages); encapsulated documents are cropped to their bounding box.
inline Reading readWithGs(const std::string &document, const std::string &png, bool eps) {
  writeFile("reader-input.ps", document);
  std::string command = std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 ") +
                        (eps ? "-dEPSCrop " : "") + "-sOutputFile=" + png + " reader-input.ps >reader-output.txt 2>&1";
  Reading r;
  int status = std::system(command.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = fileText("reader-output.txt");
  return r;
}

// The text the reader finds on the document's pages (its text device), in
// UTF-8, a line per line of text it makes out.
inline std::string readTextWithGs(const std::string &document) {
  writeFile("reader-input.ps", document);
  std::system("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=reader-text.txt reader-input.ps "
              ">reader-output.txt 2>&1");
  return fileText("reader-text.txt");
}

// What breaks a printer's limits in the document's code (empty when
// nothing): a string of more than 65,535 bytes, or an array of more than
// 500 entries, which a printer builds on its operand stack. Comment lines
// (starting "%") and the data between "%%BeginData:" and "%%EndData" are
// skipped.
inline std::string limitFaults(const std::string &doc) {
  size_t arrayEntries = 0;
  bool inArray = false, inData = false, inToken = false;
  for (size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    const bool lineStart = i == 0 || doc[i - 1] == '\n';
    if (lineStart && doc.compare(i, 13, "%%BeginData: ") == 0) inData = true;
    if (lineStart && doc.compare(i, 9, "%%EndData") == 0) inData = false;
    if (inData || (lineStart && c == '%')) {
      i = doc.find('\n', i);
      if (i == std::string::npos) break;
      inToken = false;
      continue;
    }
    if (c == '(') {
      size_t bytes = 0;
      int depth = 1;
      for (++i; i < doc.size() && depth > 0; ++i) {
        if (doc[i] == '\\') {
          ++i;
          if (doc[i] == '\n') continue;
          if (doc[i] >= '0' && doc[i] <= '7') i += 2;
        } else if (doc[i] == '(') {
          depth++;
        } else if (doc[i] == ')' && --depth == 0) {
          break;
        }
        bytes++;
      }
      if (bytes > 65535) return "a string of " + std::to_string(bytes) + " bytes";
      if (inArray) arrayEntries++;
      inToken = false;
      continue;
    }
    if (c == '[') {
      inArray = true, arrayEntries = 0, inToken = false;
    } else if (c == ']') {
      if (arrayEntries > 500) return "an array of " + std::to_string(arrayEntries) + " entries";
      inArray = false, inToken = false;
    } else if (c == ' ' || c == '\n') {
      inToken = false;
    } else if (!inToken) {
      inToken = true;
      if (inArray) arrayEntries++;
    }
  }
  return "";
}

// What is wrong with a document's structure (empty when nothing): the
// header first, "%%EndComments", the prolog bracket, "%%Page:" ordinals
// ascending from 1, "%%Trailer", "%%EOF" last, 7-bit bytes only, no line
// longer than 255 characters, as many lines of image data as each
// "%%BeginData:" announces, and the printer's limits (limitFaults).
inline std::string structureFaults(const std::string &doc) {
  for (unsigned char c : doc)
    if (c >= 0x80) return "a byte above 0x7F";
  if (doc.rfind("%!PS-Adobe-3.0", 0) != 0) return "no header first";
  std::vector<std::string> lines;
  std::istringstream in(doc);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (doc.empty() || doc.back() != '\n' || lines.back() != "%%EOF") return "no %%EOF last";
  size_t end = 0, begin = 0, endProlog = 0, trailer = 0;
  int ordinal = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &l = lines[i];
    if (l.size() > 255) return "line " + std::to_string(i + 1) + " of " + std::to_string(l.size()) + " characters";
    if (l.rfind("%%BeginData: ", 0) == 0) {
      size_t count = std::stoul(l.substr(13));
      if (i + count + 1 >= lines.size() || lines[i + count + 1] != "%%EndData")
        return "line " + std::to_string(i + 1) + " announces " + std::to_string(count) + " lines of data";
    }
    if (l == "%%EndComments" && !end) end = i + 1;
    if (l == "%%BeginProlog") begin = i + 1;
    if (l == "%%EndProlog") endProlog = i + 1;
    if (l == "%%Trailer") trailer = i + 1;
    if (l.rfind("%%Page:", 0) == 0) {
      std::istringstream words(l.substr(7));
      std::string label;
      int number = 0;
      words >> label >> number;
      if (number != ordinal + 1) return "page ordinal " + std::to_string(number) + " after " + std::to_string(ordinal);
      ordinal = number;
      if (trailer) return "a page after the trailer";
    }
  }
  if (!end) return "no %%EndComments";
  if (!begin || !endProlog || begin < end || endProlog < begin) return "no prolog bracket after the comments";
  if (!trailer) return "no %%Trailer";
  return limitFaults(doc);
}

// The reader reads the document without complaint and, for a structured
// one, its structure holds.
inline void expectReadable(const std::string &doc, bool eps = false, bool structured = true) {
  Reading r = readWithGs(doc, "reader-page%d.png", eps);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  if (structured) {
    EXPECT_EQ(structureFaults(doc), "");
  }
}

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 1);  // the number formats
    testfont::install();
    vfontFind(vscribeLiteral(""));
    vdrawMSWInstallHooks();
    vwindowGetClass();  // its start registers the driver
    captured().clear();
    if (mapFonts) {
      // The test fonts as the reader's base fonts.
      vresource fonts = scratch.dict("fonts");
      mapFont(fonts, "system", "medium", "Courier");
      vprefSetFromResource(vprefGetRoot(), vscribeLiteral("printfontdict"), fonts);
    }
  }
  void TearDown() override {
    for (vprint *job : jobs) {
      if (job->flags & vprintPAGE_OPEN) vexDiscarding([job] { vprintEndPage(job); });
      if (job->flags & vprintDOCUMENT_OPEN) vexDiscarding([job] { vprintEndDoc(job); });
      vexDiscarding([job] { vprintDestroy(job); });
    }
  }

  static void mapFont(vresource dict, const char *family, const char *face, const char *name) {
    vresource entry;
    if (!vresourceTestGet(dict, N(family), &entry)) entry = vresourceCreate(dict, N(family), vresDICTIONARY);
    vresourceSetString(entry, N(face), name, static_cast<uint32_t>(std::char_traits<char>::length(name)));
  }

  // A job the fixture ends and destroys.
  vprint *make(vclass *cls) {
    vprint *job = vprintCreate(cls);
    jobs.push_back(job);
    return job;
  }
  void forget(vprint *job) { std::erase(jobs, job); }

  // A whole captured document of one page drawn by `draw` (options 6 unless
  // given), and the text of the page between "save" and "restore".
  std::string page(const std::function<void()> &draw, bool colour = false) {
    vprint *job = make(captureClass(colour));
    captured().clear();
    vprintBeginDoc(job);
    vprintBeginPage(job);
    size_t start = captured().size();
    draw();
    size_t end = captured().size();
    vprintEndPage(job);
    vprintEndDoc(job);
    body = captured().substr(start, end - start);
    return captured();
  }

  bool mapFonts = true;
  wintest::Scratch scratch;
  std::vector<vprint *> jobs;
  std::string body;
};

}  // namespace printtest
