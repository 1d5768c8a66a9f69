// Persistent objects: store, close, reopen and load in both storage formats;
// the class taken from "Class" or "Type"; the inheritance record in the
// file's root; the failures of unnamed and undefined classes; clones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "resource/objects/vobject.h"
#include "resource/tests/support/resource_test.h"
#include "resource/vresource.h"
#include "runtime/tests/support/runtime_test.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vpool.h"
#include "runtime/vscribe.h"

namespace {

using restest::N;

// A stored object with a field of its own: "X", an integer.
typedef struct Point {
  // The vobject comes first so that one address serves as Point, vobject and vinstance; the casts
  // in every slot function below depend on it.
  vobject object;
  int x;
} Point;

// Filled in by the first getPointClass() call and reused by every later one, so tests can compare
// class pointers.
vclass *pointClass = nullptr;

void pointInit(vinstance *instance) {
  // The superclass slot is fetched from vobjectGetClass() by name, not from the instance's own
  // class. testPoint3D inherits this function, so a lookup through the instance would find it
  // again and recurse without end. The other slot functions here do the same.
  vclassGetSlot(vobjectGetClass(), vinstanceSLOT_INIT)(instance);
  reinterpret_cast<Point *>(instance)->x = 0;
}
void pointCopy(vobject *source, vobject *destination) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY)(source, destination);
  reinterpret_cast<Point *>(destination)->x = reinterpret_cast<Point *>(source)->x;
}
// Builds a copy in memory that holds no object yet, unlike pointCopy, whose destination is already
// initialised. The superclass part is set up first, then x, and the same memory is handed back as
// the new object.
vobject *pointCopyInit(vobject *source, vobject *memory) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_COPY_INIT)(source, memory);
  reinterpret_cast<Point *>(memory)->x = reinterpret_cast<Point *>(source)->x;
  return memory;
}
void pointLoadInit(vobject *memory, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_LOAD_INIT)(memory, resource);
  // A resource without "X" makes this lookup raise after the superclass part has already loaded.
  // The failing-load test below uses that to get an error from the middle of a load.
  reinterpret_cast<Point *>(memory)->x = vresourceGetInteger(resource, N("X"));
}
// The superclass store runs first, so when it refuses the object, as it does for an unnamed class,
// "X" is never written either.
void pointStore(vobject *object, vresource resource) {
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  vresourceSetInteger(resource, N("X"), reinterpret_cast<Point *>(object)->x);
}

// testPoint -> vobjectClass.
vclass *getPointClass() {
  if (!pointClass) {
    // testPoint overrides slots but adds none, so its class record is the same size as the
    // superclass's.
    vclass *cls = vclassSpawn(vobjectGetClass(), vobjectRECORD_SIZE);
    // Instances must have room for x as well as the vobject; the slot functions write x just
    // behind it.
    vclassSetInstanceSize(cls, sizeof(Point));
    vclassSetGlobalName(cls, vscribeLiteral("testPoint"));
    vclassSetSlot(cls, vinstanceSLOT_INIT, pointInit);
    vclassSetSlot(cls, vobjectSLOT_COPY, pointCopy);
    vclassSetSlot(cls, vobjectSLOT_COPY_INIT, pointCopyInit);
    vclassSetSlot(cls, vobjectSLOT_LOAD_INIT, pointLoadInit);
    vclassSetSlot(cls, vobjectSLOT_STORE, pointStore);
    // Published only after the name and all slots are set, so a raise on the way here does not
    // leave a half-built class for the next caller.
    pointClass = cls;
  }
  return pointClass;
}

// A named subclass of testPoint with nothing of its own, and a sibling of
// testPoint: testPoint3D -> testPoint, testShape -> vobjectClass.
vclass *namedSubclass(vclass *superclass, const char *name) {
  // The record size is read from the superclass, so the same helper serves any parent. Instance
  // size and slots are left as inherited, which is why a testPoint3D still carries and stores x.
  vclass *cls = vclassSpawn(superclass, vclassGetRecordSize(superclass));
  vclassSetGlobalName(cls, vscribeLiteral(name));
  return cls;
}

vclass *getPoint3DClass() {
  // The static is initialised on the first call, so the class is spawned and named once;
  // getPointClass() runs inside it and guarantees that the superclass exists.
  static vclass *cls = namedSubclass(getPointClass(), "testPoint3D");
  return cls;
}
vclass *getShapeClass() {
  static vclass *cls = namedSubclass(vobjectGetClass(), "testShape");
  return cls;
}

// testBigPoint -> testPoint, with a field of its own that its load writes:
// its instances need more room than a Point.
typedef struct BigPoint {
  // First member for the same reason as in Point: pointLoadInit is given this address and writes
  // through it as a Point.
  Point point;
  int y;
} BigPoint;

void bigPointLoadInit(vobject *memory, vresource resource) {
  pointLoadInit(memory, resource);
  // y lies beyond the end of a Point, so running this on memory sized for a Point would write
  // outside it. The value is a constant; nothing is read from the resource for it.
  reinterpret_cast<BigPoint *>(memory)->y = 1;
}

vclass *getBigPointClass() {
  static vclass *cls = [] {
    vclass *c = namedSubclass(getPointClass(), "testBigPoint");
    // Replaces the size inherited from testPoint, which would leave no room for y.
    vclassSetInstanceSize(c, sizeof(BigPoint));
    vclassSetSlot(c, vobjectSLOT_LOAD_INIT, bigPointLoadInit);
    return c;
  }();
  return cls;
}

// A null tag leaves the object untagged. The caller owns the result and ends it with destroy().
Point *newPoint(vclass *cls, const char *tag, int x) {
  auto *point = reinterpret_cast<Point *>(vinstanceCreate(cls));
  if (tag) vobjectSetTag(&point->object, N(tag));
  point->x = x;
  return point;
}

// Takes void * so that Point and vobject pointers, and the address of a local Point, can all be
// passed without a cast.
void destroy(void *object) { vinstanceDestroy(static_cast<vinstance *>(object)); }

using restest::Path;

// Resource files of one format: created, closed and opened again.
class ObjectFile : public ::testing::TestWithParam<int> {
 protected:
  // The parameter becomes the default format for files created during the test; the earlier
  // default is kept so TearDown can put it back and other tests are unaffected.
  void SetUp() override { saved = vresourceSetDefaultFormat(static_cast<uint32_t>(GetParam())); }
  void TearDown() override { vresourceSetDefaultFormat(saved); }
  vresource create() {
    Path path("objects.res");
    return vresourceCreateFile(path.path, 0600);
  }
  // Closes the file before opening it again, so what is read afterwards comes from the stored
  // form. Callers must replace their root with the result and fetch nested resources anew, as
  // handles from the closed file are no longer valid.
  vresource reopen(vresource root) {
    vresourceCloseFile(root);
    Path path("objects.res");
    return vresourceOpenFile(path.path, vfsOPEN_READ_WRITE);
  }
  uint32_t saved = 0;
};

// Constructing a std::string from a null pointer is undefined, so a missing tag becomes visible
// text and shows up as an ordinary mismatch.
std::string tagText(const vname *name) { return name ? std::string(name) : std::string("(null)"); }

int has(vresource h, const vname *tag) {
  vresource value = 0;
  return vresourceTestGet(h, tag, &value);
}

TEST_P(ObjectFile, StoredObjectsLoadBackAfterReopenWithClassTagAndFields) {
  vresource root = create();
  Point *tagged = newPoint(getPointClass(), "Origin", 7);
  Point *untagged = newPoint(getPoint3DClass(), nullptr, -3);
  vresource deep = vresourceMake(vresourceMake(root, N("Outer")), N("Inner"));
  vobjectStore(&tagged->object, vresourceMake(deep, N("first")));
  // Stored over a dictionary that holds a "Tag": the tag goes.
  vresource second = vresourceMake(root, N("second"));
  vresourceSetTag(second, N("Tag"), N("Stale"));
  // The object has no tag, so the store must remove "Stale" rather than merely skip writing a tag;
  // otherwise the object would load back with a tag it never had.
  vobjectStore(&untagged->object, second);
  destroy(tagged);
  destroy(untagged);

  root = reopen(root);
  deep = vresourceGet(vresourceGet(root, N("Outer")), N("Inner"));
  // Both sides are name pointers, so this compares addresses: equal text has to yield the same
  // vname.
  EXPECT_EQ(vresourceGetTag(vresourceGet(deep, N("first")), N("Class")), N("testPoint"));
  auto *first = reinterpret_cast<Point *>(vobjectLoadNew(vresourceGet(deep, N("first"))));
  EXPECT_EQ(vobjectClassOf(&first->object), getPointClass());
  EXPECT_EQ(tagText(vobjectGetTag(&first->object)), "Origin");
  EXPECT_EQ(first->x, 7);

  vresource secondStored = vresourceGet(root, N("second"));
  const vname *tag = nullptr;
  EXPECT_EQ(vresourceTestGetTag(secondStored, N("Tag"), &tag), 0);
  // Deliberately left uninitialised: loading must set up the whole object without relying on
  // earlier contents.
  Point into;
  vobjectLoadInto(&into, secondStored);
  EXPECT_EQ(vobjectClassOf(&into.object), getPoint3DClass());
  EXPECT_EQ(vobjectGetTag(&into.object), nullptr);
  EXPECT_EQ(into.x, -3);
  destroy(first);
  destroy(&into);  // caller memory: not returned to a pool
  vresourceCloseFile(root);
}

TEST_P(ObjectFile, InheritanceRecordSitsInTheRootAndRecordsEachLinkOnce) {
  vresource root = create();
  Point *deepPoint = newPoint(getPoint3DClass(), "p", 1);
  vresource deep = vresourceMake(vresourceMake(root, N("a")), N("b"));
  vobjectStore(&deepPoint->object, vresourceMake(deep, N("c")));
  // The object was stored three levels down, at a/b/c, yet the record must not appear beside it,
  // only in the root.
  EXPECT_EQ(has(deep, N("vobjectInheritance")), 0);
  vresource inheritance = vresourceGet(root, N("vobjectInheritance"));
  struct Link {
    const char *cls, *superclass;
  };
  // The expected walk up from testPoint3D. vclassRoot appears only as a superclass and has no
  // entry of its own, which gives four links.
  const Link chain[] = {{"testPoint3D", "testPoint"},
                        {"testPoint", "vobjectClass"},
                        {"vobjectClass", "vinstance"},
                        {"vinstance", "vclassRoot"}};
  EXPECT_EQ(vresourceCount(inheritance), 4u);
  for (const Link &link : chain)
    EXPECT_EQ(tagText(vresourceGetTag(inheritance, N(link.cls))), link.superclass) << link.cls;

  // A sibling adds only its own link; a second store changes nothing.
  vobject *shape = vobjectSetTag(reinterpret_cast<vobject *>(vinstanceCreate(getShapeClass())), N("s"));
  vobjectStore(shape, vresourceMake(root, N("shape")));
  // testShape adds one link to vobjectClass, and the links from there upward are already recorded:
  // 4 + 1 = 5.
  EXPECT_EQ(vresourceCount(inheritance), 5u);
  EXPECT_EQ(tagText(vresourceGetTag(inheritance, N("testShape"))), "vobjectClass");
  vobjectStore(shape, vresourceMake(root, N("shape again")));
  EXPECT_EQ(vresourceCount(inheritance), 5u);
  destroy(shape);
  destroy(deepPoint);

  root = reopen(root);
  EXPECT_EQ(vresourceCount(vresourceGet(root, N("vobjectInheritance"))), 5u);
  vresourceCloseFile(root);
}

// Runs each ObjectFile test twice, once per format. The flag is nonzero and gives the suffix
// "Chunk"; 0 gives "BTree".
INSTANTIATE_TEST_SUITE_P(Formats, ObjectFile, ::testing::Values(vresourceFLAG_CHUNK, 0),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(info.param ? "Chunk" : "BTree");
                         });

// ---- the class of a stored object ---------------------------------------------------------

class StoredClass : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stored class is found by its name among the classes already built, so these must exist
    // before a test loads a resource that names them.
    getPointClass();
    getShapeClass();
    root = vresourceCreateScratch();
  }
  void TearDown() override { vresourceCloseFile(root); }
  vresource root = 0;
};

// In the third case both tags name classes that exist, so wrongly preferring "Type" would load a
// vobjectClass instead of failing, and the name comparison would catch it.
TEST_F(StoredClass, ClassWinsOverTypeAndTypeStandsInForAMissingClass) {
  struct Case {
    const char *classTag, *typeTag, *expected;
  };
  const Case cases[] = {
      {"testShape", nullptr, "testShape"},
      {nullptr, "testShape", "testShape"},
      {"testShape", "vobjectClass", "testShape"},
  };
  int n = 0;
  for (const Case &c : cases) {
    // Each case gets its own dictionary (case0, case1, case2), so tags from one case cannot
    // influence the next.
    vresource stored = vresourceMake(root, N(("case" + std::to_string(n++)).c_str()));
    if (c.classTag) vresourceSetTag(stored, N("Class"), N(c.classTag));
    if (c.typeTag) vresourceSetTag(stored, N("Type"), N(c.typeTag));
    EXPECT_EQ(vclassGetName(vobjectLoadClass(stored)), N(c.expected));
    vobject *loaded = vobjectLoadNew(stored);
    EXPECT_EQ(vclassGetName(vobjectClassOf(loaded)), N(c.expected));
    destroy(loaded);
  }
}

TEST_F(StoredClass, MissingOrUnknownClassesRaiseUndefinedClassWithTheName) {
  vresource none = vresourceMake(root, N("none"));
  // Gives the dictionary some content, so the failure comes from the missing class tag and not
  // from an empty resource.
  vresourceSetTag(none, N("Tag"), N("t"));
  vresource unknown = vresourceMake(root, N("unknown"));
  vresourceSetTag(unknown, N("Class"), N("testNowhere"));
  struct Case {
    vresource stored;
    const char *message;
    const vname *className;
  };
  const Case cases[] = {
      {none, "resource object has no class tag", nullptr},
      {unknown, "resource object's class is not defined", N("testNowhere")},
  };
  for (const Case &c : cases) {
    // The three ways into loading, class only, new object and caller's memory, must fail with the
    // same exception, message and class name.
    for (int how = 0; how < 3; ++how) {
      // A marker distinct from null, because null is the expected className when there is no class
      // tag; it shows that the handler really assigned the name.
      const vname *name = N("unset");
      // The inner handler reads className while the exception is still current, then reraises it
      // so that raisedWithMessage can report its class and message.
      auto [cls, message] = raisedWithMessage([&] {
        vexWITH_HANDLING {
          Point memory;
          if (how == 0) vobjectLoadClass(c.stored);
          if (how == 1) vobjectLoadNew(c.stored);
          if (how == 2) vobjectLoadInto(&memory, c.stored);
        } vexON_EXCEPTION {
          name = reinterpret_cast<vobjectUndefinedClassException *>(vexFindException(&vobjectUndefinedClassClass))
                     ->className;
          vexRERAISE();
        } vexEND_HANDLING;
      });
      EXPECT_EQ(cls, &vobjectUndefinedClassClass);
      // Code that handles argument errors in general therefore catches this one too.
      EXPECT_TRUE(vexClassIsSubclass(cls, &vexArgClass));
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(name, c.className);
    }
  }
}

// A file may name any class the program has built; only object classes are
// instantiated, others are refused before their slots are called.
TEST_F(StoredClass, ClassesThatAreNotObjectClassesAreRefused) {
  for (const char *name : {"vinstance", "vdelegator", "vclassRoot"}) {
    vresource stored = vresourceMake(root, N(name));
    vresourceSetTag(stored, N("Class"), N(name));
    EXPECT_EQ(raised([&] { vobjectLoadNew(stored); }), &vobjectUndefinedClassClass) << name;
  }
}

// Memory sized for a class takes only that class or a subclass that fits;
// anything else is refused before a byte of the memory is written.
TEST_F(StoredClass, LoadIntoClassRefusesClassesThatDoNotFitTheMemory) {
  // SetUp builds only testPoint and testShape. Without these calls the two names could be
  // undefined when the test runs alone, and the cases would fail for a different reason.
  getPoint3DClass();
  getBigPointClass();
  struct Case {
    const char *stored;
    const char *message;  // null: loads
  };
  // testPoint3D is below testPoint and the same size, so it fits. testBigPoint is below it but
  // larger, testShape is a sibling, and vobjectClass is above it.
  const Case cases[] = {
      {"testPoint", nullptr},
      {"testPoint3D", nullptr},
      {"testBigPoint", "resource object's class is larger than the memory's class"},
      {"testShape", "resource object's class is not the memory's class or below it"},
      {"vobjectClass", "resource object's class is not the memory's class or below it"},
  };
  for (const Case &c : cases) {
    vresource stored = vresourceMake(root, N(c.stored));
    vresourceSetTag(stored, N("Class"), N(c.stored));
    // Set for every case, so a missing "X" can never be the cause of a refusal.
    vresourceSetInteger(stored, N("X"), 5);
    Point memory;
    // A known fill pattern, so that any byte written by a refused load shows up in the comparison
    // at the end.
    std::memset(&memory, 0xA5, sizeof memory);
    if (!c.message) {
      EXPECT_EQ(vobjectLoadIntoClass(&memory, getPointClass(), stored), &memory.object) << c.stored;
      EXPECT_EQ(vclassGetName(vobjectClassOf(&memory.object)), N(c.stored));
      EXPECT_EQ(memory.x, 5);
      destroy(&memory);
      continue;
    }
    const vname *name = nullptr;
    auto [cls, message] = raisedWithMessage([&] {
      vexWITH_HANDLING {
        vobjectLoadIntoClass(&memory, getPointClass(), stored);
      } vexON_EXCEPTION {
        name = reinterpret_cast<vobjectUndefinedClassException *>(vexFindException(&vobjectUndefinedClassClass))
                   ->className;
        vexRERAISE();
      } vexEND_HANDLING;
    });
    EXPECT_EQ(cls, &vobjectUndefinedClassClass) << c.stored;
    EXPECT_EQ(message, c.message) << c.stored;
    EXPECT_EQ(name, N(c.stored));
    // Filled like memory was, so comparing the whole structs, padding included, proves the refusal
    // came before any write.
    Point untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    EXPECT_EQ(std::memcmp(&memory, &untouched, sizeof memory), 0) << c.stored;
  }
}

TEST_F(StoredClass, UndefinedClassDumpNamesTheClass) {
  // tmpfile returns null when it cannot create a file; the assertion ends the test there, before
  // the stream is used.
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  vexWITH_HANDLING {
    vresource stored = vresourceMake(root, N("x"));
    vresourceSetTag(stored, N("Class"), N("testMissing"));
    vobjectLoadNew(stored);
  } vexON_EXCEPTION {
    vexDumpChain(vdebugStreamFromFile(file));
    vexDISCARD();
  } vexEND_HANDLING;
  // C requires a flush or a reposition between writing and reading the same stream; rewinding also
  // starts the read at the beginning of the dump.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // c is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  EXPECT_NE(text.find("\tclass name: testMissing\n"), std::string::npos) << text;
}

// The resource names testPoint but has no "X", so the object is allocated and partly loaded when
// pointLoadInit raises. That error must reach the caller unchanged, and the instance must go back
// to its pool.
TEST_F(StoredClass, AFailingSubclassLoadPassesItsErrorThroughWithoutLeaking) {
  vresource stored = vresourceMake(root, N("no x"));
  vresourceSetTag(stored, N("Class"), N("testPoint"));
  Point *live = newPoint(getPointClass(), nullptr, 0);  // makes the pool
  // The baseline already counts live. The failed load may take another instance for a while, but
  // the count must be back at this figure afterwards.
  size_t inUse = vpoolCountInUse(vclassGetInstancePool(getPointClass()));
  const vexClass *cls = raised([&] { vobjectLoadNew(stored); });
  EXPECT_NE(cls, nullptr);
  EXPECT_NE(cls, &vobjectUndefinedClassClass);
  EXPECT_EQ(vpoolCountInUse(vclassGetInstancePool(getPointClass())), inUse);
  destroy(live);
}

TEST_F(StoredClass, AnUnnamedClassIsRefusedBeforeAnythingIsWritten) {
  vclass *unnamed = vclassSpawn(vobjectGetClass(), vobjectRECORD_SIZE);
  // The object has a tag, so a store that checked the class name too late would leave a visible
  // entry in target.
  vobject *object = vobjectSetTag(reinterpret_cast<vobject *>(vinstanceCreate(unnamed)), N("t"));
  // Created empty beforehand, so the count of 0 below shows that the refused store added nothing.
  vresource target = vresourceCreate(root, N("target"), vresDICTIONARY);
  auto [cls, message] = raisedWithMessage([&] { vobjectStore(object, target); });
  EXPECT_EQ(cls, &vobjectUnnamedClassClass);
  EXPECT_TRUE(vexClassIsSubclass(cls, &vexArgClass));
  EXPECT_EQ(message, "classes require a name to store objects");
  EXPECT_EQ(vresourceCount(target), 0u);
  EXPECT_EQ(has(root, N("vobjectInheritance")), 0);
  destroy(object);
  // The class goes last, since its instance still needs it while being destroyed.
  vclassDestroy(unnamed);
}

// ---- copies ----------------------------------------------------------------------------

TEST(ObjectCopy, ClonesKeepTheSubclassAndCopyReplacesState) {
  // testPoint3D defines no copy slots of its own, so x can only arrive through the ones inherited
  // from testPoint.
  Point *source = newPoint(getPoint3DClass(), "src", 42);
  auto *clone = reinterpret_cast<Point *>(vobjectClone(&source->object));
  EXPECT_EQ(vobjectClassOf(&clone->object), getPoint3DClass());
  EXPECT_EQ(vobjectGetTag(&clone->object), N("src"));
  EXPECT_EQ(clone->x, 42);

  Point into;
  EXPECT_EQ(vobjectCloneInto(&source->object, &into), &into.object);
  EXPECT_EQ(vobjectClassOf(&into.object), getPoint3DClass());
  EXPECT_EQ(into.x, 42);

  // Starts with no tag and x at 0, so both checks after the copy can pass only if vobjectCopy
  // replaced the existing state.
  Point *destination = newPoint(getPoint3DClass(), nullptr, 0);
  vobjectCopy(&source->object, &destination->object);
  EXPECT_EQ(vobjectGetTag(&destination->object), N("src"));
  EXPECT_EQ(destination->x, 42);

  vobject *plain = reinterpret_cast<vobject *>(vinstanceCreate(vobjectGetClass()));
  EXPECT_EQ(vobjectGetTag(plain), nullptr);
  // vobjectSetTag returns the object it was given, which lets other tests wrap it around a
  // creation call.
  EXPECT_EQ(vobjectSetTag(plain, N("plain")), plain);
  EXPECT_EQ(vclassGetName(vobjectGetClass()), N("vobjectClass"));
  // The list mixes pool instances with the local into; destroy() accepts both.
  for (void *object : {static_cast<void *>(source), static_cast<void *>(clone), static_cast<void *>(&into),
                       static_cast<void *>(destination), static_cast<void *>(plain)})
    destroy(object);
}

}  // namespace
