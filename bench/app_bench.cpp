// The application's start-up and write-back with a user file of 200
// applications (ten preferences each, and shared "Preferences" with
// colours): what the user file adds to a program's cold start.
//
// - AppStartUp: the application module started afresh (toolkit file,
//   the user file read into memory, the default application made with its
//   eight levels and colours) — reset between iterations, untimed;
// - AppWriteBack: one write-back as at exit (lock, the file on disk read,
//   this run's dictionary merged in, the new file written whole and put on
//   disk, renamed into place), beside the bare replacement of as many bytes
//   (one write, fsync, rename: what the disk alone costs);
// - AppProcess: a whole program on the application (examples/appstart)
//   started, run to its ready line and ended, with that user file and with
//   none: the cold start and the part the user file takes of it.
//
// Run alone (tools/bench.sh --benchmark_filter=App): the home folder is
// found once per process, and must be this benchmark's scratch folder.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "resource/prefs/vpref.h"
#include "resource/vresource.h"
#include "runtime/vfspath.h"
#include "runtime/vname.h"
#include "runtime/vscribe.h"
#include "window/app/vapp.h"
#include "window/app/vapp_testing.h"
#include "window/color/vcolor.h"

namespace {

constexpr int kApplications = 200;

const vname *N(const char *text) { return vnameInternLiteral(text); }

void setString(vresource dict, const char *tag, const std::string &text) {
  vresourceSetString(dict, N(tag), text.data(), static_cast<uint32_t>(text.size()));
}

// The scratch home folder, removed at exit.
char madeFolder[64];
void removeHome() {
  std::error_code ignored;
  std::filesystem::remove_all(madeFolder, ignored);
}

// A scratch home folder holding the user file, made once.
struct Home {
  std::string folder;
  std::string empty;  // a home without a user file, for the process beside
  Home() {
    char pattern[] = "/tmp/nembra-app-bench-XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp";
    if (folder != "/tmp") {
      std::snprintf(madeFolder, sizeof madeFolder, "%s", folder.c_str());
      std::atexit(removeHome);
    }
    empty = folder + "/empty";
    std::filesystem::create_directories(empty);
    setenv("HOME", folder.c_str(), 1);
    setenv("NEMBRAHOME", NEMBRA_TOOLKIT_HOME, 0);
    uint32_t old = vresourceSetDefaultFormat(vresourceFLAG_CHUNK);
    vfsPathGuard path(vfsPathCreateFromHost((folder + "/vnembrausr1.vr").c_str()));
    vresource root = vresourceCreateFile(path.get(), 0600);
    vresource preferences = vresourceCreate(root, N("Preferences"), vresDICTIONARY);
    for (int i = 0; i < 20; ++i) setString(preferences, ("shared" + std::to_string(i)).c_str(), "value");
    vresource colours = vresourceCreate(preferences, N("Colors"), vresDICTIONARY);
    for (const char *role : {"Foreground", "Background", "ShadowTop", "ShadowBottom", "ColorFocus"}) {
      vcolor colour;
      vcolorInit(&colour);
      vcolorSetRGB(&colour, 0x1000, 0x2000, 0x3000);
      vcolorStore(&colour, vresourceCreate(colours, N(role), vresDICTIONARY));
    }
    vresource applications = vresourceCreate(root, N("ApplicationPreferences"), vresDICTIONARY);
    for (int a = 0; a < kApplications; ++a) {
      char name[16];
      std::snprintf(name, sizeof name, "app%03d", a);
      vresource dict = vresourceCreate(applications, N(name), vresDICTIONARY);
      for (int i = 0; i < 10; ++i) setString(dict, ("preference" + std::to_string(i)).c_str(), "some text");
    }
    vresourceCloseFile(root);
    vresourceSetDefaultFormat(old);
    vprefSetString(vprefGetRoot(), vscribeLiteral("RESOURCE_NAME"), vscribeLiteral("app100"));
    _vapplicationEmptyHooks();
  }
};

Home &home() {
  static Home *made = new Home;
  return *made;
}

void BM_AppStartUp(benchmark::State &state) {
  home();
  for (auto _ : state) {
    state.PauseTiming();
    _vapplicationResetForTests();
    state.ResumeTiming();
    benchmark::DoNotOptimize(vapplicationGetCurrent());
  }
}
BENCHMARK(BM_AppStartUp)->Unit(benchmark::kMillisecond);

void BM_AppWriteBack(benchmark::State &state) {
  home();
  vapplication *application = vapplicationGetCurrent();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setString(vapplicationGetUserPrefDict(application), "round", std::to_string(++round));
    state.ResumeTiming();
    if (_vapplicationWriteUserFile() != vapplicationWRITE_DONE) state.SkipWithError("the write-back failed");
  }
}
BENCHMARK(BM_AppWriteBack)->Unit(benchmark::kMillisecond);

// Beside it, the least a durable replacement of those bytes costs: one
// write of the whole file under a new name, fsync, rename over the old.
void BM_AppBareReplace(benchmark::State &state) {
  std::string file = home().folder + "/bare";
  std::string bytes(std::filesystem::file_size(home().folder + "/vnembrausr1.vr"), 'x');
  for (auto _ : state) {
    FILE *out = std::fopen((file + ".new").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    std::rename((file + ".new").c_str(), file.c_str());
  }
  state.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_AppBareReplace)->Unit(benchmark::kMillisecond);

// The program from its start to its end: started with a home, it reads the
// user file, says "ready", and at the end of its input writes it back.
double runProgram(const std::string &homeFolder) {
  using Clock = std::chrono::steady_clock;
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return -1;
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    setenv("HOME", homeFolder.c_str(), 1);
    execl(APP_START_PROGRAM, APP_START_PROGRAM, "app100", "1", "return", "-", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  char ready[16] = {};
  pollfd wait = {out[0], POLLIN, 0};
  if (poll(&wait, 1, 10000) == 1) (void)!read(out[0], ready, sizeof ready - 1);
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return std::strncmp(ready, "ready", 5) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void BM_AppProcess(benchmark::State &state) {
  const std::string &folder = state.range(0) ? home().folder : home().empty;
  for (auto _ : state) {
    if (!state.range(0)) std::filesystem::remove(folder + "/vnembrausr1.vr");
    double ms = runProgram(folder);
    if (ms < 0) {
      state.SkipWithError("the program did not start and end as it should");
      break;
    }
    state.SetIterationTime(ms / 1e3);
  }
  state.SetLabel(state.range(0) ? "200 applications in the user file" : "no user file");
}
BENCHMARK(BM_AppProcess)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
