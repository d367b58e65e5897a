#include "recio/relay.h"

#include <cstring>
#include <optional>

namespace levelprof::recio {

namespace {

class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& s) : s_(s) {}
  void write(const char* p, size_t n) override { s_.append(p, n); }
  void flush() override {}

 private:
  std::string& s_;
};

}  // namespace

Relay::Relay(OutputUnit& target, int threads)
    : target_(target), wanted_threads_(threads), filling_(&slots_[0]) {
  // Room for a full log and the transfer that fills it, reserved but not
  // touched: memory grows with the records logged, not with the deck.
  for (Slot& s : slots_) {
    s.items.reserve(kHandOffItems + 64);
    s.reals.reserve(kHandOffReals + 256);
    s.records.reserve(kHandOffReals * 16);
  }
}

Relay::~Relay() {
  stop_threads();
}

void Relay::put(std::span<const float> values) {
  if (values.empty()) return;
  std::vector<Item>& items = filling_->items;
  const auto n = static_cast<int32_t>(values.size());
  if (!items.empty() && items.back().kind == Kind::kReals) {
    items.back().value += n;
  } else {
    push(Kind::kReals, nullptr, n);
  }
  filling_->reals.insert(filling_->reals.end(), values.begin(), values.end());
}

void Relay::put(const Word4& w) {
  int32_t bytes;
  std::memcpy(&bytes, w.data(), sizeof bytes);
  push(Kind::kWord, nullptr, bytes);
}

void Relay::end() {
  // A transfer of reals alone, a table row, takes one item.
  std::vector<Item>& items = filling_->items;
  const size_t n = items.size();
  if (n >= 2 && items[n - 1].kind == Kind::kReals && items[n - 2].kind == Kind::kBegin) {
    items[n - 2].kind = Kind::kRow;
    items[n - 2].value = items[n - 1].value;
    items.pop_back();
  } else {
    push(Kind::kEnd, nullptr);
  }
  // Logs end with a transfer, so a transfer is rendered by one unit whole.
  if (full()) hand_off(true);
}

void Relay::settle() {
  {
    // After a failure the log being filled may be one a thread still holds.
    const std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }
  if (!filling_->items.empty()) hand_off(false);
  std::unique_lock lock(mutex_);
  written_cv_.wait(lock, [this] { return !writing_ && (failure_ || written_ == recorded_); });
  if (failure_) std::rethrow_exception(failure_);
}

void Relay::hand_off(bool may_start) {
  if (may_start && !started_) start_threads();
  std::unique_lock lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  ++recorded_;
  if (threads_.empty()) {
    // No thread to render: the run does it all here.
    Slot& s = slot(taken_++);
    lock.unlock();
    render(s);
    lock.lock();
    s.rendered = true;
    writing_ = true;
    write_in_order(lock);
    writing_ = false;
    if (failure_) std::rethrow_exception(failure_);
  } else {
    work_.notify_one();
    // The next log needs a free slot: one whose records went out.
    written_cv_.wait(lock, [this] { return failure_ || recorded_ - written_ < kSlots; });
    if (failure_) std::rethrow_exception(failure_);
  }
  filling_ = &slot(recorded_);
}

void Relay::write_in_order(std::unique_lock<std::mutex>& lock) {
  while (!failure_ && written_ < taken_ && slot(written_).rendered) {
    Slot& s = slot(written_);
    lock.unlock();
    std::exception_ptr failed = s.failure;
    try {
      target_.write_rendered(s.records.data(), s.records.size(), s.line_start, s.pending_line_end);
    } catch (...) {
      failed = std::current_exception();
    }
    s.records.clear();
    s.failure = nullptr;
    lock.lock();
    s.rendered = false;
    ++written_;
    if (failed) failure_ = failed;
    written_cv_.notify_all();
  }
}

void Relay::render(Slot& s) const noexcept {
  s.records.clear();
  s.failure = nullptr;
  StringSink sink(s.records);
  OutputUnit unit(sink, target_.device(), target_.name());
  try {
    std::optional<WriteTransfer> open;
    const float* real = s.reals.data();
    for (const Item& item : s.items) {
      switch (item.kind) {
        case Kind::kBegin:
          open.emplace(unit, *item.t);
          break;
        case Kind::kInt:
          open->put(item.value);
          break;
        case Kind::kWord: {
          Word4 word;
          std::memcpy(word.data(), &item.value, sizeof item.value);
          open->put(word);
          break;
        }
        case Kind::kReals: {
          const auto n = static_cast<size_t>(item.value);
          open->put(std::span<const float>(real, n));
          real += n;
          break;
        }
        case Kind::kEnd:
          open->end();
          open.reset();
          break;
        case Kind::kRow: {
          const auto n = static_cast<size_t>(item.value);
          WriteTransfer w(unit, *item.t);
          w.put(std::span<const float>(real, n));
          real += n;
          w.end();
          break;
        }
      }
    }
  } catch (...) {
    s.failure = std::current_exception();
  }
  s.line_start = unit.line_start();
  s.pending_line_end = unit.pending_line_end();
  s.items.clear();
  s.reals.clear();
}

void Relay::thread_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || taken_ < recorded_; });
    if (stop_) return;
    Slot& s = slot(taken_++);
    lock.unlock();
    render(s);
    lock.lock();
    s.rendered = true;
    // The records go out in order: a thread that finds the next slot to go
    // out rendered, and no other thread writing, writes it and those after.
    if (!writing_) {
      writing_ = true;
      write_in_order(lock);
      writing_ = false;
      written_cv_.notify_all();
    }
  }
}

void Relay::start_threads() noexcept {
  started_ = true;
  for (int i = 0; i < wanted_threads_; ++i) {
    try {
      threads_.emplace_back(&Relay::thread_loop, this);
    } catch (...) {
      break;  // fewer threads, or none: the run renders the logs itself
    }
  }
}

void Relay::stop_threads() noexcept {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace levelprof::recio
