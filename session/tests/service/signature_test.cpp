// Signatures: their stored form in a resource dictionary, copies, and the
// shutdown signature.
#include <gtest/gtest.h>

#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vname.h"
#include "session/service/vsignature.h"
#include "session/service/vstatement.h"
#include "session/values/vdatatag.h"

namespace {

// Checks that a signature survives being stored, loaded and copied with the same name, result and
// arguments. Each signature is filled through the vsignature setters, written by vobjectStore into
// a dictionary resource under a scratch root, and read back by vobjectLoadNew as a second object
// to compare with the first. Names and datatags are compared by pointer, which works because N
// interns its text and P returns the shared predefined datatag. The two holders below release the
// signature and the scratch file at the end of the scope.
const vname *N(const char *text) { return vnameInternLiteral(text); }
vdatatag *P(int kind) { return vdatatagGetPrimitive(kind); }

struct Signature {
  vsignature *signature = vsignatureCreate();
  ~Signature() { vinstanceDestroy(&signature->object.instance); }
  vsignature *operator->() const { return signature; }
  operator vsignature *() const { return signature; }
};

struct Scratch {
  vresource root = vresourceCreateScratch();
  ~Scratch() { vresourceCloseFile(root); }
};

// Copies the half-open range from start to end, so that comparing two vectors checks length, order
// and pointers at once.
std::vector<vdatatag *> argumentsOf(const vsignature *signature) {
  return std::vector<vdatatag *>(signature->arguments.start, signature->arguments.end);
}

TEST(SignatureTest, StoresAndLoadsResultAndArguments) {
  Scratch file;
  // Result and arguments are each present or absent independently, giving four combinations. The
  // last one repeats String to show that duplicates are kept, in order.
  struct Case {
    const char *name;
    vdatatag *result;
    std::vector<vdatatag *> arguments;
  } cases[] = {{"nothing", nullptr, {}},
               {"result only", P(vdatatagSTRING), {}},
               {"arguments only", nullptr, {P(vdatatagINTEGER), P(vdatatagTAG)}},
               {"both", P(vdatatagBOOLEAN), {P(vdatatagSTRING), P(vdatatagSTRING), P(vdatatagSCRAP)}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Signature stored;
    vsignatureSetName(stored, N(c.name));
    stored->result = c.result;
    // One call for each argument shows that the setter appends: for "both", three calls must leave
    // String, String, Scrap.
    for (vdatatag *argument : c.arguments) vsignatureSetArguments(stored.signature, argument, nullptr);
    vresource dictionary = vresourceCreate(file.root, N(c.name), vresDICTIONARY);
    vobjectStore(&stored->object, dictionary);
    vresource ignored = 0;
    // An absent result or an empty argument list leaves its key out altogether, so "nothing"
    // stores neither.
    EXPECT_EQ(vresourceTestGet(dictionary, N("ReturnValue"), &ignored) != 0, c.result != nullptr);
    EXPECT_EQ(vresourceTestGet(dictionary, N("Arguments"), &ignored) != 0, !c.arguments.empty());

    auto *loaded = reinterpret_cast<vsignature *>(vobjectLoadNew(dictionary));
    EXPECT_EQ(vobjectClassOf(&loaded->object), vsignatureGetClass());
    EXPECT_EQ(vsignatureGetName(loaded), N(c.name));
    EXPECT_EQ(loaded->result, c.result);
    EXPECT_EQ(argumentsOf(loaded), c.arguments);
    vinstanceDestroy(&loaded->object.instance);
  }
}

// Storing stops at the first datatag without a named group; what was
// written before stays.
TEST(SignatureTest, StoringAnUngroupedArgumentKeepsWhatWasWritten) {
  Scratch file;
  // This Array datatag is never added to a group, so it has no group and name by which it could be
  // stored.
  vdatatag *loose = vdatatagCreate(vdatatagARRAY);
  vdatatagSetArrayElement(loose, P(vdatatagSTRING));
  Signature signature;
  vsignatureSetName(signature, N("loose"));
  signature->result = P(vdatatagINTEGER);
  vsignatureSetArguments(signature.signature, P(vdatatagSTRING), loose, nullptr);
  vresource dictionary = vresourceCreate(file.root, N("loose"), vresDICTIONARY);
  EXPECT_EQ(raisedWithMessage([&] { vobjectStore(&signature->object, dictionary); }),
            std::make_pair(&vdatatagIncompleteClass, std::string("Datatags must be grouped before they are stored")));
  vresource result = 0, arguments = 0;
  EXPECT_TRUE(vresourceTestGet(dictionary, N("ReturnValue"), &result));
  ASSERT_TRUE(vresourceTestGet(dictionary, N("Arguments"), &arguments));
  // Both arguments are counted, the stored String and the refused one: a failed store does not cut
  // the array back to one.
  EXPECT_EQ(vresourceCount(arguments), 2u);
  // The signature still points here until the scope ends but does not own its arguments, so the
  // datatag needs its own destroy.
  vdatatagDestroy(loose);
}

TEST(SignatureTest, ReferencesToUnknownDatatagsAreRefused) {
  Scratch file;
  vresource dictionary = vresourceCreate(file.root, N("unknown"), vresDICTIONARY);
  vresourceSetTag(dictionary, N("Group"), N("noSuchGroup"));
  vresourceSetTag(dictionary, N("Name"), N("Integer"));
  // Integer is a valid name in the builtin group, so this refusal comes from the group alone;
  // below, the group is valid and only the name fails.
  EXPECT_EQ(raisedWithMessage([&] { vsignatureLoadDatatag(dictionary); }),
            std::make_pair(&vdatatagUnknownClass, std::string("Datatag group not found")));
  vresourceSetTag(dictionary, N("Group"), N("vdatatag"));
  vresourceSetTag(dictionary, N("Name"), N("NoSuchDatatag"));
  EXPECT_EQ(raisedWithMessage([&] { vsignatureLoadDatatag(dictionary); }),
            std::make_pair(&vdatatagUnknownClass, std::string("Datatag not found in group")));
}

TEST(SignatureTest, CopiesHoldExactlyTheSourcesArguments) {
  Signature source, longer;
  vsignatureSetName(source, N("source"));
  source->result = P(vdatatagTAG);
  vsignatureSetArguments(source.signature, P(vdatatagINTEGER), nullptr);
  // The destination starts with three arguments against the source's one, so appending, or leaving
  // the old tail in place, would show.
  vsignatureSetArguments(longer.signature, P(vdatatagSTRING), P(vdatatagSTRING), P(vdatatagSTRING), nullptr);
  vobjectCopy(&source->object, &longer->object);
  EXPECT_EQ(vsignatureGetName(longer), N("source"));
  EXPECT_EQ(longer->result, P(vdatatagTAG));
  EXPECT_EQ(argumentsOf(longer), std::vector<vdatatag *>{P(vdatatagINTEGER)});

  auto *clone = reinterpret_cast<vsignature *>(vobjectClone(&source->object));
  EXPECT_EQ(argumentsOf(clone), argumentsOf(source));
  vinstanceDestroy(&clone->object.instance);
}

TEST(SignatureTest, TheShutdownSignature) {
  // Both calls return the same object, so it is shared and must not be destroyed here.
  vsignature *shutdown = vkelGetShutdownSignature();
  EXPECT_EQ(shutdown, vkelGetShutdownSignature());
  EXPECT_EQ(vsignatureGetName(shutdown), N("vkelShutdownService"));
  EXPECT_EQ(shutdown->result, nullptr);
  EXPECT_TRUE(argumentsOf(shutdown).empty());
}

}  // namespace
