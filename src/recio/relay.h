// Write transfers taken down on the run's thread, rendered on threads of
// their own and handed to the unit in the order they were made: the report
// is rendered while the run reads and computes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "profile/run_state.h"
#include "recio/output.h"
#include "recio/template.h"

namespace levelprof::recio {

class Relay {
 public:
  // `target` receives the records; it must outlive the relay. `threads` is
  // the number of rendering threads, started when the first log is full;
  // with none, each log is rendered and written by the caller as it fills.
  Relay(OutputUnit& target, int threads);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Taking down one transfer: begin, the values in put order, end. The
  // template must stay in place until the transfer is rendered (the
  // report's templates are static).
  void begin(const Template& t) { push(Kind::kBegin, &t); }
  void put(int32_t v) { push(Kind::kInt, nullptr, v); }
  void put(float v) { put(std::span<const float>(&v, 1)); }
  void put(std::span<const float> values);
  void put(const Word4& w);
  // Ends the transfer. A full log goes on to be rendered here; a failure
  // met in rendering or writing the logs before it (a write failure of the
  // unit, say) is raised now.
  void end();
  // A whole transfer of reals alone: begin, put(values), end.
  void transfer(const Template& t, std::span<const float> values) {
    push(Kind::kRow, &t, static_cast<int32_t>(values.size()));
    filling_->reals.insert(filling_->reals.end(), values.begin(), values.end());
    if (full()) hand_off(true);
  }

  // At the end of the run: renders everything taken down and hands it to
  // the unit, which then holds every record, in order. Raises the first
  // failure met, again at each call; nothing taken down after it reaches
  // the unit. A transfer still open is carried out as far as it went.
  void settle();

 private:
  // kRow: a whole transfer of `value` reals and nothing else.
  enum class Kind : uint8_t { kBegin, kInt, kWord, kReals, kEnd, kRow };
  struct Item {
    Kind kind;
    int32_t value;  // the integer, the word's bytes, or the number of reals
    const Template* t;
  };
  // One log: transfers taken down, then the records they render to. Slots
  // are filled and rendered by different threads at once: each has cache
  // lines of its own.
  struct alignas(128) Slot {
    std::vector<Item> items;
    std::vector<float> reals;
    std::string records;
    std::exception_ptr failure;  // met while rendering; records hold what came before it
    bool line_start = true;      // the unit's state after the records
    bool pending_line_end = false;
    bool rendered = false;
  };
  static constexpr size_t kSlots = 6;
  // A log goes on once it holds this many values or items: enough that a
  // hand-off costs little beside the rendering, little enough that the
  // slots take the same small memory for any deck.
  static constexpr size_t kHandOffReals = 8 * 1024;
  static constexpr size_t kHandOffItems = 4 * 1024;

  void push(Kind k, const Template* t, int32_t value = 0) {
    filling_->items.push_back({k, value, t});
  }
  bool full() const {
    return filling_->reals.size() >= kHandOffReals || filling_->items.size() >= kHandOffItems;
  }
  Slot& slot(uint64_t seq) { return slots_[seq % kSlots]; }
  // Renders a slot's log into its records, on whichever thread.
  void render(Slot& s) const noexcept;
  // Hands the log being filled on, and takes the next free slot; with
  // `may_start` the threads may be started for it.
  void hand_off(bool may_start);
  // Writes the rendered slots next in order, as long as no failure stops
  // it. Called by the thread that holds the writer's part, with `lock` held
  // on entry and exit.
  void write_in_order(std::unique_lock<std::mutex>& lock);
  void thread_loop();
  void start_threads() noexcept;
  void stop_threads() noexcept;

  OutputUnit& target_;
  const int wanted_threads_;
  Slot slots_[kSlots];
  alignas(128) Slot* filling_;  // the run's own, outside the lock
  // Sequence numbers of logs: written_ <= taken_ <= recorded_; the log
  // being filled is number recorded_. Everything from here on is guarded by
  // mutex_, and so is a slot between its recording and its writing.
  alignas(128) uint64_t recorded_ = 0;
  uint64_t taken_ = 0;
  uint64_t written_ = 0;
  bool writing_ = false;  // a thread holds the writer's part
  std::exception_ptr failure_;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable work_;        // a log recorded, or stop
  std::condition_variable written_cv_;  // a log written, or a failure
  std::vector<std::thread> threads_;
  bool started_ = false;
};

}  // namespace levelprof::recio
