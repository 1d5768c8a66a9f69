// The Qt application the benchmarks that measure beside Qt widgets share:
// made once, on Qt's offscreen platform.
#pragma once

#include <QApplication>

#include <cstdlib>

inline QApplication *qtApplication() {
  static QApplication *app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "nembra_bench";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}
