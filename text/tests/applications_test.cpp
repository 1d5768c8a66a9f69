// The text model in two applications at once: each application's module
// starts the text model (its own default style and ruler, its own images),
// with the classes of the process, which are global as every toolkit class
// is; the texts of both are edited side by side, and one module's end
// leaves the other's texts whole.
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vmodule.h"
#include "text/tests/text_test.h"

namespace texttest {
namespace {

using TextInTwoApplications = TextTest;

// A bold style owned by the text, applied to [start, end).
void embolden(vtext *text, int32_t start, int32_t end) {
  auto *style = reinterpret_cast<vtextStyle *>(vinstanceCreate(vtextStyleGetClass()));
  style->flags |= vtextStyleOWNED;
  vtextAttributesSetBoolean(&style->object, vnameInternLiteral("Bold"), 1);
  vtextAddStyle(text, style);
  vtextApplyStyleToRange(text, start, end, style);
}

bool boldAt(vtext *text, int32_t position) {
  vtextStyle *style = vtextCreateStyleAt(text, position);  // null without a run there
  bool bold = style && vtextStyleGetBoolean(style, vnameInternLiteral("Bold")) == 1;
  if (style) vinstanceDestroy(&style->object.instance);
  return bold;
}

TEST_F(TextInTwoApplications, EachStartsTheTextModelWithTheSharedClassesAndKeepsItsTexts) {
  vapplication *first = vapplicationGetCurrent();
  vtext *one = make("first text");
  vtextStyle *firstDefault = vtextGetModuleDefaultStyle();
  vclass *classes[] = {vtextGetClass(), vtextStyleGetClass(), vtextRulerGetClass(), vtextGraphicGetClass(),
                       vtextObserverGetClass()};

  auto *second = reinterpret_cast<vapplication *>(vinstanceCreate(vapplicationGetClass()));
  vapplicationSetCurrent(second);
  vtext *two = nullptr;
  EXPECT_EQ(raised([&] { two = vtextCreate(vtextGetClass()); }), nullptr) << "the text model starts here too";
  ASSERT_NE(two, nullptr);
  vclass *here[] = {vtextGetClass(), vtextStyleGetClass(), vtextRulerGetClass(), vtextGraphicGetClass(),
                    vtextObserverGetClass()};
  for (size_t i = 0; i < std::size(classes); ++i) EXPECT_EQ(here[i], classes[i]) << "class " << i;
  EXPECT_EQ(vclassFindByName(vscribeLiteral("vtext")), classes[0]);
  EXPECT_NE(vtextGetModuleDefaultStyle(), firstDefault) << "the module's own default style";
  ASSERT_NE(_vtextInvisibleImage(0), nullptr) << "and its own images";
  paste(two, 0, "second text");
  embolden(two, 0, 6);

  vapplicationSetCurrent(first);
  EXPECT_EQ(vtextGetModuleDefaultStyle(), firstDefault);
  paste(one, 5, " and longer");
  embolden(one, 0, 5);
  EXPECT_EQ(contents(one), "first and longer text");

  vapplicationSetCurrent(second);
  paste(two, 6, " and longer");
  EXPECT_EQ(contents(two), "second and longer text");
  EXPECT_TRUE(boldAt(two, 3));
  EXPECT_FALSE(boldAt(two, 19));
  vtextDestroy(two);
  vinstanceDestroy(&second->object.instance);  // its module ends, the text model's part of it too

  EXPECT_EQ(vapplicationGetCurrent(), first);
  embolden(one, 6, 9);  // the attribute registries are still there
  EXPECT_TRUE(boldAt(one, 7));
  EXPECT_FALSE(boldAt(one, 5));
  paste(one, 0, "the ");
  EXPECT_EQ(contents(one), "the first and longer text");
}

}  // namespace
}  // namespace texttest
