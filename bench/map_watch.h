// Top-level windows mapped on an X display, seen from a connection of our
// own (Xlib stays in map_watch.cpp, away from the toolkit's names).
#pragma once

#include <string>

class MapWatch {
 public:
  // Connects to the display and watches its root window's children.
  explicit MapWatch(const std::string &display);
  ~MapWatch();
  MapWatch(const MapWatch &) = delete;
  MapWatch &operator=(const MapWatch &) = delete;

  bool connected() const { return display_ != nullptr; }
  // Forgets the windows mapped so far.
  void forget();
  // Waits at most `ms` for the next top-level window mapped; whether one was.
  bool awaitMapped(int ms);

 private:
  void *display_ = nullptr;
};
