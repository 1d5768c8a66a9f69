// The edit commands of a text view: the command tables, the edit command
// dictionary, the class command space and key map, the dispatcher, the
// query and typing.
#include "view/textview/vtextviewedit.h"

#include "view/textview/vtextview_int.h"
#include "view/textview/vtextviewedit_int.h"

const vtextviewEditSelector vtextviewEditSelectors[vtextviewEDIT_SELECTOR_COUNT] = {
    {"Next Word", 29},
    {"Previous Word", 30},
    {"Start of Line", 31},
    {"End of Line", 32},
    {"Top of View", 33},
    {"Bottom of View", 34},
    {"Select Range", 35},
    {"Select Block", 66},
    {"Select All", 39},
    {"Goto Line", 36},
    {"Apply Style", 37},
    {"Apply Ruler", 38},
    {"Transpose", 40},
    {"Display Selection", 41},
    {"Delete Line", 42},
    {"Delete to End of Line", 43},
    {"Delete Character", 44},
    {"New Line", 45},
    {"Scroll Up Line", 46},
    {"Scroll Down Line", 47},
    {"Rectangular Edit", 49},
    {"Drag Drop Edit", 64},
    {"Show Invisibles", 57},
    {"Show Key Code", 58},
    {"Show Hidden Text", 59},
    {"Overstrike Edit", 50},
    {"Auto Indent", 51},
    {"Shift", 52},
    {"Upper Case", 53},
    {"Lower Case", 54},
    {"Capitalize", 55},
    {"Toggle Case", 56},
    {"Sort Lines", 60},
    {"Return", 61},
    {"Tab", 62},
    {"Space", 63},
    {"Duplicate", 65},
    {"Extend Select", 67},
    {"Backspace", 48},
};

const vtextviewEditSynthetic vtextviewEditSynthetics[vtextviewEDIT_SYNTHETIC_COUNT] = {
    {"Shift Left", "Shift", "Direction", "Left", nullptr, 0},
    {"Shift Right", "Shift", "Direction", "Right", nullptr, 0},
    {"Shift Left 1", "Shift", "Direction", "Left", "Amount", 1},
    {"Shift Right 1", "Shift", "Direction", "Right", "Amount", 1},
    {"Align", "Shift", "Direction", "Align", nullptr, 0},
    {"Append Copy", "Copy", "Append", "Append", nullptr, 0},
    {"Append Cut", "Cut", "Append", "Append", nullptr, 0},
    {"Select Next Word", "Next Word", "Select", "Select", nullptr, 0},
    {"Select Previous Word", "Previous Word", "Select", "Select", nullptr, 0},
    {"Extend Select Next Word", "Next Word", "Select", "Extend", nullptr, 0},
    {"Extend Select Previous Word", "Previous Word", "Select", "Extend", nullptr, 0},
    {"Transpose Words", "Transpose", "Type", "Words", nullptr, 0},
    {"Transpose Lines", "Transpose", "Type", "Lines", nullptr, 0},
    {"Duplicate Block", "Duplicate", "Type", "Lines", nullptr, 0},
    {"Display Selection at Top", "Display Selection", "Direction", "Top", nullptr, 0},
    {"Display Selection at Bottom", "Display Selection", "Direction", "Bottom", nullptr, 0},
    {"Display Selection at Center", "Display Selection", "Direction", "Center", nullptr, 0},
    {"Extend Select Left", "Extend Select", "Direction", "Left", nullptr, 0},
    {"Extend Select Right", "Extend Select", "Direction", "Right", nullptr, 0},
    {"Extend Select Up", "Extend Select", "Direction", "Up", nullptr, 0},
    {"Extend Select Down", "Extend Select", "Direction", "Down", nullptr, 0},
    {"Extend Select Start of Line", "Start of Line", "Select", "Extend", nullptr, 0},
    {"Extend Select End of Line", "End of Line", "Select", "Extend", nullptr, 0},
};

namespace {
vdict *gCommands;
}  // namespace

vdict *vtextviewGetEditCommandDict(void) { return gCommands; }

void _vtextviewEditSetUp(vclass *) {}
void _vtextviewEditShutdown(void) {}

int vtextviewIssueSelector(vtextview *, int, vdict *) { return 0; }
int vtextviewQuerySelector(vtextview *, int, vdict *) { return 0; }
int vtextviewTypeChar(vtextview *, int) { return 0; }
