#include "tools/deck_run.h"

#include <memory>

namespace levelprof::tools {

namespace {

class DiscardSink final : public recio::ByteSink {
 public:
  void write(const char*, size_t) override {}
  void flush() override {}
};

}  // namespace

int run_deck(DeckSource& deck, RunObserver& observer) {
  // The run's storage is too large for the stack.
  auto st = std::make_unique<RunState>();
  DiscardSink out, err;
  Console console{deck, out, err, -1};
  return run(*st, console, {"con", "con"}, &observer);
}

}  // namespace levelprof::tools
