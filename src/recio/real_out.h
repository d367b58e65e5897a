// REAL rendering in Fw.d and Ew.dEe fields.
#pragma once

#include <cstddef>

namespace levelprof::recio {

// Writes exactly w characters (no terminator) of x rendered under Fw.d
// (letter 'F') or Ew.dEe (letter 'E') to out. Allocates nothing.
void render_real(char* out, float x, char letter, int w, int d, int e = 2);

// Renders x into the w columns at out, as render_real does for the one
// descriptor the renderer was chosen for.
using RealRenderer = void (*)(char* out, float x, int w);

// The renderer made for one descriptor shape (F with 1 to 7 decimals or E
// with 1 to 7 digits and a two-digit exponent, at least 8 columns), which
// saves a template's fields the choice among all shapes; null for any other
// shape.
RealRenderer quick_renderer(char letter, int w, int d, int e);

// Renders the count >= lanes::kLanes values at x, value k into the w
// columns at out + k * stride, each as render_real renders it under the one
// descriptor the renderer was chosen for.
using LaneRenderer = void (*)(char* out, std::ptrdiff_t stride, const float* x, std::size_t count,
                              int w);

// The lane renderer for an F descriptor of 1 to 7 decimals in at least 8
// columns or for E10.4; null for any other shape, whose values are rendered
// one by one.
LaneRenderer lane_renderer(char letter, int w, int d, int e);

}  // namespace levelprof::recio
