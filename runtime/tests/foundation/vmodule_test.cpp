// Modules: slot reservation and allocation, per-module data through one
// slot, shutdown order, destroying twice, and the module exit cleanup.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/vex.h"
#include "runtime/vmain.h"
#include "runtime/vmem.h"
#include "runtime/vmodule.h"
#include "runtime/vpool.h"

namespace {

// What the callbacks below did, in order.
char trail[256];

void note(const char *what) {
  std::strncat(trail, what, sizeof trail - std::strlen(trail) - 1);
  std::strncat(trail, " ", sizeof trail - std::strlen(trail) - 1);
}

void shutdownA() { note("a"); }
void shutdownB() { note("b"); }
void shutdownC() { note("c"); }
void exitFirst() { note("exit1"); }
void exitSecond() { note("exit2"); }

// Runs `body` and answers the message of the exception of `exClass` it
// raised, or null when it raised none.
template <typename Body>
const char *raisedMessage(const vexClass *exClass, Body body) {
  const char *message = nullptr;
  vexWITH_HANDLING {
    body();
  } vexON_EXCEPTION {
    vexException *exception = vexFindException(exClass);
    message = exception && exception->message ? exception->message : "(no message)";
    vexDISCARD();
  } vexEND_HANDLING;
  return message;
}

TEST(VmoduleTest, NinetySixSlotsThenModuleLimit) {
  void **first = vmoduleReserveSlot();
  for (int i = 1; i < vmoduleSLOT_COUNT; ++i) EXPECT_EQ(vmoduleReserveSlot(), first + i);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const char *message = raisedMessage(&vexModuleLimitClass, [] { vmoduleReserveSlot(); });
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "module limit exceeded");
  }
}

TEST(VmoduleTest, AllocatingASlotTwiceKeepsTheOldData) {
  void **slot = vmoduleReserveSlot();
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(vmoduleAllocSlot(slot, 32), vmoduleGetCurrent());
  void *data = *slot;
  ASSERT_NE(data, nullptr);
  std::memcpy(data, "kept", 5);
  const char *message = raisedMessage(&vexModuleStartupClass, [slot] { vmoduleAllocSlot(slot, 32); });
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "module is already allocated");
  EXPECT_EQ(*slot, data);
  EXPECT_STREQ(static_cast<char *>(*slot), "kept");
  // A pointer that is not a reserved slot is refused.
  void *stray = nullptr;
  EXPECT_NE(raisedMessage(&vexArgRangeClass, [&stray] { vmoduleAllocSlot(&stray, 8); }), nullptr);
}

TEST(VmoduleTest, EachModuleSeesItsOwnDataThroughOneSlot) {
  void **slot = vmoduleReserveSlot();
  vmodule *mainModule = vmoduleGetMain();
  EXPECT_EQ(vmoduleGetCurrent(), mainModule);
  vmoduleAllocSlot(slot, 8);
  void *mainData = *slot;

  vmodule *other = vmoduleCreate();
  EXPECT_EQ(vmoduleGetCurrent(), other);
  EXPECT_EQ(*slot, nullptr);
  vmoduleAllocSlot(slot, 8);
  void *otherData = *slot;
  EXPECT_NE(otherData, mainData);

  vmoduleSetCurrent(mainModule);
  EXPECT_EQ(*slot, mainData);
  // A slot reserved while another module is current starts empty everywhere.
  void **later = vmoduleReserveSlot();
  vmoduleSetCurrent(other);
  EXPECT_EQ(*slot, otherData);
  EXPECT_EQ(*later, nullptr);

  // A manager may move its data in place; the module frees the moved block.
  *slot = vmemRealloc(*slot, 4096);
  otherData = *slot;
  vmoduleSetCurrent(mainModule);
  vmoduleSetCurrent(other);
  EXPECT_EQ(*slot, otherData);

  vmoduleDestroy(other);
  EXPECT_EQ(vmoduleGetCurrent(), mainModule);
  EXPECT_EQ(*slot, mainData);
}

TEST(VmoduleTest, ShutdownsRunNewestFirstAndOnlyOnce) {
  void **slot = vmoduleReserveSlot();
  vmodule *module = vmoduleCreate();
  vmoduleAllocSlot(slot, 64);
  vmoduleAddShutdown(shutdownA);
  vmoduleAddShutdown(shutdownB);
  vmoduleAddShutdown(shutdownC);
  vmoduleSetCurrent(vmoduleGetMain());
  vmoduleAddShutdown(shutdownA);  // the main module's own

  vmoduleDestroy(module);
  EXPECT_STREQ(trail, "c b a ");
  EXPECT_EQ(vmoduleGetCurrent(), vmoduleGetMain());
  EXPECT_EQ(*slot, nullptr);
  EXPECT_TRUE(module->shutDown);

  vmoduleDestroy(module);
  EXPECT_STREQ(trail, "c b a ");
  EXPECT_STREQ(raisedMessage(&vexModuleStateClass, [module] { vmoduleSetCurrent(module); }),
               "module has been shut down");
}

TEST(VmoduleTest, MoreThanNinetySixShutdownsAllRun) {
  static int count;
  vmodule *module = vmoduleCreate();
  for (int i = 0; i < 200; ++i) vmoduleAddShutdown([] { ++count; });
  vmoduleDestroy(module);
  EXPECT_EQ(count, 200);
}

// Two managers of one module: the holder's shutdown gives back a record
// of the owner's pool, which the module took over. Whichever started
// first, the pool is destroyed only after every shutdown has run (a freed
// chunk written to would stop the test under the sanitizer), and its
// pointer is cleared then.
vpool *ownerPool;
void *held;
void ownerShutdown() { note("owner"); }
void holderShutdown() {
  note("holder");
  vpoolFree(ownerPool, held);
  EXPECT_EQ(vpoolCountInUse(ownerPool), 0u);
}

TEST(VmoduleTest, APoolTheModuleTookOverOutlivesEveryShutdownOfTheModule) {
  for (const bool ownerFirst : {true, false}) {
    SCOPED_TRACE(ownerFirst ? "the owner started first" : "the holder started first");
    trail[0] = '\0';
    vmodule *module = vmoduleCreate();
    auto startOwner = [module] {
      ownerPool = vpoolCreate(32);
      vmoduleAdoptPool(module, &ownerPool);
      vmoduleAddShutdown(ownerShutdown);
    };
    if (ownerFirst) startOwner();
    vmoduleAddShutdown(holderShutdown);
    if (!ownerFirst) startOwner();
    held = vpoolAlloc(ownerPool);
    vmoduleDestroy(module);
    EXPECT_STREQ(trail, ownerFirst ? "holder owner " : "owner holder ");
    EXPECT_EQ(ownerPool, nullptr);
    EXPECT_STREQ(raisedMessage(&vexModuleStateClass, [module] { vmoduleAdoptPool(module, &ownerPool); }),
                 "module has been shut down");
  }
}

// The main module's pools outlive the module exit list as well: an exit
// function may give back records of them.
void exitHolder() {
  note("exit");
  vpoolFree(ownerPool, held);
}

TEST(VmoduleTest, TheMainModulesPoolsOutliveTheExitList) {
  ownerPool = vpoolCreate(32);
  vmoduleAdoptPool(vmoduleGetMain(), &ownerPool);
  held = vpoolAlloc(ownerPool);
  vmoduleAddExitHandler(exitHolder);
  trail[0] = '\0';
  _vmoduleCleanup();
  EXPECT_STREQ(trail, "exit ");
  EXPECT_EQ(ownerPool, nullptr);
}

TEST(VmoduleTest, ExitCleanupDestroysTheMainModuleThenRunsTheExitListOnce) {
  void **slot = vmoduleReserveSlot();
  vmoduleAllocSlot(slot, 16);
  vmoduleAddShutdown(shutdownA);
  vmoduleAddShutdown(shutdownB);
  vmoduleAddExitHandler(exitFirst);
  vmoduleAddExitHandler(exitSecond);
  vmodule *leftOver = vmoduleCreate();
  vmoduleAddShutdown(shutdownC);
  vmoduleDestroy(leftOver);
  trail[0] = '\0';
  vmodule *oldMain = vmoduleGetMain();

  _vmoduleCleanup();
  EXPECT_STREQ(trail, "b a exit2 exit1 ");
  EXPECT_EQ(*slot, nullptr);
  _vmoduleCleanup();
  EXPECT_STREQ(trail, "b a exit2 exit1 ");

  // Later use gets a fresh main module with empty slots.
  vmodule *fresh = vmoduleGetCurrent();
  EXPECT_EQ(fresh, vmoduleGetMain());
  (void)oldMain;
  EXPECT_EQ(*slot, nullptr);
  vmoduleAllocSlot(slot, 16);
}

using VmoduleDeathTest = testing::Test;

void printTrail() { std::fprintf(stderr, "[%s]\n", trail); }
// A manager's exit callback registered after the module manager started: it
// must run before the clean-up that destroys the modules it still uses.
void noteNewer() { std::strcat(trail, "newer "); }

TEST(VmoduleDeathTest, ProcessExitRunsTheCleanupAndLeaksNothing) {
  EXPECT_EXIT(
      {
        vmainAtExit(printTrail);  // older than the cleanup: runs after it
        void **slot = vmoduleReserveSlot();
        vmoduleAllocSlot(slot, 100);
        vmoduleAddShutdown(shutdownA);
        vmoduleAddExitHandler(exitFirst);
        vmoduleAddExitHandler(exitSecond);
        vmainAtExit(noteNewer);
        vmoduleSetCleanupAtExit(1);  // registers nothing a second time
        vmodule *module = vmoduleCreate();
        vmoduleAllocSlot(slot, 100);
        vmoduleAddShutdown(shutdownB);
        vmoduleDestroy(module);
        vmoduleDestroy(module);
        vmoduleCreate();  // never destroyed: its record stays reachable
        vmainExit(0);
      },
      testing::ExitedWithCode(0), "^\\[b newer a exit2 exit1 \\]\n$");
}

}  // namespace
