/*
 * Connects units 5 and 6 on first use, opens and closes the descriptors behind them, and turns
 * operating-system errors into Failure values. Unit 5 has to be connected first, because the
 * checks that keep the report off the deck compare against the descriptor it leaves in fd5_.
 * Report bytes travel from unit6_ into sink6_, which is either a console stream or the writer
 * owned in file_out_.
 */
#include "run/units.h"

#include <cstring>

#include "diag/failure.h"

namespace levelprof {

using platform::OsError;

namespace {

// The I/O error for an operating-system failure on the unit named `name`.
Failure os_failure(OsError e, const std::string& name, const std::string& path) {
  switch (e) {
    case OsError::kNotFound:
      // kNotFound covers two cases that the path tells apart: for d/x.dat, an existing folder d
      // gives kFileNotFound and a missing one kPathNotFound.
      if (platform::directory_part_exists(path)) {
        return Failure::io(code::kFileNotFound, IoClass::kFileNotFound, name);
      }
      return Failure::io(code::kPathNotFound, IoClass::kFileNotFound, name);
    case OsError::kPathNotFound:
      return Failure::io(code::kPathNotFound, IoClass::kFileNotFound, name);
    case OsError::kTooManyFiles:
      return Failure::io(code::kTooManyFiles, IoClass::kFileSystem, name);
    case OsError::kAccessDenied:
      return Failure::io(code::kAccessDenied, IoClass::kProtectedFile, name);
    case OsError::kNameRejected:
      return Failure::io(code::kFileNameRejected, IoClass::kFileName, name);
    case OsError::kNoSpace:
      return Failure::io(code::kDeviceFull, IoClass::kDeviceFull, name);
    case OsError::kInUse:
      return Failure::io(code::kFileInUse, IoClass::kFileInUse, name);
    case OsError::kNone:
    case OsError::kOther:
      break;
  }
  return Failure::io(code::kFileSystem, IoClass::kFileSystem, name);
}

}  // namespace

FdWriter::FdWriter(int fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned) {}

FdWriter::~FdWriter() {
  close_quietly();
}

void FdWriter::drain(const char* p, size_t n) {
  // Later bytes are dropped without a second exception; flush raises the stored cause again.
  // close_quietly sets this flag too, even when no write failed.
  if (failed_) return;
  if (!platform::write_all(fd_, p, n, error_)) {
    failed_ = true;
    raise();
  }
}

void FdWriter::raise() const {
  throw os_failure(error_, name_, name_);
}

void FdWriter::flush() {
  // A write that failed earlier still counts: its bytes are lost.
  if (error_ != OsError::kNone) raise();
  BufferedSink::flush();
}

void FdWriter::close_quietly() noexcept {
  try {
    flush();
  } catch (const Failure&) {
  }
  failed_ = true;  // nothing more goes out after the close
  if (owned_ && fd_ >= 0) platform::close_fd(fd_);
  // close_all and then the destructor both come here; clearing owned_ prevents a second close of a
  // number that may by then belong to another file.
  owned_ = false;
}

FdReader::FdReader(int fd, std::string name, bool owned)
    : fd_(fd), name_(std::move(name)), owned_(owned) {}

FdReader::~FdReader() {
  if (owned_ && fd_ >= 0) platform::close_fd(fd_);
}

size_t FdReader::read_some(char* buf, size_t cap) {
  OsError e = OsError::kNone;
  const long k = platform::read_some(fd_, buf, cap, e);
  if (k < 0) throw os_failure(e, name_, name_);
  return static_cast<size_t>(k);
}

// One trailing colon or else the last extension is dropped before matching, never both: lpt1:
// becomes LPT1, a printer, and con.dat becomes CON, the console, while con.a.dat leaves con.a and
// is a file.
DeviceKind classify_name(std::string_view name) {
  std::string_view base = name;
  if (!base.empty() && base.back() == ':') {
    base.remove_suffix(1);
  } else if (size_t dot = base.rfind('.'); dot != std::string_view::npos) {
    base = base.substr(0, dot);
  }
  // The limit of 4 also keeps the loop below inside up[4].
  if (base.empty() || base.size() > 4) return DeviceKind::kFile;
  char up[4];
  for (size_t i = 0; i < base.size(); ++i) {
    char c = base[i];
    up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view u(up, base.size());
  if (u == "USER" || u == "CON") return DeviceKind::kConsole;
  if (u == "ERR") return DeviceKind::kError;
  if (u == "LINE") return DeviceKind::kLine;
  if (u == "PRN" || u == "LPT1") return DeviceKind::kPrinter;
  return DeviceKind::kFile;
}

namespace {

// `name` is what a failure reports and `path` what is opened; the two can differ when the path
// comes from UnitFiles.
int open_or_raise(const std::string& name, const std::string& path, bool report) {
  // The system would read the name only up to a NUL and open another file.
  if (path.find('\0') != std::string::npos) {
    throw os_failure(OsError::kNameRejected, name, path);
  }
  OsError e = OsError::kNone;
  const int fd = report ? platform::open_report(path, e) : platform::open_read(path, e);
  if (fd < 0) throw os_failure(e, name, path);
  return fd;
}

int open_device_or_raise(const std::string& name, const char* path, bool write) {
  OsError e = OsError::kNone;
  const int fd = write ? platform::open_device_write(path, e) : platform::open_read(path, e);
  if (fd < 0) throw os_failure(e, name, path);
  return fd;
}

}  // namespace

void guard_deck(Console& console, int deck_fd) {
  if (console.guard == nullptr || !platform::same_file(deck_fd, console.out_fd)) return;
  console.guard->divert(platform::same_file(deck_fd, console.err_fd) ? nullptr : &console.err);
}

Units::Named Units::take(int unit) {
  // With files given, the name buffer is not asked and classify_name is skipped; literal_path
  // affects only the path to open, not the name that failures show.
  if (files_ != nullptr) {
    std::string path = unit == 5 ? files_->deck : files_->report;
    return {path, DeviceKind::kFile, platform::literal_path(path)};
  }
  std::string name = names_.take(unit);
  const DeviceKind kind = classify_name(name);
  return {name, kind, name};
}

void Units::connect5() {
  const Named unit = take(5);
  const std::string& name = unit.name;
  const DeviceKind kind = unit.kind;
  const std::string& path = unit.path;
  recio::ByteReader* reader = nullptr;
  switch (kind) {
    case DeviceKind::kConsole:
      // A second reader on this descriptor would miss the bytes this one has already buffered.
      reader = &console_.in;
      reader->set_unit_name(name);
      fd5_ = console_.in_fd;
      break;
    case DeviceKind::kError:
      // Not owned, so destroying the reader leaves standard error open for the console.
      file_in_ = std::make_unique<FdReader>(console_.err_fd, name, false);
      break;
    case DeviceKind::kLine:
    case DeviceKind::kPrinter: {
      const char* device =
          kind == DeviceKind::kLine ? platform::serial_device() : platform::printer_device();
      file_in_ = std::make_unique<FdReader>(open_device_or_raise(name, device, false), name, true);
      break;
    }
    case DeviceKind::kFile:
      file_in_ = std::make_unique<FdReader>(open_or_raise(name, path, false), name, true);
      break;
  }
  if (file_in_) {
    reader = file_in_.get();
    fd5_ = file_in_->fd();
  }
  // Diverting comes before releasing, because held text goes to whatever target is set at that
  // moment; the other way round, prompts could land in the deck's own file.
  guard_deck(console_, fd5_);
  if (console_.guard != nullptr) console_.guard->release();
  unit5_ = std::make_unique<recio::InputUnit>(*reader, name);
}

void Units::connect6() {
  const Named unit = take(6);
  const std::string& name = unit.name;
  const DeviceKind kind = unit.kind;
  const std::string& path = unit.path;
  // Writing the report into the file that unit 5 reads would destroy the
  // deck, whether it is named again or reached through a standard stream.
  const auto refuse_if_deck = [&](bool same) {
    if (same) throw Failure::io(code::kFileInUse, IoClass::kFileInUse, name);
  };
  switch (kind) {
    case DeviceKind::kConsole:
      refuse_if_deck(platform::same_file(fd5_, console_.out_fd));
      // A guard without a target discards what it is given, so falling back to console_.out keeps
      // sink6_ non-null.
      sink6_ = console_.guard != nullptr && console_.guard->target() != nullptr
                   ? console_.guard->target()
                   : &console_.out;
      sink6_->set_unit_name(name);
      break;
    case DeviceKind::kError:
      refuse_if_deck(platform::same_file(fd5_, console_.err_fd));
      sink6_ = &console_.err;
      sink6_->set_unit_name(name);
      break;
    case DeviceKind::kLine:
    case DeviceKind::kPrinter: {
      const char* device =
          kind == DeviceKind::kLine ? platform::serial_device() : platform::printer_device();
      file_out_ = std::make_unique<FdWriter>(open_device_or_raise(name, device, true), name, true);
      break;
    }
    case DeviceKind::kFile: {
      // Checked before opening, so a refused name is never opened for writing.
      refuse_if_deck(platform::same_file(fd5_, path));
      file_out_ = std::make_unique<FdWriter>(open_or_raise(name, path, true), name, true);
      break;
    }
  }
  if (file_out_) sink6_ = file_out_.get();
  unit6_ = std::make_unique<recio::OutputUnit>(*sink6_, kind != DeviceKind::kFile, name);
}

recio::InputUnit& Units::unit5() {
  if (!unit5_) connect5();
  return *unit5_;
}

recio::OutputUnit& Units::unit6() {
  if (!unit6_) connect6();
  return *unit6_;
}

void Units::flush_report() {
  if (sink6_ != nullptr) sink6_->flush();
}

Failure Units::earlier_failure(const Failure& f) {
  // The report's buffered bytes were written before `f` was raised: if they
  // cannot reach their medium, that failure came first.
  try {
    // If `f` is itself a failed report write, FdWriter::flush raises its stored error again, so
    // the same cause is returned.
    flush_report();
  } catch (const Failure& earlier) {
    return earlier;
  }
  return f;
}

void Units::close_all() noexcept {
  if (unit6_) {
    try {
      // close can still write an owed line end, so the flush has to follow it.
      unit6_->close();
      sink6_->flush();
    } catch (const Failure&) {
    }
  }
  // Outside the try, so the descriptor is closed even after a failure above; an owned unit 5
  // descriptor waits for the FdReader destructor.
  if (file_out_) file_out_->close_quietly();
}

}  // namespace levelprof
