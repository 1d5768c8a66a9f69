// Exceptions: matching by subclass, chains, discarding, re-raising, the
// dump format, the uncaught report and the fatal ends of the handler and
// exception stacks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "runtime/vdebug.h"
#include "runtime/vex.h"
#include "runtime/vmem.h"
#include "runtime/tests/support/runtime_test.h"

namespace {

// Exceptions are raised with _vexGenerate inside vexWITH_HANDLING regions, and the handler parts
// check what the lookup, the dump and the chain of records then show. A record stays current until
// vexDISCARD drops it, so a handler that leaves it out makes the chain longer for whatever
// follows; some tests rely on that. Small helpers turn the chain into text or a length, and tables
// drive the tests of class matching, class paths and dump text. The fatal cases run in a child
// process through EXPECT_EXIT, which checks the exit status and matches stderr against a regular
// expression.
const char kUncaughtHeader[] = "An error has occurred.  The following chain of information is available:\n";

// The chain as vexDumpChain prints it.
std::string dumpText() {
  // vexDumpChain writes to a stream and not into a buffer, so the text takes a detour through an
  // unnamed temporary file that disappears when it is closed.
  FILE *file = std::tmpfile();
  vexDumpChain(vdebugStreamFromFile(file));
  // C streams need a flush or a reposition between writing and reading; rewind also goes back to
  // the start, where the dump begins.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  // The count from fread decides how much is appended, because the buffer has no terminating null.
  // A count of 0 at the end of the file stops the loop.
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

// Follows the `older` links from the newest record down; with no current exception the loop body
// does not run and the answer is 0.
int chainLength() {
  int length = 0;
  for (vexException *record = vexGetCurrentException(); record; record = record->older) ++length;
  return length;
}

// Raises `raised` in a guarded region whose handler asks for `handled`.
bool handlerFinds(const vexClass *raised, const vexClass *handled) {
  // The handler part is entered for a raise of any class here; the lookup and not the entry
  // decides the match. The discard runs whether or not the class was found, so the caller gets the
  // chain back as it was.
  bool found = false;
  vexWITH_HANDLING {
    _vexGenerate(raised, vexEND);
  } vexON_EXCEPTION {
    found = vexFindException(handled) != nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  return found;
}

// One raise and one lookup. The direction matters: a raised Arg/Range is found by a search for
// Arg, but a raised Arg is not found by a search for Arg/Range.
struct MatchCase {
  const vexClass *raised;
  const vexClass *handled;
  bool caught;
};

TEST(VexTest, HandlersMatchTheirClassAndItsSubclasses) {
  // Besides parent and child in both directions, the pairs cover a grandchild (Arg/Arg/Tag for
  // Arg) and siblings (Memory/Realloc for Memory/Alloc). The last pair has similar names under
  // different parents, Value and Arg, and must not match.
  const MatchCase cases[] = {
      {&vexArgRangeClass, &vexArgClass, true},
      {&vexArgNotUnderstoodClass, &vexArgClass, true},
      {&vexArgNullClass, &vexArgRangeClass, false},
      {&vexArgClass, &vexArgRangeClass, false},
      {&vexArgRangeClass, &vexRootClass, true},
      {&vexModuleLimitClass, &vexRootClass, true},
      {&vexArgArgTagClass, &vexArgArgClass, true},
      {&vexArgArgTagClass, &vexArgClass, true},
      {&vexMemoryReallocClass, &vexMemoryAllocClass, false},
      {&vexFSIOReadClass, &vexFSIOErrorClass, true},
      {&vexFSIOReadClass, &vexFileSystemClass, true},
      {&vexFSMaxPathLengthClass, &vexFSSystemClass, true},
      {&vexFSAccessClass, &vexFSIOErrorClass, false},
      {&vexValueNullValueClass, &vexValueClass, true},
      {&vexValueClass, &vexValueNullValueClass, false},
      {&vexValueNullValueClass, &vexArgNullClass, false},
  };
  for (const MatchCase &c : cases) {
    SCOPED_TRACE(std::string(c.raised->name) + " for " + c.handled->name);
    EXPECT_EQ(handlerFinds(c.raised, c.handled), c.caught);
    // A record left over from one case could be found by the lookup of the next and falsify its
    // result.
    EXPECT_EQ(vexGetCurrentException(), nullptr);
  }
  // The top frame has no older one beneath it, which shows that the regions opened by the cases
  // have popped their frames.
  EXPECT_EQ(_vexGetTopHandler()->previous, nullptr);
}

TEST(VexTest, ClassPathsNameEveryClassFromTheRoot) {
  // The root alone gives a single slash; each further class adds its name and a closing slash. A
  // slash inside a name, as in I/O Error, is not escaped, so a path cannot be split back into
  // class names at the slashes.
  const struct {
    const vexClass *exClass;
    const char *path;
  } cases[] = {
      {&vexRootClass, "/"},
      {&vexArgRangeClass, "/Arg/Range/"},
      {&vexArgNotOpenClass, "/Arg/Not Open/"},
      {&vexArgArgTagClass, "/Arg/Arg/Tag/"},
      {&vexReturnNullClass, "/Return/Null/"},
      {&vexValueNullValueClass, "/Value/Null Value/"},
      {&vexModuleUnimplementedClass, "/Module/Unimplemented/"},
      {&vexFSInterruptedClass, "/File System/System/Interrupted System Call /"},
      {&vexFSMaxPathLengthClass, "/File System/System/System Maximum/Maximimum Path Length/"},
      {&vexFSMaxFilesOpenClass, "/File System/System/System Maximum/Maximum Files Open/"},
      {&vexFSIOWriteClass, "/File System/I/O Error/I/O Write/"},
      {&vexFSDirectoryNotEmptyClass, "/File System/User Request/Directory Not Empty/"},
      {&vexFSNameDirectoryNameClass, "/File System/Name/Directory Name/"},
  };
  for (const auto &c : cases) {
    char buffer[128];
    EXPECT_EQ(vexClassPath(c.exClass, buffer, sizeof buffer), std::strlen(c.path));
    EXPECT_STREQ(buffer, c.path);
  }
  // A short buffer keeps what fits and still answers the whole length.
  char small[6];
  // "/Arg/Range/" has 11 characters. Six bytes hold five of them and the terminating null, which
  // leaves "/Arg/". An answer that is not smaller than the buffer therefore tells the caller that
  // the text was cut.
  EXPECT_EQ(vexClassPath(&vexArgRangeClass, small, sizeof small), 11u);
  EXPECT_STREQ(small, "/Arg/");
}

// `raise` is a plain function pointer, so the lambdas in the table must not capture anything.
// `expected` is the whole dump, tabs and line ends included.
struct DumpCase {
  const char *name;
  void (*raise)();
  std::string expected;
};

TEST(VexTest, DumpPrintsTheRootFieldsFirstThenEachClassOwn) {
  // A raise notes a nonzero errno by itself, so the cases that are not about errno set it to 0
  // first; otherwise a stale value would add a line to the dump. An explicit vexSetErrno wins over
  // the noted value: with errno at ENOENT and 300 passed, only 300 is printed. The order of the
  // setters does not matter to the output, as the tag case shows: it passes the tag first, yet the
  // position is printed first.
  const DumpCase cases[] = {
      {"message and procedure",
       [] {
         errno = 0;
         _vexGenerate(&vexArgRangeClass, vexSetMessage, "x", vexSetProcedureName, "vthingDo", vexEND);
       },
       "    error 1: /Arg/Range/\n\tmessage: x\n\tprocedure name: vthingDo\n"},
      {"errno noted at the raise",
       [] {
         errno = ENOENT;
         _vexGenerate(&vexFSNameClass, vexEND);
       },
       std::string("    error 1: /File System/Name/\n\terrno: 2: ") + std::strerror(ENOENT) + "\n"},
      {"errno set by the setter, without a text",
       [] {
         errno = ENOENT;
         _vexGenerate(&vexRootClass, vexSetErrno, 300, vexEND);
       },
       "    error 1: /\n\terrno: 300\n"},
      {"argument position",
       [] {
         errno = 0;
         _vexGenerate(&vexArgNullClass, vexSetArgPosition, 3, vexEND);
       },
       "    error 1: /Arg/Null/\n\targument position: 3\n"},
      {"selector",
       [] {
         errno = 0;
         _vexGenerate(&vexArgNotUnderstoodClass, vclassSetSelectorArg, "Open", vexEND);
       },
       "    error 1: /Arg/Not Understood/\n\tselector: Open\n"},
      {"tag after the position",
       [] {
         errno = 0;
         _vexGenerate(&vexArgArgTagClass, vexSetTagArg, "Title", vexSetArgPosition, 2, vexEND);
       },
       "    error 1: /Arg/Arg/Tag/\n\targument position: 2\n\ttag: \"Title\"\n"},
      {"requested size",
       [] {
         errno = 0;
         _vexGenerate(&vexMemoryAllocClass, _vmemSetRequestedSize, size_t{1234}, vexEND);
       },
       "    error 1: /Memory/Alloc/\n\trequested size: 1234\n"},
      {"block and size",
       [] {
         errno = 0;
         _vexGenerate(&vexMemoryReallocClass, _vmemSetBlock, reinterpret_cast<void *>(0x1230), _vmemSetReallocSize,
                      size_t{99}, vexEND);
       },
       "    error 1: /Memory/Realloc/\n\tblock: 0x1230\n\trequested size: 99\n"},
      {"array and index, without new lines",
       [] {
         errno = 0;
         _vexGenerate(&vexArrayIndexClass, _varraySetArrayArg, reinterpret_cast<const void *>(0xabc0),
                      _varraySetIndexArg, 7L, vexEND);
       },
       "    error 1: /Array/Index/\n\tarray: 0xabc0\tarray index: 7"},
      {"a field the class lacks is taken from the list but not stored",
       [] {
         errno = 0;
         _vexGenerate(&vexModuleClass, vexSetArgPosition, 9, vexSetTagArg, "t", vexSetMessage, "after", vexEND);
       },
       "    error 1: /Module/\n\tmessage: after\n"},
  };
  // Each case is raised and discarded in a region of its own, so its record is the only one in the
  // chain and is numbered error 1.
  for (const DumpCase &c : cases) {
    SCOPED_TRACE(c.name);
    vexWITH_HANDLING {
      c.raise();
    } vexON_EXCEPTION {
      EXPECT_EQ(dumpText(), c.expected);
      vexDISCARD();
    } vexEND_HANDLING;
  }
}

// Once the inner handler part runs, its own frame no longer receives raises, so the second raise
// goes to the outer region. The chain is ordered newest first: Memory/Alloc is error 1 and
// Arg/Null is error 2. The lookup for Arg/Null passes over the newer record, which does not match,
// and answers the older one.
TEST(VexTest, RaiseInCleanupChainsOnTopAndOuterHandlerStillFindsTheOlder) {
  // Set in the outer handler and checked after the region, because the expectations in that
  // handler would be skipped silently if it did not run.
  bool outerRan = false;
  vexWITH_HANDLING {
    vexWITH_HANDLING {
      errno = 0;
      _vexGenerate(&vexArgNullClass, vexSetMessage, "first", vexEND);
    } vexON_EXCEPTION {
      EXPECT_NE(vexFindException(&vexArgNullClass), nullptr);
      // Clean-up that fails in its turn.
      errno = 0;
      _vexGenerate(&vexMemoryAllocClass, _vmemSetRequestedSize, size_t{64}, vexEND);
    } vexEND_HANDLING;
  } vexON_EXCEPTION {
    outerRan = true;
    vexException *newest = vexGetCurrentException();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->exClass, &vexMemoryAllocClass);
    EXPECT_EQ(chainLength(), 2);
    vexException *older = vexFindException(&vexArgNullClass);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older, newest->older);
    EXPECT_STREQ(older->message, "first");
    EXPECT_EQ(dumpText(),
              "    error 1: /Memory/Alloc/\n\trequested size: 64\n"
              "    error 2: /Arg/Null/\n\tmessage: first\n");
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(outerRan);
  // One discard removes both records, since nothing was current when the outer region was entered.
  EXPECT_EQ(vexGetCurrentException(), nullptr);
}

// vexDISCARD does not empty the chain; it goes back to the exception that was current when its
// region was entered. The test needs such an older exception, so the first handler part is left
// empty on purpose.
TEST(VexTest, DiscardRestoresTheExceptionCurrentAtThePush) {
  // A handled exception that nobody discarded stays current.
  vexWITH_HANDLING {
    _vexGenerate(&vexValueClass, vexEND);
  } vexON_EXCEPTION {
  } vexEND_HANDLING;
  vexException *before = vexGetCurrentException();
  ASSERT_NE(before, nullptr);

  // The innermost handler raises Arg/Null on top of Arg/Range, the middle one passes it on, and
  // the outermost sees three records: Arg/Null, Arg/Range and `before`. Its single discard takes
  // off the upper two.
  vexWITH_HANDLING {
    vexWITH_HANDLING {
      vexWITH_HANDLING {
        _vexGenerate(&vexArgRangeClass, vexEND);
      } vexON_EXCEPTION {
        _vexGenerate(&vexArgNullClass, vexEND);
      } vexEND_HANDLING;
    } vexON_EXCEPTION {
      vexRERAISE();
    } vexEND_HANDLING;
  } vexON_EXCEPTION {
    EXPECT_EQ(chainLength(), 3);
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_EQ(vexGetCurrentException(), before);

  // The space above it is free again: the next record follows it directly.
  vexWITH_HANDLING {
    _vexGenerate(&vexArgClass, vexEND);
  } vexON_EXCEPTION {
    vexException *next = vexGetCurrentException();
    EXPECT_EQ(reinterpret_cast<char *>(next), reinterpret_cast<char *>(before) + vexValueClass.recordSize);
    EXPECT_EQ(next->older, before);
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_EQ(vexGetCurrentException(), before);
}

// A re-raise adds no record, so the outer handler must see the same address and a chain of length
// 1. Control must not return to the statement after the inner region, which is why a failure is
// planted there.
TEST(VexTest, ReraisePassesTheSameChainToTheNextFrame) {
  // After the region these serve only as addresses to compare; the record has been discarded by
  // then and must not be read through them.
  vexException *seenInner = nullptr;
  vexException *seenOuter = nullptr;
  vexWITH_HANDLING {
    vexWITH_HANDLING {
      _vexGenerate(&vexArgRangeClass, vexSetMessage, "once", vexEND);
    } vexON_EXCEPTION {
      seenInner = vexGetCurrentException();
      vexRERAISE();
    } vexEND_HANDLING;
    ADD_FAILURE() << "the re-raise came back";
  } vexON_EXCEPTION {
    seenOuter = vexGetCurrentException();
    EXPECT_EQ(chainLength(), 1);
    vexDISCARD();
  } vexEND_HANDLING;
  // Without this check two null pointers would compare equal, and the test would pass although
  // neither handler had run.
  ASSERT_NE(seenInner, nullptr);
  EXPECT_EQ(seenOuter, seenInner);
}

TEST(VexTest, RecordsArePackedAndThirtyTwoRootRecordsFit) {
  vexException *previous = nullptr;
  for (int i = 0; i < vportEXCEPTION_STACK_ROOT_RECORDS; ++i) {
    // The empty handler part keeps the record current after the region ends, so each round stacks
    // one more root record on the last.
    vexWITH_HANDLING {
      _vexGenerate(&vexRootClass, vexEND);
    } vexON_EXCEPTION {
    } vexEND_HANDLING;
    vexException *record = vexGetCurrentException();
    // The first record has nothing below it to measure from. Later ones must start exactly
    // recordSize bytes after their predecessor, with no gap between them.
    if (previous) {
      EXPECT_EQ(reinterpret_cast<char *>(record), reinterpret_cast<char *>(previous) + vexRootClass.recordSize);
    }
    EXPECT_EQ(record->older, previous);
    previous = record;
  }
  EXPECT_EQ(chainLength(), vportEXCEPTION_STACK_ROOT_RECORDS);
}

// A C++ exception that was not raised through _vexGenerate passes both inner regions without
// entering their handler parts, but unwinding must still pop their frames.
TEST(VexTest, ForeignExceptionLeavesTheHandlerStackIntact) {
  // Taken before any region is opened, so the comparison at the end covers both ways of leaving
  // one: by unwinding and through the handler part.
  vexHandler *bottom = _vexGetTopHandler();
  bool foreignCaught = false;
  bool outerFound = false;
  // The try block lies inside this region, so the foreign exception is caught before it can cross
  // the outer frame.
  vexWITH_HANDLING {
    try {
      vexWITH_HANDLING {
        vexWITH_HANDLING {
          throw std::runtime_error("foreign");
        } vexON_EXCEPTION {
          ADD_FAILURE() << "a foreign exception reached a handler";
        } vexEND_HANDLING;
      } vexON_EXCEPTION {
        ADD_FAILURE() << "a foreign exception reached a handler";
      } vexEND_HANDLING;
    } catch (const std::runtime_error &) {
      foreignCaught = true;
    }
    // Had the inner frames stayed, this raise would go to a dead frame.
    _vexGenerate(&vexValueClass, vexEND);
  } vexON_EXCEPTION {
    outerFound = vexFindException(&vexValueClass) != nullptr;
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_TRUE(foreignCaught);
  EXPECT_TRUE(outerFound);
  EXPECT_EQ(_vexGetTopHandler(), bottom);
}

// A raise travels as a C++ exception, so catch (...) can intercept it before the inner handler
// part is reached. The second raise then takes its place and innerRan stays false. The record of
// the first remains in the chain all the same, and the outer handler finds both classes.
TEST(VexTest, RaiseInCleanupDuringUnwindingGoesToTheOlderFrame) {
  bool innerRan = false;
  bool outerFoundBoth = false;
  vexWITH_HANDLING {
    vexWITH_HANDLING {
      try {
        _vexGenerate(&vexArgNullClass, vexEND);
      } catch (...) {
        // Clean-up on the way to the inner frame fails: the inner frame was
        // already popped, so the new raise goes to the outer one.
        _vexGenerate(&vexMemoryClass, vexEND);
      }
    } vexON_EXCEPTION {
      innerRan = true;
    } vexEND_HANDLING;
  } vexON_EXCEPTION {
    outerFoundBoth = vexFindException(&vexMemoryClass) && vexFindException(&vexArgNullClass);
    vexDISCARD();
  } vexEND_HANDLING;
  EXPECT_FALSE(innerRan);
  EXPECT_TRUE(outerFoundBoth);
  EXPECT_EQ(vexGetCurrentException(), nullptr);
}

using VexDeathTest = testing::Test;

// A raise outside any region has nowhere to go, so the report is written and the process ends with
// status 1. In the pattern, [.] matches a literal dot.
TEST(VexDeathTest, UncaughtExceptionIsReportedOnStderrAndInTheLog) {
  EXPECT_EXIT(
      {
        errno = 0;
        _vexGenerate(&vexArgRangeClass, vexSetMessage, "x", vexEND);
      },
      testing::ExitedWithCode(1),
      "An error has occurred[.]  The following chain of information is available:\n"
      "    error 1: /Arg/Range/\n\tmessage: x\n");
  // The child's log file outlives it and is compared here. This is an exact text comparison and
  // not a pattern, so the header constant carries plain dots.
  EXPECT_EQ(readFile("vdebug.log"), std::string(kUncaughtHeader) + "    error 1: /Arg/Range/\n\tmessage: x\n");
}

// The handler's own region can no longer take the re-raise and no other is open. The closing $ in
// the pattern allows no text after the one record, so a second entry for the re-raise itself would
// fail the test.
TEST(VexDeathTest, ReraiseWithNoFrameLeftReportsTheExistingChain) {
  EXPECT_EXIT(
      {
        vexWITH_HANDLING {
          errno = 0;
          _vexGenerate(&vexArgNullClass, vexSetMessage, "gone", vexEND);
        } vexON_EXCEPTION {
          vexRERAISE();
        } vexEND_HANDLING;
      },
      testing::ExitedWithCode(1), "available:\n    error 1: /Arg/Null/\n\tmessage: gone\n$");
}

// The regions in the loop fill the stack by not discarding, and the next raise is fatal even
// though a region is open to take it. The existing chain is printed before the overflow message
// and ends at error 32, so the refused record is not part of it. That number is written out in the
// pattern and must follow any change of vportEXCEPTION_STACK_ROOT_RECORDS.
TEST(VexDeathTest, ThirtyThirdRecordOverflowsTheExceptionStack) {
  for (int i = 0; i < vportEXCEPTION_STACK_ROOT_RECORDS; ++i) {
    vexWITH_HANDLING {
      errno = 0;
      _vexGenerate(&vexRootClass, vexEND);
    } vexON_EXCEPTION {
    } vexEND_HANDLING;
  }
  // If the stack were not full, the raise below would simply be handled and the child would not
  // end as expected.
  ASSERT_EQ(chainLength(), vportEXCEPTION_STACK_ROOT_RECORDS);
  EXPECT_EXIT(
      {
        vexWITH_HANDLING {
          _vexGenerate(&vexRootClass, vexEND);
        } vexON_EXCEPTION {
        } vexEND_HANDLING;
      },
      testing::ExitedWithCode(1), "    error 32: /\n_vexGenerate: Exception stack overflow: Terminated[.]\n$");
}

// Frames must be popped in the reverse order of their pushes. The first statement pops with
// nothing pushed; the second pushes `lower`, then `upper`, and pops `lower`. The message names the
// place passed to the pop, 12 and 22, and not the places of the pushes, 20 and 21. Each statement
// has its own child process, so the frames left by one do not reach the other.
TEST(VexDeathTest, HandlerStackMisuseIsFatal) {
  EXPECT_EXIT(
      {
        vexHandler frame;
        _vexPopHandler(&frame, "tests", "misuse.cpp", 12);
      },
      testing::ExitedWithCode(1),
      "_vexPopHandler: corrupt stack:\n\t\tcall from tests: misuse[.]cpp, 12 attempted to pop off empty handler "
      "stack: Terminated[.]\n");
  EXPECT_EXIT(
      {
        vexHandler lower;
        vexHandler upper;
        _vexPushHandler(&lower, "tests", "misuse.cpp", 20);
        _vexPushHandler(&upper, "tests", "misuse.cpp", 21);
        _vexPopHandler(&lower, "tests", "misuse.cpp", 22);
      },
      testing::ExitedWithCode(1),
      "_vexPopHandler: corrupt stack:\n\t\tcall from tests: misuse[.]cpp, 22 attempted to pop non-topmost "
      "handler: Terminated[.]\n");
}

}  // namespace
