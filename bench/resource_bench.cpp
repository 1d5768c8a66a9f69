// Resource files: building a file of 100,000 entries in nested dictionaries
// and reading 1,000,000 random entries back, in each storage format, beside
// the same work in SQLite (one table, one transaction, prepared statements)
// and raw key lookups in LMDB; removing 10,000 children of one dictionary by
// handle and by tag in each format; and removing a million sequential
// pointer keys from a dictionary; and writing an array of 100,000 integers
// element by element into a b-tree file beside inserting the same rows into
// SQLite. Every file made goes at exit.
//
// The tree: the root holds 100 section dictionaries, each 10 group
// dictionaries, each 100 integers; an entry's key is "sS/gG/eE".
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "resource/vresource.h"
#include "runtime/vdict.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"

namespace {

constexpr int kSections = 100, kGroups = 10, kEntries = 100;
constexpr int kTotal = kSections * kGroups * kEntries;  // 100,000
constexpr int kReads = 1000000;

// Interned names for each level of the tree, indexed by section, group and entry number. Having
// them ready keeps formatting and interning out of the timed loops.
struct Names {
  std::vector<const vname *> sections, groups, entries;
};

const Names &names() {
  static Names *made = [] {
    auto *n = new Names;
    char text[16];
    for (int i = 0; i < kSections; ++i) {
      snprintf(text, sizeof text, "s%d", i);
      n->sections.push_back(vnameInternLiteral(text));
    }
    for (int i = 0; i < kGroups; ++i) {
      snprintf(text, sizeof text, "g%d", i);
      n->groups.push_back(vnameInternLiteral(text));
    }
    for (int i = 0; i < kEntries; ++i) {
      snprintf(text, sizeof text, "e%d", i);
      n->entries.push_back(vnameInternLiteral(text));
    }
    return n;
  }();
  return *made;
}

// Gives each entry a value of its own, since e stays below 1000 and g * 1000 + e below 100000:
// section 4, group 7, entry 42 holds 407042. The largest is 9909099, well within 32 bits. A read
// that lands on the wrong entry therefore shows up as a wrong value.
int32_t valueOf(int s, int g, int e) { return s * 100000 + g * 1000 + e; }

// One random (section, group, entry) triple per read, the same for every
// contender.
const std::vector<int> &readOrder() {
  // A million draws from 100,000 entries, so an entry comes up about ten times on average. The
  // fixed seed gives the same order in every run as well as for every contender.
  static std::vector<int> *order = [] {
    auto *o = new std::vector<int>(kReads);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pick(0, kTotal - 1);
    for (int &i : *o) i = pick(random);
    return o;
  }();
  return *order;
}

// Declared ahead because scratchDirectory registers it with atexit, while its body calls
// scratchDirectory.
void removeScratchDirectory();

// A directory of the run's own, removed with everything in it at exit.
std::string scratchDirectory() {
  static std::string *dir = [] {
    char pattern[] = "/tmp/nembra-bench-XXXXXX";
    // mkdtemp fills in the pattern in place and returns a pointer to that local array, so the path
    // has to be copied before the lambda returns.
    const char *made = mkdtemp(pattern);
    if (!made) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    std::atexit(removeScratchDirectory);
    // Not freed, so the string still exists when the exit handler asks for the path.
    return new std::string(made);
  }();
  return *dir;
}

void removeScratchDirectory() {
  std::error_code ignored;
  // The overload with an error code does not throw for file system errors; an exception leaving an
  // exit handler would end the process through std::terminate.
  std::filesystem::remove_all(scratchDirectory(), ignored);
}

std::string resourceHostPath(int format) {
  // Each format has its own file, so building one leaves the other in place.
  return scratchDirectory() + (format == vresourceFORMAT_CHUNK ? "/tree-chunk.vr" : "/tree-btree.vr");
}

// The caller releases the result with vfsPathDestroy.
vfsPath *resourcePath(int format) { return vfsPathCreateFromHost(resourceHostPath(format).c_str()); }

// Writes the whole tree from nothing and closes it, so a caller that times this also times the
// close. The format is chosen through a default that outlives the call, hence the save at the
// start and the restore at the end.
void buildResourceFile(int format) {
  const Names &n = names();
  // The setter takes 1 for chunk and 0 for b-tree, which is why the format constant is translated
  // and not passed on.
  uint32_t oldFlags = vresourceSetDefaultFormat(format == vresourceFORMAT_CHUNK ? 1 : 0);
  vfsPath *path = resourcePath(format);
  // Removes the file of an earlier iteration or benchmark, so each build starts without one.
  unlink(resourceHostPath(format).c_str());
  vresource root = vresourceCreateFile(path, 0600);
  for (int s = 0; s < kSections; ++s) {
    vresource section = vresourceCreate(root, n.sections[s], vresDICTIONARY);
    for (int g = 0; g < kGroups; ++g) {
      vresource group = vresourceCreate(section, n.groups[g], vresDICTIONARY);
      for (int e = 0; e < kEntries; ++e) vresourceSetInteger(group, n.entries[e], valueOf(s, g, e));
    }
  }
  vresourceCloseFile(root);
  vfsPathDestroy(path);
  vresourceSetDefaultFormat(oldFlags);
}

void BM_ResourceBuild(benchmark::State &state) {
  const int format = static_cast<int>(state.range(0));
  // Fills the name table now; otherwise the first iteration would pay for 210 interned names.
  names();
  for (auto _ : state) buildResourceFile(format);
  state.SetItemsProcessed(state.iterations() * kTotal);
  state.SetLabel(format == vresourceFORMAT_CHUNK ? "chunk" : "b-tree");
}
// The argument picks the format. The iteration count is fixed at three instead of being left to
// the library to choose.
BENCHMARK(BM_ResourceBuild)->Arg(vresourceFORMAT_CHUNK)->Arg(vresourceFORMAT_BTREE)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// Opens the file read-only and reads a million random entries, each by its
// path from the root.
void BM_ResourceRandomRead(benchmark::State &state) {
  const int format = static_cast<int>(state.range(0));
  const Names &n = names();
  const std::vector<int> &order = readOrder();
  buildResourceFile(format);
  vfsPath *path = resourcePath(format);
  int64_t checksum = 0;
  for (auto _ : state) {
    // Opening and closing are part of the iteration, so each one starts with a newly opened root.
    // The SQLite and LMDB reads do the same.
    vresource root = vresourceOpenFile(path, 1);
    for (int key : order) {
      // Undoes the numbering of the tree: key 40742 gives section 40, group 7, entry 42, whose
      // value is 4007042.
      const int s = key / (kGroups * kEntries), g = key / kEntries % kGroups, e = key % kEntries;
      vresource section = vresourceGet(root, n.sections[s]);
      vresource group = vresourceGet(section, n.groups[g]);
      const int32_t value = vresourceGetInteger(group, n.entries[e]);
      if (value != valueOf(s, g, e)) state.SkipWithError("wrong value read back");
      checksum += value;
    }
    vresourceCloseFile(root);
  }
  benchmark::DoNotOptimize(checksum);
  vfsPathDestroy(path);
  state.SetItemsProcessed(state.iterations() * kReads);
  state.SetLabel(format == vresourceFORMAT_CHUNK ? "chunk" : "b-tree");
}
BENCHMARK(BM_ResourceRandomRead)->Arg(vresourceFORMAT_CHUNK)->Arg(vresourceFORMAT_BTREE)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- removal ----------------------------------------------------------------

constexpr int kChildren = 10000;

// Removes the 10,000 integer children of one dictionary in a shuffled order,
// by their handles (asked for, and so given rows, before the clock starts)
// or by their tags.
void BM_ResourceRemoveChildren(benchmark::State &state) {
  const int format = static_cast<int>(state.range(0));
  // The second argument selects the way of removal, 1 for handles and 0 for tags.
  const bool byHandle = state.range(1) != 0;
  std::vector<const vname *> tags;
  char text[16];
  for (int i = 0; i < kChildren; ++i) {
    // Five digits with leading zeros make all tags the same length, from c00000 to c09999.
    snprintf(text, sizeof text, "c%05d", i);
    tags.push_back(vnameInternLiteral(text));
  }
  std::vector<int> order(kChildren);
  for (int i = 0; i < kChildren; ++i) order[i] = i;
  // The seed is fixed, so both formats and both ways of removal see the same order.
  std::shuffle(order.begin(), order.end(), std::mt19937(777));
  const std::string host = scratchDirectory() + (format == vresourceFORMAT_CHUNK ? "/remove-chunk.vr" : "/remove-btree.vr");
  vfsPath *path = vfsPathCreateFromHost(host.c_str());
  uint32_t oldFlags = vresourceSetDefaultFormat(format == vresourceFORMAT_CHUNK ? 1 : 0);
  for (auto _ : state) {
    // Creating the file, filling it and collecting the handles stay off the clock; only the
    // removals count.
    state.PauseTiming();
    unlink(host.c_str());
    vresource root = vresourceCreateFile(path, 0600);
    vresource parent = vresourceCreate(root, vnameInternLiteral("parent"), vresDICTIONARY);
    for (int i = 0; i < kChildren; ++i) vresourceSetInteger(parent, tags[i], i);
    // Made anew in each iteration, because handles belong to the file opened in that iteration.
    std::vector<vresource> handles;
    if (byHandle)
      for (int i : order) handles.push_back(vresourceGet(parent, tags[i]));
    state.ResumeTiming();
    if (byHandle) {
      // A handle names the child itself, so the tag is null; the other branch passes the parent
      // and the child's tag.
      for (vresource child : handles) vresourceRemove(child, nullptr);
    } else {
      for (int i : order) vresourceRemove(parent, tags[i]);
    }
    state.PauseTiming();
    // Checked with the clock stopped. Either way of removal has to leave the dictionary empty.
    if (vresourceCount(parent) != 0) state.SkipWithError("children left");
    vresourceCloseFile(root);
    // The clock must be running again when the iteration ends, since the next one begins by
    // pausing it.
    state.ResumeTiming();
  }
  vresourceSetDefaultFormat(oldFlags);
  vfsPathDestroy(path);
  state.SetItemsProcessed(state.iterations() * kChildren);
  state.SetLabel(std::string(format == vresourceFORMAT_CHUNK ? "chunk" : "b-tree") + (byHandle ? " by handle" : " by tag"));
}
BENCHMARK(BM_ResourceRemoveChildren)
    ->Args({vresourceFORMAT_CHUNK, 1})->Args({vresourceFORMAT_CHUNK, 0})
    ->Args({vresourceFORMAT_BTREE, 1})->Args({vresourceFORMAT_BTREE, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kPointerKeys = 1000000;

// Removes a million pointer keys, the addresses of consecutive 8-byte words,
// in the order they were set.
void BM_DictRemoveSequentialPointers(benchmark::State &state) {
  // Supplies addresses only; the stored integers are not read. The vector is not resized, so
  // neighbouring keys differ by exactly 8 and each iteration uses the same million addresses.
  std::vector<int64_t> words(kPointerKeys);
  for (auto _ : state) {
    state.PauseTiming();
    vdict *dict = vdictCreate(vdictHashPointer);
    // Each address serves as both key and value.
    for (int64_t &word : words) vdictSet(dict, &word, &word);
    state.ResumeTiming();
    for (int64_t &word : words) vdictRemove(dict, &word);
    state.PauseTiming();
    if (vdictCount(dict) != 0) state.SkipWithError("keys left");
    vdictDestroy(dict);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPointerKeys);
}
BENCHMARK(BM_DictRemoveSequentialPointers)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the same reads in SQLite and LMDB -------------------------------------

std::string keyOf(int s, int g, int e) {
  // Joins the three levels into one flat key, as in "s4/g7/e42", because SQLite and LMDB hold the
  // tree as a single table.
  return "s" + std::to_string(s) + "/g" + std::to_string(g) + "/e" + std::to_string(e);
}

// Success has a different code from call to call: SQLITE_OK for most, SQLITE_DONE for a finished
// insert, 0 in LMDB. The caller therefore passes the one it expects. A mismatch reports the
// benchmark as failed under the name in `what`.
void check(int rc, int expected, benchmark::State &state, const char *what) {
  if (rc != expected) state.SkipWithError(what);
}

std::string sqlitePath() { return scratchDirectory() + "/tree.sqlite"; }

void buildSqlite(benchmark::State &state) {
  unlink(sqlitePath().c_str());
  sqlite3 *db = nullptr;
  check(sqlite3_open(sqlitePath().c_str(), &db), SQLITE_OK, state, "sqlite open");
  // WITHOUT ROWID keeps the rows in the primary key's own b-tree, so a lookup by key needs no
  // second step through a row number.
  check(sqlite3_exec(db, "CREATE TABLE tree (key TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID", nullptr, nullptr,
                     nullptr),
        SQLITE_OK, state, "sqlite create");
  // Outside a transaction each of the 100,000 inserts would be committed separately, and the run
  // would measure commits.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO tree VALUES (?, ?)", -1, &insert, nullptr);
  for (int s = 0; s < kSections; ++s)
    for (int g = 0; g < kGroups; ++g)
      for (int e = 0; e < kEntries; ++e) {
        const std::string key = keyOf(s, g, e);
        // SQLITE_TRANSIENT makes SQLite copy the text, since the key is gone after this pass while
        // the binding remains until the next one.
        sqlite3_bind_text(insert, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, valueOf(s, g, e));
        check(sqlite3_step(insert), SQLITE_DONE, state, "sqlite insert");
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
      }
  // Finalized before the close, because sqlite3_close refuses a connection that still has
  // statements.
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, state, "sqlite commit");
  sqlite3_close(db);
}

void BM_SqliteBuild(benchmark::State &state) {
  for (auto _ : state) buildSqlite(state);
  state.SetItemsProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_SqliteBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteRandomRead(benchmark::State &state) {
  buildSqlite(state);
  const std::vector<int> &order = readOrder();
  std::vector<std::string> keys(kTotal);
  // All keys are spelled out ahead of the loop, split as in BM_ResourceRandomRead, so the clock
  // covers lookups and not string building.
  for (int i = 0; i < kTotal; ++i) keys[i] = keyOf(i / (kGroups * kEntries), i / kEntries % kGroups, i % kEntries);
  int64_t checksum = 0;
  for (auto _ : state) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(sqlitePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *select = nullptr;
    // A cache that holds the whole table, as the resource file keeps its
    // pages in memory once read.
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "SELECT value FROM tree WHERE key = ?", -1, &select, nullptr);
    // One read transaction for the whole run: in autocommit mode every query
    // would take and drop the file lock.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int key : order) {
      const std::string &text = keys[key];
      // No copy is needed here: the keys vector outlives the statement, so SQLITE_STATIC is
      // enough.
      sqlite3_bind_text(select, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
      if (sqlite3_step(select) != SQLITE_ROW) state.SkipWithError("sqlite row missing");
      // Read before the reset, which ends the current row.
      checksum += sqlite3_column_int(select, 0);
      sqlite3_reset(select);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_SqliteRandomRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- an array written element by element -------------------------------------

constexpr uint32_t kArrayElements = 100000;

// The product wraps at 32 bits and the shift then clears the top bit, so the result is never
// negative: 0 gives 0, 1 gives 1327217880 and 2 gives 506952113.
int32_t elementValue(uint32_t i) { return (int32_t)(i * 2654435761u >> 1); }

// A new b-tree file holding one array of 100,000 integers, each element
// set by its own call, then closed.
void BM_ResourceArrayWrite(benchmark::State &state) {
  const std::string host = scratchDirectory() + "/array-btree.vr";
  vfsPath *path = vfsPathCreateFromHost(host.c_str());
  uint32_t oldFlags = vresourceSetDefaultFormat(0);
  for (auto _ : state) {
    unlink(host.c_str());
    vresource root = vresourceCreateFile(path, 0600);
    vresource array = vresourceCreateArray(root, vnameInternLiteral("values"), vresINTEGER, kArrayElements);
    for (uint32_t i = 0; i < kArrayElements; ++i) vresourceSetElementInteger(array, i, elementValue(i));
    // Closed inside the loop, so the close is timed, as the commit and close are in
    // BM_SqliteArrayInsert.
    vresourceCloseFile(root);
  }
  vresourceSetDefaultFormat(oldFlags);
  vresource root = vresourceOpenFile(path, 1);
  vresource array = vresourceGet(root, vnameInternLiteral("values"));
  // Runs after the timed loop on the file left by the last iteration. It tests the element count
  // and the final element, not every value.
  if (vresourceCount(array) != kArrayElements ||
      vresourceGetElementInteger(array, kArrayElements - 1) != elementValue(kArrayElements - 1))
    state.SkipWithError("array read back wrong");
  vresourceCloseFile(root);
  vfsPathDestroy(path);
  state.SetItemsProcessed(state.iterations() * kArrayElements);
  state.SetLabel("b-tree");
}
BENCHMARK(BM_ResourceArrayWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same values as rows (index, value) of a new SQLite file: one
// transaction, one prepared insert.
void BM_SqliteArrayInsert(benchmark::State &state) {
  const std::string host = scratchDirectory() + "/array.sqlite";
  for (auto _ : state) {
    unlink(host.c_str());
    sqlite3 *db = nullptr;
    check(sqlite3_open(host.c_str(), &db), SQLITE_OK, state, "sqlite open");
    // An INTEGER PRIMARY KEY is the row number itself, so this table needs no separate index.
    check(sqlite3_exec(db, "CREATE TABLE elements (i INTEGER PRIMARY KEY, value INTEGER)", nullptr, nullptr, nullptr),
          SQLITE_OK, state, "sqlite create");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO elements VALUES (?, ?)", -1, &insert, nullptr);
    for (uint32_t i = 0; i < kArrayElements; ++i) {
      sqlite3_bind_int(insert, 1, (int)i);
      sqlite3_bind_int(insert, 2, elementValue(i));
      check(sqlite3_step(insert), SQLITE_DONE, state, "sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK, state, "sqlite commit");
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * kArrayElements);
}
BENCHMARK(BM_SqliteArrayInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string lmdbPath() { return scratchDirectory() + "/tree.lmdb"; }

void buildLmdb(benchmark::State &state) {
  const std::string dir = lmdbPath();
  // LMDB is given a directory here and keeps its data and lock files inside. On later builds the
  // directory already exists, so the result is not looked at; removing the two files is what
  // empties the database.
  mkdir(dir.c_str(), 0700);
  unlink((dir + "/data.mdb").c_str());
  unlink((dir + "/lock.mdb").c_str());
  MDB_env *env = nullptr;
  mdb_env_create(&env);
  // 268,435,456 bytes, an upper limit on the database's size. A put that needed more would fail
  // with MDB_MAP_FULL.
  mdb_env_set_mapsize(env, size_t{256} << 20);
  check(mdb_env_open(env, dir.c_str(), 0, 0600), 0, state, "lmdb open");
  MDB_txn *txn = nullptr;
  mdb_txn_begin(env, nullptr, 0, &txn);
  MDB_dbi dbi;
  // A null name opens the environment's main database, which needs no mdb_env_set_maxdbs call.
  mdb_dbi_open(txn, nullptr, 0, &dbi);
  for (int s = 0; s < kSections; ++s)
    for (int g = 0; g < kGroups; ++g)
      for (int e = 0; e < kEntries; ++e) {
        std::string key = keyOf(s, g, e);
        int32_t value = valueOf(s, g, e);
        // MDB_val holds plain pointers and sizes, so key and value must stay alive until mdb_put
        // returns. The value is stored as the four raw bytes of the integer.
        MDB_val k{key.size(), key.data()}, v{sizeof value, &value};
        check(mdb_put(txn, dbi, &k, &v, 0), 0, state, "lmdb put");
      }
  check(mdb_txn_commit(txn), 0, state, "lmdb commit");
  mdb_env_close(env);
}

void BM_LmdbBuild(benchmark::State &state) {
  for (auto _ : state) buildLmdb(state);
  state.SetItemsProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_LmdbBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LmdbRandomRead(benchmark::State &state) {
  buildLmdb(state);
  const std::vector<int> &order = readOrder();
  std::vector<std::string> keys(kTotal);
  for (int i = 0; i < kTotal; ++i) keys[i] = keyOf(i / (kGroups * kEntries), i / kEntries % kGroups, i % kEntries);
  int64_t checksum = 0;
  for (auto _ : state) {
    MDB_env *env = nullptr;
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t{256} << 20);
    mdb_env_open(env, lmdbPath().c_str(), MDB_RDONLY, 0600);
    MDB_txn *txn = nullptr;
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    MDB_dbi dbi;
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    for (int key : order) {
      std::string &text = keys[key];
      MDB_val k{text.size(), text.data()}, v;
      if (mdb_get(txn, dbi, &k, &v) != 0) state.SkipWithError("lmdb key missing");
      int32_t value;
      // The data pointer leads into the memory map and need not be aligned for an int32_t, so the
      // bytes are copied out. It is valid only while the transaction is open.
      memcpy(&value, v.mv_data, sizeof value);
      checksum += value;
    }
    // Nothing was written, so aborting simply ends the read. It has to happen before the
    // environment is closed.
    mdb_txn_abort(txn);
    mdb_env_close(env);
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_LmdbRandomRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
