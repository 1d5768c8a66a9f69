// A cairo image surface of one size to draw into beside the platform's
// calls, anti-aliasing off, painting in one colour.
#pragma once

#include <cairo.h>

struct CairoTarget {
  cairo_surface_t *surface;
  cairo_t *cr;
  CairoTarget(int width, int height)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), cr(cairo_create(surface)) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0);
  }
  ~CairoTarget() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  CairoTarget(const CairoTarget &) = delete;
  CairoTarget &operator=(const CairoTarget &) = delete;
};
