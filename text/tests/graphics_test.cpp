// Graphics embedded in text: a new graphic's box, sizing (kept values, the
// carrying style's ascent and descent, bounds), inserting over a selection
// as one fixed placeholder character, callback graphics asked for their
// size and drawn through their callback, plain graphics framed at the
// current point, and the graphics of a copied text.
#include <string>
#include <vector>

#include "runtime/vname.h"
#include "text/tests/text_test.h"
#include "window/draw/vdraw.h"
#include "window/tests/draw/recording_driver.h"

namespace texttest {
namespace {

const vname *N(const char *name) { return vnameInternLiteral(name); }

class GraphicsTest : public TextTest {
 protected:
  static vtextGraphic *newGraphic() {
    return reinterpret_cast<vtextGraphic *>(vinstanceCreate(vtextGraphicGetClass()));
  }
  static vtextSelection *select(vtext *text, int32_t start, int32_t end) {
    vtextSelection *selection = vtextCreateSelection(text);
    vtextSetSelectionRange(text, selection, start, end);
    return selection;
  }
  static int32_t integer(vtextStyle *style, const char *name) {
    return vtextAttributesGetInteger(&style->object, N(name));
  }
  // What a callback graphic was asked, as "request(text,data)".
  static std::vector<std::string> &asked() {
    static std::vector<std::string> log;
    return log;
  }
  static int32_t callback(vtext *text, void *data, int32_t, int32_t request) {
    asked().push_back(std::to_string(request) + (text ? "(text," : "(null,") + static_cast<const char *>(data) + ")");
    static const int32_t answers[] = {0, 40, 30, 6};  // draw, width, height, descent
    return answers[request];
  }
};

TEST_F(GraphicsTest, SizesKeepMinusOneAndFollowIntoTheStyle) {
  vtextGraphic *loose = newGraphic();
  EXPECT_EQ(loose->width, 50);
  EXPECT_EQ(loose->height, 50);
  EXPECT_EQ(loose->descent, 0);
  EXPECT_EQ(loose->style, nullptr);
  vinstanceDestroy(&loose->object.instance);

  vtext *text = make("abc");
  vtextGraphic *graphic = newGraphic();
  graphic->flags |= vtextGraphicOWNED;
  vtextSelection *selection = select(text, 1, 1);
  vtextInsertGraphic(text, selection, graphic);
  vtextStyle *style = graphic->style;
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(integer(style, "Ascent"), 50);
  EXPECT_EQ(integer(style, "Descent"), 0);
  vtextGraphicSetSize(graphic, -1, 30, 5);
  EXPECT_EQ(graphic->width, 50);
  EXPECT_EQ(graphic->height, 30);
  EXPECT_EQ(graphic->descent, 5);
  EXPECT_EQ(integer(style, "Descent"), 5);
  EXPECT_EQ(integer(style, "Ascent"), 25);

  // Every size on both sides of its bounds; a refused size changes nothing.
  struct Row {
    int32_t width, height, descent;
    const vexClass *raises;
  };
  const Row rows[] = {
      {32767, 0, -32768, nullptr},          {0, 32767, 32767, nullptr},
      {32768, -1, -1, &vexArgRangeClass},   {-1, 32768, -1, &vexArgRangeClass},
      {-2, -1, -1, &vexArgRangeClass},      {-1, -2, -1, &vexArgRangeClass},
      {-1, -1, 32768, &vexArgRangeClass},   {-1, -1, -32769, &vexArgRangeClass},
      {10, 20, 32768, &vexArgRangeClass},
  };
  for (const Row &row : rows) {
    vtextGraphicSetSize(graphic, 7, 9, 2);
    EXPECT_EQ(raised([&] { vtextGraphicSetSize(graphic, row.width, row.height, row.descent); }), row.raises)
        << row.width << " " << row.height << " " << row.descent;
    if (row.raises) {
      EXPECT_EQ(graphic->width, 7);
      EXPECT_EQ(graphic->height, 9);
      EXPECT_EQ(graphic->descent, 2);
      EXPECT_EQ(integer(style, "Ascent"), 7);
    } else {
      EXPECT_EQ(graphic->width, row.width);
      EXPECT_EQ(graphic->height, row.height);
      EXPECT_EQ(graphic->descent, row.descent);
      EXPECT_EQ(integer(style, "Ascent"), row.height - row.descent);
    }
  }
  vtextDestroySelection(text, selection);
}

TEST_F(GraphicsTest, InsertingReplacesTheSelectionByOneFixedPlaceholder) {
  vtext *text = make("abcdefgh");
  vtextSelection *selection = select(text, 2, 5);
  vtextGraphic *graphic = newGraphic();
  graphic->flags |= vtextGraphicOWNED;
  vtextInsertGraphic(text, selection, graphic);
  EXPECT_EQ(contents(text), "ab_fgh");
  EXPECT_EQ(selection->start, 2);
  EXPECT_EQ(selection->end, 3);
  vtextStyle *style = graphic->style;
  EXPECT_EQ(graphic->text, text);
  EXPECT_EQ(style->text, text);
  EXPECT_EQ(style->flags & (vtextStyleOWNED | vtextStyleGRAPHIC | vtextStyleOWNS_GRAPHIC | vtextStyleAPPLIED),
            vtextStyleOWNED | vtextStyleGRAPHIC | vtextStyleOWNS_GRAPHIC | vtextStyleAPPLIED);
  EXPECT_EQ(vtextAttributesGet(&style->attributes, N("Graphic")), reinterpret_cast<vword>(graphic));
  EXPECT_EQ(vtextAttributesGet(&style->attributes, N("Data")), reinterpret_cast<vword>(text));
  EXPECT_EQ(runRanges(text), std::vector<std::string>{"[2,3)"});

  // Typing at either end never widens the graphic's run.
  TextTest::paste(text, 3, "xy");
  TextTest::paste(text, 2, "z");
  EXPECT_EQ(contents(text), "abz_xyfgh");
  EXPECT_EQ(runRanges(text), std::vector<std::string>{"[3,4)"});
  // Removing every style keeps it.
  vtextRemoveStyleFromRange(text, 0, text->length, nullptr);
  EXPECT_EQ(runRanges(text), std::vector<std::string>{"[3,4)"});

  // A graphic in a text already is refused; a graphic not marked to go
  // with its style stays its creator's when the text goes.
  EXPECT_EQ(raised([&] { vtextInsertGraphic(text, selection, graphic); }), &vexArgClass);
  vtextGraphic *kept = newGraphic();
  vtextInsertGraphic(text, selection, kept);
  EXPECT_EQ(kept->style->flags & vtextStyleOWNS_GRAPHIC, 0u);
  vtextDestroySelection(text, selection);
  made.clear();
  vtextDestroy(text);
  EXPECT_EQ(kept->width, 50);  // still alive
  vinstanceDestroy(&kept->object.instance);
}

TEST_F(GraphicsTest, ACallbackGraphicIsAskedDescentHeightWidthAndDrawsThroughItsCallback) {
  vtext *text = make("abc");
  vtextSelection *selection = select(text, 3, 3);
  asked().clear();
  char data[] = "d";
  vtextInsertCallbackGraphic(text, selection, callback, data);
  EXPECT_EQ(asked(), (std::vector<std::string>{"3(text,d)", "2(text,d)", "1(text,d)"}));
  vtextStyle *style = vtextCreateStyleAt(text, 3);
  ASSERT_NE(style, nullptr);
  auto *graphic = reinterpret_cast<vtextGraphic *>(vtextAttributesGet(&style->attributes, N("Graphic")));
  vinstanceDestroy(&style->object.instance);
  ASSERT_NE(graphic, nullptr);
  EXPECT_EQ(graphic->width, 40);
  EXPECT_EQ(graphic->height, 30);
  EXPECT_EQ(graphic->descent, 6);
  EXPECT_EQ(integer(graphic->style, "Ascent"), 24);
  EXPECT_TRUE(graphic->flags & vtextGraphicOWNED);
  asked().clear();
  vtextGraphicDraw(graphic);
  EXPECT_EQ(asked(), std::vector<std::string>{"0(text,d)"});
  vtextDestroySelection(text, selection);
  // The text destroys the style and the style its graphic (the sanitizer
  // sees a leak otherwise).
}

TEST_F(GraphicsTest, APlainGraphicFramesItsBoxAtTheCurrentPoint) {
  drawtest::Recorder recorder;
  drawtest::RecordTarget target{"A", &recorder, {0, 0, 100, 100}, drawtest::flippedMatrix(100)};
  vdrawSetDevice(0, &target, nullptr, &vdrawDefaultOps, &drawtest::recordingDriver);
  vmatrix identity = {1, 0, 0, 1, 0, 0};
  vdrawCurrentOps->setMatrix(&identity);
  vtextGraphic *graphic = newGraphic();
  EXPECT_EQ(raised([&] { vtextGraphicDraw(graphic); }), &vdrawNoCurrentPointClass);
  vdrawCurrentPathOps->moveTo(10, 20);
  recorder.take();
  vtextGraphicDraw(graphic);
  std::vector<std::string> strokes;
  for (const std::string &call : recorder.take())
    if (call.find("stroke") != std::string::npos) strokes.push_back(call);
  // The frame lies inside the box: inset by half the line width of 1.
  EXPECT_EQ(strokes, std::vector<std::string>{"A strokeRects (10,20,49,49)"});
  vinstanceDestroy(&graphic->object.instance);
  vdrawUseNullDevice();
}

TEST_F(GraphicsTest, ACopiedTextHasGraphicsOfItsOwn) {
  vtext *text = make("abcdef");
  vtextSelection *selection = select(text, 2, 2);
  vtextGraphic *graphic = newGraphic();
  graphic->flags |= vtextGraphicOWNED;
  vtextGraphicSetSize(graphic, 12, 14, 3);
  vtextInsertGraphic(text, selection, graphic);
  vtextDestroySelection(text, selection);
  vtext *copy = reinterpret_cast<vtext *>(vobjectClone(&text->object));
  made.push_back(copy);
  // The source goes first: the copy must not use its graphic.
  made.erase(made.begin());
  vtextDestroy(text);
  vtextStyle *style = copy->styleRuler->styles[0];
  auto *own = reinterpret_cast<vtextGraphic *>(vtextAttributesGet(&style->attributes, N("Graphic")));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->style, style);
  EXPECT_EQ(own->text, copy);
  EXPECT_EQ(own->width, 12);
  EXPECT_EQ(own->height, 14);
  EXPECT_EQ(own->descent, 3);
  EXPECT_EQ(vtextAttributesGet(&style->attributes, N("Data")), reinterpret_cast<vword>(copy));
  EXPECT_EQ(style->flags & (vtextStyleGRAPHIC | vtextStyleOWNS_GRAPHIC), vtextStyleGRAPHIC | vtextStyleOWNS_GRAPHIC);
  // Still a graphic style: removing every style keeps its run.
  vtextRemoveStyleFromRange(copy, 0, copy->length, nullptr);
  EXPECT_EQ(runRanges(copy), std::vector<std::string>{"[2,3)"});
}

}  // namespace
}  // namespace texttest
