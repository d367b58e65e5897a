// The exact path of REAL rendering, for the quick renderers to fall back on.
#pragma once

namespace levelprof::recio::detail {

// Renders x under Fw.d (letter 'F') or Ew.dEe into w columns, for any REAL:
// infinities and not-a-numbers as their tags, every other value from its
// exact decimal expansion.
[[gnu::noinline]] void render_general(char* out, float x, char letter, int w, int d, int e);

}  // namespace levelprof::recio::detail
