// The chooser dialog made from its dictionary: its state when made, the
// command states of selectors 9-24 over the models and panels, the
// commands' effects, the models' refresh (Gray's luminance and disabled
// rows), the rows' sliders and edits, the apply and revert hooks, opening,
// and the store with its label swap undone on every exit.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "resource/objects/vcommand.h"
#include "resource/objects/vcommandspace.h"
#include "window/color/vcolorpalette.h"
#include "view/tests/color/chooser_fixture.h"

namespace {

using namespace choosertest;

class Chooser : public ChooserTest {};

// Keeps what the apply function was called with. The log is static and outlasts a test, so the
// tests that use it clear it first.
struct Applied {
  static std::vector<std::array<uint16_t, 3>> &log() {
    static std::vector<std::array<uint16_t, 3>> calls;
    return calls;
  }
  // Copies the components at the moment of the call, so later edits of the chooser's colour do not
  // change what was logged.
  static void record(vcolorchsr *, vcolorShared *colour) {
    log().push_back({colour->color.component[0], colour->color.component[1], colour->color.component[2]});
  }
};

TEST_F(Chooser, IsMadeBlackInHLSWithTheWheelPanelAndApplyShown) {
  vcolorchsr *c = chooser();
  EXPECT_EQ(c->model, vcolorchsrHLS);
  // The chooser shows HLS, yet its three colours are RGB: the model decides what the rows show,
  // and a colour is converted when a row is edited, not when it is looked at.
  for (const vcolor *colour : {&c->initial, &c->applied, &c->current}) {
    EXPECT_EQ(components(*colour), (std::array<uint16_t, 3>{0, 0, 0}));
    EXPECT_EQ(colour->spec->model, &vcolorModelRGB);
    EXPECT_EQ(colour->spec->maxDotDither, 64);
    EXPECT_EQ(colour->spec->delta[0], 511);
  }
  EXPECT_EQ(c->wheelColors[71].spec->model, &vcolorModelHLS);
  EXPECT_EQ(c->currentPanel, c->panels[vcolorchsrPANEL_WHEEL]);
  // Of the panels just the current one is shown; the others are hidden or disabled, as is the
  // container the dialog was loaded with.
  EXPECT_TRUE(shown(item(c->panels[vcolorchsrPANEL_WHEEL])));
  EXPECT_FALSE(shown(item(c->panels[vcolorchsrPANEL_NAME])));
  EXPECT_FALSE(enabled(item(c->panels[vcolorchsrPANEL_TOLERANCE])));
  EXPECT_FALSE(shown(item(c->container)));
  EXPECT_EQ(c->plane, vcolorchsrPLANE_BG);
  EXPECT_EQ(c->sortOrder, vcolorchsrSORT_NAME);
  EXPECT_EQ(c->reformImages, 1);
  EXPECT_EQ(c->chooserFlags, vcolorchsrTOLERANCE_ALLOWED);
  EXPECT_NE(vconfirmFindButton(&c->confirm, N("Apply")), nullptr);
  // Every tagged item was found, and the replaced ones name the chooser.
  for (vdialogItem *i : {c->swatch, item(c->container), item(c->slider[2]), item(c->edit[2]), c->nameLabel[0], c->strip,
                         item(vcontrolOptionMenuControl(c->modelMenu))})
    EXPECT_EQ(vdialogItemGetData(i), c);
  EXPECT_EQ(title(c->label[1]), "Label 2");
  // The row labels are the HLS model's, the edits show black.
  EXPECT_EQ(title(c->nameLabel[0]), "Lightness:");
  EXPECT_EQ(title(c->nameLabel[1]), "Hue:");
  EXPECT_EQ(title(c->nameLabel[2]), "Saturation:");
  for (vtextitem *edit : c->edit) EXPECT_EQ(text(edit), "0.00");
}

// An answer is three words: enabled state, on/off state and label, with "-" where there is none.
// The table is indexed by model minus 1, then by the panel's position in `panels` below.
TEST_F(Chooser, CommandStatesFollowTheModelAndThePanel) {
  // Per selector, the answer in each model (HLS, RGB, CMY, Gray) with the
  // wheel, tolerance and name panel current.
  using Answers = std::array<std::array<const char *, 3>, 4>;
  auto everywhere = [](const char *a) { return Answers{{{a, a, a}, {a, a, a}, {a, a, a}, {a, a, a}}}; };
  // Repeats one set of three panel answers in the four models; byModel does the reverse and widens
  // one answer per model over the three panels.
  auto byPanel = [](const char *w, const char *t, const char *n) {
    return Answers{{{w, t, n}, {w, t, n}, {w, t, n}, {w, t, n}}};
  };
  auto byModel = [](const char *h, const char *r, const char *c, const char *g) {
    return Answers{{{h, h, h}, {r, r, r}, {c, c, c}, {g, g, g}}};
  };
  // The plane commands 19 to 21 are enabled in RGB and CMY, where 21 is on because blue-green is
  // the starting plane; in HLS and Gray they answer off although the plane is kept. The sort
  // commands 22 and 23 keep their on/off state under the other panels and are merely disabled
  // there.
  struct Row {
    int selector;
    Answers answers;
  } const rows[] = {
      {9, byPanel("- On -", "- Off -", "- Off -")},
      {10, byPanel("- Off -", "- On -", "- Off -")},
      {11, byPanel("- Off -", "- Off -", "- On -")},
      {12, everywhere("- On -")},
      {13, everywhere("- - -")},
      {14, everywhere("- - -")},
      {15, everywhere("- - -")},
      {16, everywhere("- - -")},
      {17, everywhere("- - -")},
      {18, everywhere("- - -")},
      {19, byModel("Disabled Off Red-Green", "Enabled Off Red-Green", "Enabled Off Cyan-Magenta",
                   "Disabled Off Red-Green")},
      {20, byModel("Disabled Off Red-Blue", "Enabled Off Red-Blue", "Enabled Off Cyan-Yellow",
                   "Disabled Off Red-Blue")},
      {21, byModel("Disabled Off Blue-Green", "Enabled On Blue-Green", "Enabled On Yellow-Magenta",
                   "Disabled Off Blue-Green")},
      {22, byPanel("Disabled On -", "Disabled On -", "Enabled On -")},
      {23, byPanel("Disabled Off -", "Disabled Off -", "Enabled Off -")},
      {24, everywhere("- - -")},
  };
  vcolorchsr *c = chooser();
  // Fixes the panel order of the answers, whatever values the panel constants have.
  const int panels[3] = {vcolorchsrPANEL_WHEEL, vcolorchsrPANEL_TOLERANCE, vcolorchsrPANEL_NAME};
  // The models run from 1 to 4, so `model - 1` picks the row of answers. With 3 panels and 16
  // selectors this makes 192 queries, and the trace tells which one failed.
  for (int model = vcolorchsrHLS; model <= vcolorchsrGRAY; ++model) {
    vcolorchsrSetModel(c, model);
    for (int p = 0; p < 3; ++p) {
      vcolorchsrShowPanel(c, c->panels[panels[p]]);
      for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "model " << model << " panel " << p << " selector " << row.selector);
        EXPECT_EQ(query(c, row.selector), row.answers[static_cast<size_t>(model - 1)][static_cast<size_t>(p)]);
      }
    }
  }
}

TEST_F(Chooser, TheClassNamesItsSixteenCommandsWithoutKeys) {
  vclass *cls = vcolorchsrGetClass();
  EXPECT_STREQ(vclassGetName(cls), "vcolorchsr");
  EXPECT_TRUE(vclassIsSubclass(cls, vconfirmGetClass()));
  vcommandSpace *space = vobjectGetClassCommandSpace(cls);
  // The class needs a command space of its own. Were it the confirm's, the chooser's commands
  // would be found on plain confirms too.
  ASSERT_NE(space, vobjectGetClassCommandSpace(vconfirmGetClass()));
  const char *const commands[] = {"WheelPanel",   "TolerancePanel", "NamePanel", "ReformImages", "LargeDither",
                                  "SmallDither",  "Solid",          "PreciseLarge", "PreciseSmall", "PreciseSolid",
                                  "RGPlane",      "RBPlane",        "BGPlane",   "SortName",     "SortHue",
                                  "AddColor"};
  // The order of the names is part of the check: name i must have selector 9 + i, from
  // "WheelPanel" at 9 to "AddColor" at 24.
  for (int i = 0; i < 16; ++i) {
    auto *command = static_cast<const vcommandSelector *>(vcommandSpaceLookup(space, N("Command"), N(commands[i])));
    ASSERT_NE(command, nullptr) << commands[i];
    EXPECT_EQ(command->selector, 9 + i) << commands[i];
    EXPECT_EQ(vcommandSpaceLookup(space, N("Key"), N(commands[i])), nullptr) << commands[i];
  }
  // The dialog's own commands are still there; the key dictionary holds
  // what the confirm's holds.
  EXPECT_NE(vcommandSpaceLookup(space, N("Command"), N("Close")), nullptr);
  EXPECT_EQ(vdictCount(vobjectGetClassKeyMap(cls)), vdictCount(vobjectGetClassKeyMap(vconfirmGetClass())));

  // Issued by name through the chooser's object.
  vcolorchsr *c = chooser();
  EXPECT_TRUE(vobjectIssueCommand(&c->confirm.dialog.window.object, N("NamePanel"), nullptr));
  EXPECT_EQ(c->currentPanel, c->panels[vcolorchsrPANEL_NAME]);
}

TEST_F(Chooser, CommandsShowPanelsSetPlanesSortOrdersAndTolerances) {
  vcolorchsr *c = chooser();
  // Starts with the name panel because the wheel panel is already current, and a command for it
  // would show no change.
  issue(c, 11);
  EXPECT_EQ(c->currentPanel, c->panels[vcolorchsrPANEL_NAME]);
  issue(c, 10);
  EXPECT_EQ(c->currentPanel, c->panels[vcolorchsrPANEL_TOLERANCE]);
  issue(c, 9);
  EXPECT_EQ(c->currentPanel, c->panels[vcolorchsrPANEL_WHEEL]);
  // Without the tolerance flag the tolerance panel stays away.
  c->chooserFlags = 0;
  // The wheel panel is current here, so a refused command shows as no change of panel.
  issue(c, 10);
  EXPECT_EQ(c->currentPanel, c->panels[vcolorchsrPANEL_WHEEL]);

  // Selector 12 is a toggle: the flag starts at 1, goes to 0 and comes back to 1 with the second
  // call.
  issue(c, 12);
  EXPECT_EQ(c->reformImages, 0);
  EXPECT_EQ(query(c, 12), "- Off -");
  issue(c, 12);
  EXPECT_EQ(c->reformImages, 1);

  // The plane commands answer as disabled in HLS, the model a new chooser starts with, so a model
  // with planes is set first.
  vcolorchsrSetModel(c, vcolorchsrRGB);
  // The plane constants are the command selectors themselves, 19 to 21, so one number serves both
  // as the command and as the expected plane.
  for (int plane : {vcolorchsrPLANE_RG, vcolorchsrPLANE_RB, vcolorchsrPLANE_BG}) {
    issue(c, plane);
    EXPECT_EQ(c->plane, plane);
  }
  // Hue comes first because name is the starting order.
  issue(c, 23);
  EXPECT_EQ(c->sortOrder, vcolorchsrSORT_HUE);
  issue(c, 22);
  EXPECT_EQ(c->sortOrder, vcolorchsrSORT_NAME);

  // The tolerance presets: the maximum dither and three equal deltas in
  // the colour's own model.
  struct Preset {
    // The precise presets 16 to 18 take narrower deltas than their counterparts 13 to 15: 127 for
    // 255, 1023 for 4095 and 4095 for 16383.
    int selector;
    uint16_t dither, delta;
  } const presets[] = {{13, 64, 255}, {14, 4, 4095},  {15, 1, 16383},
                       {16, 256, 127}, {17, 16, 1023}, {18, 1, 4095}};
  for (const Preset &p : presets) {
    SCOPED_TRACE(p.selector);
    issue(c, p.selector);
    const vcolorSpec *spec = c->current.spec;
    EXPECT_EQ(spec->maxDotDither, p.dither);
    // Masked, because deltaType can hold other bits beside the kind of deltas. The kind is RGB
    // here since the current colour is in that model.
    EXPECT_EQ(spec->deltaType & vcolorDELTA_TYPE_MASK, vcolorDELTAS_RGB);
    EXPECT_EQ((std::array<uint16_t, 3>{spec->delta[0], spec->delta[1], spec->delta[2]}),
              (std::array<uint16_t, 3>{p.delta, p.delta, p.delta}));
  }
}

TEST_F(Chooser, ModelsShowTheColourInTheirComponentsAndLabelTheRows) {
  // The order of the cases matters. The colour is set once, before the loop, and Gray replaces it
  // with its luminance, so Gray has to come last.
  struct Case {
    int model;
    const char *labels[3];
    // Rows show percent, apart from the HLS hue, which shows degrees: 32768 / 655.35 gives "50.00"
    // for green, and the hue of this orange is "30.00" out of 360.
    const char *edits[3];
    bool rowsEnabled;
  } const cases[] = {
      {vcolorchsrRGB, {"Red:", "Green:", "Blue:"}, {"100.00", "50.00", "0.00"}, true},
      {vcolorchsrCMY, {"Cyan:", "Magenta:", "Yellow:"}, {"0.00", "50.00", "100.00"}, true},
      {vcolorchsrHLS, {"Lightness:", "Hue:", "Saturation:"}, {"50.00", "30.00", "100.00"}, true},
      {vcolorchsrGRAY, {"Gray:", "-", "-"}, {"59.25", "59.25", "59.25"}, false},
  };
  vcolorchsr *c = chooser();
  vcolor orange;
  rgb(&orange, 65535, 32768, 0);
  vcolorchsrSetColor(c, &orange);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.model);
    vcolorchsrSetModel(c, k.model);
    // The menu's control counts from 0 and the models from 1.
    EXPECT_EQ(vcontrolGetValue(vcontrolOptionMenuControl(c->modelMenu)), k.model - 1);
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(title(c->nameLabel[row]), k.labels[row]);
      EXPECT_EQ(text(c->edit[row]), k.edits[row]) << row;
      // Gray leaves just the first row open to input, as one value stands for all three
      // components.
      bool expected = row == 0 || k.rowsEnabled;
      EXPECT_EQ(enabled(item(c->slider[row])), expected) << row;
      EXPECT_EQ(enabled(item(c->edit[row])), expected) << row;
    }
    // Only Gray changes the colour; looking at it in another model does not
    // round it.
    if (k.model != vcolorchsrGRAY) {
      EXPECT_EQ(components(c->current), (std::array<uint16_t, 3>{65535, 32768, 0}));
    }
  }
}

TEST_F(Chooser, ASetColourComesBackExactlyWhenAppliedUnedited) {
  Applied::log().clear();
  vcolorchsr *c = chooser();
  vcolorchsrSetApplyNotify(c, Applied::record);
  // 0x4000 is where a rounding conversion would cross a byte.
  vcolor colour;
  rgb(&colour, 0x8000, 0x4000, 0x2000);
  // The model is set before the colour, so in HLS and CMY the rows are filled by converting the
  // colour. The apply function must still get the RGB numbers that were set, not ones converted
  // there and back.
  for (int model : {vcolorchsrHLS, vcolorchsrCMY, vcolorchsrRGB}) {
    SCOPED_TRACE(model);
    vcolorchsrSetModel(c, model);
    vcolorchsrSetColor(c, &colour);
    _vcolorchsrApply(&c->confirm, nullptr);
    ASSERT_FALSE(Applied::log().empty());
    EXPECT_EQ(Applied::log().back(), (std::array<uint16_t, 3>{0x8000, 0x4000, 0x2000}));
  }
  // An edit of one row keeps the other two as the model holds them.
  vcolorchsrSetModel(c, vcolorchsrHLS);
  // The first row in HLS is lightness, which is component 1, not 0. Half of 65535 is 32767.5, and
  // HLS input truncates it to 32767. Committing also moves the current colour itself into the HLS
  // model.
  vtextitemSetString(c->edit[0], "50");
  _vcolorchsrEditCommitted(c, 0);
  EXPECT_EQ(c->current.spec->model, &vcolorModelHLS);
  EXPECT_EQ(c->current.component[1], 32767);
}

TEST_F(Chooser, GrayTurnsASaturatedColourIntoItsLuminance) {
  vcolorchsr *c = chooser();
  // Set in the RGB model, so that no HLS round trip comes between.
  vcolorchsrSetModel(c, vcolorchsrRGB);
  vcolor orange;
  rgb(&orange, 65535, 32768, 0);
  vcolorchsrSetColor(c, &orange);
  vcolorchsrSetModel(c, vcolorchsrGRAY);
  // (19595 x 65535 + 38469 x 32768) / 65536
  EXPECT_EQ(components(c->current), (std::array<uint16_t, 3>{38829, 38829, 38829}));
  // The slider value is truncated while the edit rounds: 388290000 / 65535 is 5924.9 and gives
  // 5924, but 38829 / 655.35 is 59.249 and shows as "59.25".
  EXPECT_EQ(vcontrolGetValue(c->slider[0]), 38829 * 10000 / 65535);
  EXPECT_EQ(text(c->edit[0]), "59.25");
  // Rows 2 and 3 take no input in Gray.
  _vcolorchsrSliderMoved(c, 1, 10000);
  // The calls go straight to the handlers, past the disabled items, so it is the handlers that
  // must ignore these rows in Gray.
  vtextitemSetString(c->edit[2], "100");
  _vcolorchsrEditCommitted(c, 2);
  EXPECT_EQ(components(c->current), (std::array<uint16_t, 3>{38829, 38829, 38829}));
  // Row 1 sets all three.
  _vcolorchsrSliderMoved(c, 0, 10000);
  EXPECT_EQ(components(c->current), (std::array<uint16_t, 3>{65535, 65535, 65535}));
}

TEST_F(Chooser, SlidersAndEditsSetTheirComponentAndTheEdit) {
  // RGB and CMY edits round but sliders truncate: typed "0.01" is 6.55 and becomes 7, while slider
  // position 1 is also 6.55 and becomes 6. Input beyond the range is clamped, so "150" counts as
  // 100 and "-4" as 0.
  struct Case {
    int model;
    int row;
    const char *typed;  // null: the slider moves to `slider`
    int32_t slider;
    int component;      // the index in the current colour
    uint16_t value;
    const char *shown;
    // Where the slider ends. Position 1 stays 1 although its component 6, scaled back with
    // truncation, would give 0, so a moved slider must not jump.
    int32_t sliderAfter;
  } const cases[] = {
      {vcolorchsrRGB, 0, nullptr, 10000, 0, 65535, "100.00", 10000},
      {vcolorchsrRGB, 1, nullptr, 1, 1, 6, "0.01", 1},
      {vcolorchsrRGB, 2, "100", 0, 2, 65535, "100.00", 10000},
      {vcolorchsrRGB, 1, "0.01", 0, 1, 7, "0.01", 1},
      {vcolorchsrRGB, 0, "150", 0, 0, 65535, "100.00", 10000},
      {vcolorchsrRGB, 0, "-4", 0, 0, 0, "0.00", 0},
      {vcolorchsrRGB, 0, "1.2.3", 0, 0, 0, "0.00", 0},  // not a number: 0
      {vcolorchsrRGB, 0, "e", 0, 0, 0, "0.00", 0},
      {vcolorchsrCMY, 2, "50", 0, 2, 32768, "50.00", 5000},
      // HLS rows are lightness, hue, saturation (components 1, 0, 2).
      {vcolorchsrHLS, 1, "360", 0, 0, 65535, "360.00", 10000},
      {vcolorchsrHLS, 1, nullptr, 5000, 0, 32767, "180.00", 5000},
      {vcolorchsrHLS, 0, "0.01", 0, 1, 6, "0.01", 1},  // truncated
      {vcolorchsrHLS, 2, "50", 0, 2, 32767, "50.00", 5000},
  };
  vcolorchsr *c = chooser();
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "model " << k.model << " row " << k.row << " "
                                    << (k.typed ? k.typed : "slider"));
    // Sets the same grey before each case, so that no case depends on the one before it. At 30000
    // both a result of 0 and one of 65535 are real changes.
    vcolor grey;
    rgb(&grey, 30000, 30000, 30000);
    vcolorchsrSetColor(c, &grey);
    vcolorchsrSetModel(c, k.model);
    // Row 0 is the lightness itself, so its cases go without this step.
    if (k.model == vcolorchsrHLS && k.row != 0) {
      // A lightness in the middle, so that hue and saturation hold.
      _vcolorchsrSliderMoved(c, 0, 5000);
    }
    if (k.typed) {
      vtextitemSetString(c->edit[k.row], k.typed);
      // The edit commits when the focus leaves it (notify code 3).
      vtextviewNotify(vtextitemView(c->edit[k.row]), nullptr, 3);
    } else {
      // Setting the value and then notifying the item takes the place of a user's drag: the
      // notification is what brings the new value to the chooser.
      vcontrolSetValue(c->slider[k.row], k.slider);
      vdialogItemNotify(item(c->slider[k.row]), nullptr);
    }
    // The component, the edit's text and the slider must agree after either kind of input.
    EXPECT_EQ(c->current.component[k.component], k.value);
    EXPECT_EQ(text(c->edit[k.row]), k.shown);
    EXPECT_EQ(vcontrolGetValue(c->slider[k.row]), k.sliderAfter);
  }
}

TEST_F(Chooser, OtherNotifyCodesOfAnEditDoNotCommit) {
  vcolorchsr *c = chooser();
  vcolorchsrSetModel(c, vcolorchsrRGB);
  vtextitemSetString(c->edit[0], "100");
  // Code 3 is left out because it is the one that commits. The colour starts black, so a commit of
  // "100" by another code would show as 65535.
  for (int code : {1, 2, 4, 5, 6, 7}) vtextviewNotify(vtextitemView(c->edit[0]), nullptr, code);
  EXPECT_EQ(c->current.component[0], 0);
}

// The palettes row input leaves: entry k of a gradient or plane palette.
uint16_t paletteComponent(vimage *image, int entry, int component) {
  // Reads one component of a palette entry as RGB: 0 is red, 1 green and 2 blue.
  vcolorPalette *palette = vimageGetPalette(image);
  EXPECT_NE(palette, nullptr);
  // Keeps the read within the palette. 0xDEAD is neither 0 nor 65535, the fixed values the test
  // expects, so a missing entry fails those checks.
  if (!palette || entry >= palette->count) return 0xDEAD;
  uint16_t rgb[3];
  vcolorGetRGB(&palette->colors[entry], &rgb[0], &rgb[1], &rgb[2]);
  return rgb[component];
}

TEST_F(Chooser, RowInputRebuildsTheOtherGradientsAndTheFixedPlaneComponent) {
  vcolorchsr *c = chooser();
  vcolorchsrSetModel(c, vcolorchsrRGB);
  // The images must exist before their palettes can be read below.
  for (vimage *g : c->gradient) ASSERT_NE(g, nullptr);
  ASSERT_NE(c->planeImage, nullptr);
  // With reform images, the other rows' gradients take the new green.
  _vcolorchsrSliderMoved(c, 1, 10000);
  // A gradient varies its own row's component and holds the other two, so full green has to appear
  // in the red gradient at entry 0 and in the blue one at entry 29.
  EXPECT_EQ(paletteComponent(c->gradient[0], 0, 1), 65535);
  EXPECT_EQ(paletteComponent(c->gradient[2], 29, 1), 65535);
  // Without, they keep what they had.
  vcolorchsrSetReformImages(c, 0);
  // The red gradient's blue at entry 5, which the move of the blue slider to its top would change
  // if the gradients were still rebuilt.
  uint16_t before = paletteComponent(c->gradient[0], 5, 2);
  _vcolorchsrSliderMoved(c, 2, 10000);
  EXPECT_EQ(paletteComponent(c->gradient[0], 5, 2), before);
  vcolorchsrSetReformImages(c, 1);

  // The blue-green plane holds red fixed: a new red refills it, a new
  // green does not change it.
  vcolorchsrSetPlane(c, vcolorchsrPLANE_BG);
  _vcolorchsrSliderMoved(c, 0, 10000);
  EXPECT_EQ(paletteComponent(c->planeImage, 0, 0), 65535);
  EXPECT_EQ(paletteComponent(c->planeImage, 255, 0), 65535);
  // Going back to 0 shows that the plane is refilled by every new red, not just by the first one
  // after the plane was chosen.
  _vcolorchsrSliderMoved(c, 0, 0);
  EXPECT_EQ(paletteComponent(c->planeImage, 17, 0), 0);
  // The red-green plane holds blue fixed.
  vcolorchsrSetPlane(c, vcolorchsrPLANE_RG);
  // Blue is at its top from the slider move further up, so the later move to 0 is a real change.
  // The red move in between must leave the blue of this entry alone.
  uint16_t blue = paletteComponent(c->planeImage, 40, 2);
  _vcolorchsrSliderMoved(c, 0, 10000);
  EXPECT_EQ(paletteComponent(c->planeImage, 40, 2), blue);
  _vcolorchsrSliderMoved(c, 2, 0);
  EXPECT_EQ(paletteComponent(c->planeImage, 40, 2), 0);
}

TEST_F(Chooser, BadModelsAndPlanesAreRefused) {
  vcolorchsr *c = chooser();
  // 0 and 5 lie just outside the valid models 1 to 4.
  for (int model : {0, 5, -1}) {
    bool raised = false;
    vexWITH_HANDLING {
      vcolorchsrSetModel(c, model);
    } vexON_EXCEPTION {
      raised = vexFindException(&vexArgRangeClass) != nullptr;
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_TRUE(raised) << model;
  }
  // 18 and 22 lie just outside the planes 19 to 21. Both are selectors of other commands, so being
  // a valid selector is not enough to be a plane.
  for (int plane : {18, 22}) {
    bool raised = false;
    vexWITH_HANDLING {
      vcolorchsrSetPlane(c, plane);
    } vexON_EXCEPTION {
      raised = vexFindException(&vexArgRangeClass) != nullptr;
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_TRUE(raised) << plane;
  }
  // The refused calls must leave the starting model and plane in place.
  EXPECT_EQ(c->model, vcolorchsrHLS);
  EXPECT_EQ(c->plane, vcolorchsrPLANE_BG);
}

TEST_F(Chooser, ResourcesLackingATaggedItemAreRefusedBeforeAnythingIsMade) {
  const char *const tags[] = {"vcolorchsrCHOICE", "Container",       "OptionMenu",        "vcolorchsrUSER2",
                              "vcolorchsrTEXT3",  "vcolorchsrNAME1_STAT", "vcolorchsrLABEL2", "SavedColors",
                              "WheelUser",        "ListItem",        "DistEdit",          "Stat2"};
  for (const char *tag : tags) {
    SCOPED_TRACE(tag);
    // Writes the dictionary afresh in each pass, leaving out one tag. The tag left out before is
    // back, so the exception can name just the current one.
    rewriteWithout(tag);
    // Stays null both when nothing is raised and when the exception is of another class, so the
    // assertion below covers the two cases.
    const char *missing = nullptr;
    vexWITH_HANDLING {
      chooser();
    } vexON_EXCEPTION {
      if (auto *found = reinterpret_cast<vexArgTagException *>(vexFindException(&vexArgArgTagClass)))
        missing = found->tag;
      vexDISCARD();
    } vexEND_HANDLING;
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(missing, tag);
  }
  // The whole dictionary makes a chooser again.
  rewriteWithout(nullptr);
  EXPECT_NE(chooser(), nullptr);
}

// The labels are read once per program, at the first chooser: lacking,
// they refuse it before anything is made.
TEST_F(Chooser, ResourcesLackingTheLabelsAreRefusedBeforeAnythingIsMade) {
  for (const char *array : {"PlaneLabels", "ModelLabels"}) {
    vresourceRemoveIfPresent(_vcolorchsrModule()->dict, N(array));
    const char *lacking = nullptr;
    vexWITH_HANDLING {
      chooser();
    } vexON_EXCEPTION {
      if (auto *found = reinterpret_cast<vexArgTagException *>(vexFindException(&vexArgArgTagClass)))
        lacking = found->tag;
      vexDISCARD();
    } vexEND_HANDLING;
    EXPECT_STREQ(lacking, array);
    // Puts the removed array back. Otherwise the second pass would lack both arrays, and the
    // chooser made after the loop would be refused as well.
    rewriteWithout(nullptr);
  }
  // A refused attempt must not count as having read the labels: this chooser has to read them and
  // show the first one.
  vcolorchsr *c = chooser();
  EXPECT_EQ(title(c->nameLabel[0]), "Lightness:");
}

TEST_F(Chooser, IsNotCopied) {
  vcolorchsr *c = chooser();
  // Becomes true for vexArgClass alone. The destroy after the clone runs just when a copy was made
  // after all, so a failing test does not leave it behind.
  bool refused = false;
  vexWITH_HANDLING {
    vobject *copy = vobjectClone(&c->confirm.dialog.window.object);
    vinstanceDestroy(&copy->instance);
  } vexON_EXCEPTION {
    refused = vexFindException(&vexArgClass) != nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(refused);
  // The chooser is untouched and works on.
  vcolorchsrSetModel(c, vcolorchsrRGB);
  _vcolorchsrSliderMoved(c, 0, 10000);
  EXPECT_EQ(c->current.component[0], 65535);
}

// ---- apply and revert ------------------------------------------------------------------------------------


TEST_F(Chooser, OkAndApplyCallTheApplyFunctionOnceEachAndCancelKeepsTheApplied) {
  Applied::log().clear();
  vcolorchsr *c = chooser();
  vcolorchsrSetApplyNotify(c, Applied::record);
  // In RGB row i sets component i, which lets the logged components be compared with the rows
  // moved.
  vcolorchsrSetModel(c, vcolorchsrRGB);
  _vcolorchsrSliderMoved(c, 0, 10000);
  vconfirm *confirm = &c->confirm;
  // Notifying the button's item runs its action without an open window or a mouse click, and so
  // takes the confirm's way to the chooser's apply and revert hooks.
  vdialogItemNotify(vconfirmButtonItem(vconfirmFindButton(confirm, N("Apply"))), nullptr);
  ASSERT_EQ(Applied::log().size(), 1u);
  EXPECT_EQ(Applied::log()[0], (std::array<uint16_t, 3>{65535, 0, 0}));
  EXPECT_EQ(c->applied.component[0], 65535);

  // Edits after the apply; Cancel returns to the applied colour and the
  // apply function is not called again.
  _vcolorchsrSliderMoved(c, 1, 10000);
  // The return is to the applied red, not to the black the chooser started with, which is why red
  // stays at 65535 while green drops to 0.
  vdialogItemNotify(vconfirmButtonItem(vconfirmFindButton(confirm, N("Cancel"))), nullptr);
  EXPECT_EQ(Applied::log().size(), 1u);
  EXPECT_EQ(components(c->current), (std::array<uint16_t, 3>{65535, 0, 0}));
  EXPECT_EQ(text(c->edit[1]), "0.00");

  // Starts from the reverted colour: green is 0 in the second logged call, so the cancelled edit
  // has left no trace.
  _vcolorchsrSliderMoved(c, 2, 10000);
  vdialogItemNotify(vconfirmButtonItem(vconfirmFindButton(confirm, N("Ok"))), nullptr);
  ASSERT_EQ(Applied::log().size(), 2u);
  EXPECT_EQ(Applied::log()[1], (std::array<uint16_t, 3>{65535, 0, 65535}));
}

TEST_F(Chooser, ApplyCommitsTheFocusedEditFirst) {
  Applied::log().clear();
  vcolorchsr *c = chooser();
  vcolorchsrSetApplyNotify(c, Applied::record);
  vcolorchsrSetModel(c, vcolorchsrRGB);
  // Gives the edit the dialog's focus without opening the window. The text set next is still
  // uncommitted when apply runs, and full green in the log shows that apply committed it.
  vdialogItemListSetFocusItem(&c->confirm.dialog.items, item(c->edit[1]));
  vtextitemSetString(c->edit[1], "100");
  _vcolorchsrApply(&c->confirm, nullptr);
  ASSERT_EQ(Applied::log().size(), 1u);
  EXPECT_EQ(Applied::log()[0], (std::array<uint16_t, 3>{0, 65535, 0}));
  // Without an apply function the colour still becomes the applied one.
  vcolorchsrSetApplyNotify(c, nullptr);
  _vcolorchsrSliderMoved(c, 0, 10000);
  // The result is 1 with no apply function set. Green is still full from the edit committed above,
  // so the applied colour has both red and green.
  EXPECT_EQ(_vcolorchsrApply(&c->confirm, nullptr), 1);
  EXPECT_EQ(components(c->applied), (std::array<uint16_t, 3>{65535, 65535, 0}));
}

TEST_F(Chooser, ApplyCommitsTheFocusedToleranceEditWhenThePanelIsShown) {
  Applied::log().clear();
  vcolorchsr *c = chooser();
  vcolorchsrSetApplyNotify(c, Applied::record);
  vcolorchsrSetModel(c, vcolorchsrRGB);
  c->nativeAllowed = 0;
  vcolorchsrOpen(c);
  // Apply commits the tolerance edits just when their panel is current, so the panel is shown
  // first.
  issue(c, 10);
  ASSERT_NE(c->tolerance.edit[0], nullptr);
  vdialogItem *edit = item(c->tolerance.edit[0]);
  // The edit sits in a list of its own inside the panel, not in the dialog's list, so the focus is
  // given through that nested list.
  ASSERT_TRUE(vdialogItemListFocusNested(edit->list, edit));
  vtextitemSetString(c->tolerance.edit[0], "50");
  _vcolorchsrApply(&c->confirm, nullptr);
  EXPECT_EQ(c->applied.spec->delta[0], 32768);  // round(50 x 655.35)
  ASSERT_EQ(Applied::log().size(), 1u);
}

TEST_F(Chooser, SetColorMakesItInitialAppliedAndCurrent) {
  vcolorchsr *c = chooser();
  vcolorchsrSetModel(c, vcolorchsrRGB);
  vcolor colour;
  rgb(&colour, 0x1234, 0x5678, 0x9ABC);
  vcolorchsrSetColor(c, &colour);
  for (const vcolor *kept : {&c->initial, &c->applied, &c->current})
    EXPECT_EQ(components(*kept), (std::array<uint16_t, 3>{0x1234, 0x5678, 0x9ABC}));
  // 0x9ABC is 39612, and 396120000 / 65535 truncates to 6044.
  EXPECT_EQ(vcontrolGetValue(c->slider[2]), 0x9ABC * 10000 / 65535);
  // 0x1234 is 4660, and 4660 / 655.35 rounds to 7.11.
  EXPECT_EQ(text(c->edit[0]), "7.11");
}

// ---- opening ----------------------------------------------------------------------------------------------

TEST_F(Chooser, OpensItsOwnWindowWhenThePlatformDialogIsNotAllowed) {
  vcolorchsr *c = chooser();
  // Keeps vcolorchsrOpen from offering the platform's dialog, which would leave this window closed
  // if it ran.
  c->nativeAllowed = 0;
  vcolorchsrOpen(c);
  EXPECT_TRUE(vwindowIsOpen(&c->confirm.dialog.window));
}

// ---- store ---------------------------------------------------------------------------------------------------

// An item whose store raises, to store a chooser that fails half-way.
vclass *failingItemClass() {
  // The class is built at the first call and reused after that. It differs from a plain dialog
  // item in its store slot alone, which raises instead of writing.
  static vclass *cls = nullptr;
  return vclassBuildOnce(&cls, vdialogItemGetClass, 0, 0, "choosertestFailingItem",
                         vclassSlot(vobjectSLOT_STORE, [](vobject *, vresource) {
                           _vexGenerate(&vexArgClass, vexSetMessage, "refused", vexEND);
                         }));
}

// Gives the stored list and the live list in the same "class:tag" form, so that lists can be
// compared as plain strings and a mismatch is readable.
class ChooserStore : public Chooser {
 protected:
  // The classes and tags of the stored item list, in order.
  static std::vector<std::string> stored(vresource dialog) {
    std::vector<std::string> out;
    vresource list = vresourceGet(dialog, N("ItemList"));
    vresource items = vresourceGet(list, N("Objects"));
    for (uint32_t i = 0; i < vresourceCount(items); ++i) {
      vresource entry = vresourceGetElement(items, i);
      // Both start as null, so an entry without a class or tag comes out as "?".
      const vname *cls = nullptr, *tag = nullptr;
      vresourceTestGetTag(entry, N("Class"), &cls);
      vresourceTestGetTag(entry, N("Tag"), &tag);
      out.push_back(std::string(cls ? cls : "?") + ":" + (tag ? tag : "?"));
    }
    return out;
  }
  // The chooser's own item list as "class:tag".
  static std::vector<std::string> listed(vcolorchsr *c) {
    std::vector<std::string> out;
    // Walks the dialog's own list; items nested inside a panel are not listed, just the panel.
    vdialogItemList *list = &c->confirm.dialog.items;
    for (int i = 0; i < vdialogItemListCount(list); ++i) {
      vdialogItem *it = vdialogItemListItemAt(list, i);
      const vname *tag = vobjectGetTag(vdialogItemObject(it));
      out.push_back(std::string(vclassGetName(vobjectClassOf(vdialogItemObject(it)))) + ":" + (tag ? tag : "?"));
    }
    return out;
  }
};

TEST_F(ChooserStore, StoresTheDialogWithAPlainFirstLabelAndNoPanels) {
  vcolorchsr *c = chooser();
  const std::vector<std::string> before = listed(c);
  // Kept as a pointer because the store swaps this label for a plain one. Afterwards the very same
  // item must be back, not another of the same class and tag.
  vdialogItem *first = c->nameLabel[0];
  vresource into = file.dict("stored");
  vobjectStore(&c->confirm.dialog.window.object, into);
  // The chooser is as it was.
  EXPECT_EQ(listed(c), before);
  EXPECT_EQ(c->nameLabel[0], first);
  // Looks the label up in its list by index and back, which shows that it really is in the list
  // again and not merely named by nameLabel.
  EXPECT_EQ(vdialogItemListItemAt(first->list, vdialogItemListIndexOf(first->list, first)), first);

  std::vector<std::string> items = stored(into);
  int labels = 0, panels = 0;
  for (const std::string &entry : items) {
    if (entry == "vdialogLabelItem:vcolorchsrNAME1_STAT") ++labels;
    // The colon makes the whole tag match, not just its end.
    if (entry.ends_with(":WheelPanel") || entry.ends_with(":NamePanel") || entry.ends_with(":TolerancePanel"))
      ++panels;
  }
  EXPECT_EQ(labels, 1) << testing::PrintToString(items);
  EXPECT_EQ(panels, 0) << testing::PrintToString(items);

  // Loaded back as the dialog of a chooser dictionary, and stored again:
  // the same stored items.
  vresource dict = _vcolorchsrModule()->dict;
  // The old dialog has to go before the stored one is copied in under the same name.
  vresourceRemoveIfPresent(dict, N("vcolorchsrDialog"));
  vresourceCopyTree(into, vresourceCreate(dict, N("vcolorchsrDialog"), vresDICTIONARY));
  vcolorchsr *again = chooser();
  vresource second = file.dict("second");
  vobjectStore(&again->confirm.dialog.window.object, second);
  // Storing a loaded copy must change nothing: a label stored with its replaced class, or a panel
  // written along, would show as a difference here.
  EXPECT_EQ(stored(second), items);
  // The stored dialog had no panels, yet the live list matches the first chooser's, so making a
  // chooser adds the panels itself.
  EXPECT_EQ(listed(again), before);
}

TEST_F(ChooserStore, AFailingStoreStillPutsTheLabelAndThePanelsBack) {
  vcolorchsr *c = chooser();
  vdialogItem *bad = vdialogItemCreateOfClass(failingItemClass());
  // Added at the end, behind the panels, so the store fails after the label swap and while the
  // panels are out of the list.
  vdialogAddItem(&c->confirm.dialog, bad);
  // Taken after the failing item was added, so it is part of the list that must be restored.
  const std::vector<std::string> before = listed(c);
  bool raised = false;
  vexWITH_HANDLING {
    vobjectStore(&c->confirm.dialog.window.object, file.dict("stored"));
  } vexON_EXCEPTION {
    raised = vexFindException(&vexArgClass) != nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(raised);
  EXPECT_EQ(listed(c), before);
  // The failing item is last, at size - 1, and the name panel just before it: in a list of 40 they
  // are at 39 and 38. A panel put back at the end would land behind the failing item.
  EXPECT_EQ(vdialogItemListIndexOf(&c->confirm.dialog.items, item(c->panels[vcolorchsrPANEL_NAME])),
            static_cast<int>(before.size()) - 2);
  // Taken out of the dialog before it is destroyed, so the list does not keep a pointer to a dead
  // item.
  vdialogRemoveItem(&c->confirm.dialog, bad);
  vdialogItemDestroy(bad);
}

}  // namespace
