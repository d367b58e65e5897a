// REAL rendering in Fw.d and Ew.dEe fields.
#pragma once

namespace levelprof::recio {

// Writes exactly w characters (no terminator) of x rendered under Fw.d
// (letter 'F') or Ew.dEe (letter 'E') to out. Allocates nothing.
void render_real(char* out, float x, char letter, int w, int d, int e = 2);

}  // namespace levelprof::recio
