// Runs the built levelprof executable in a scratch directory and captures
// what it leaves behind, for tests that compare exact bytes. Starting a
// program is POSIX; the files, the scratch directory and the comparisons
// serve the in-process tests of a Windows build too.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace levelprof::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
#ifdef _WIN32
    std::random_device random;
    do {
      path_ = fs::temp_directory_path() / ("levelprof-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
#else
    std::string tmpl = (fs::temp_directory_path() / "levelprof-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
#endif
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const {
    return path_;
  }

 private:
  fs::path path_;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
};

enum class Stdin { kFile, kClosed };

#ifndef _WIN32

// The command line that starts `exe`: a program built by this project runs
// through the emulator of a cross build (LEVELPROF_EXE_RUNNER, for instance
// "qemu-aarch64 -L /usr/aarch64-linux-gnu"), since the kernel here may not
// know the target's executables; any other program runs as it is.
inline std::vector<std::string> command_for(const std::string& exe) {
  std::vector<std::string> words;
#ifdef LEVELPROF_EXE_RUNNER
  bool ours = exe == LEVELPROF_EXE;
#ifdef LEVELPROF_TOOLS_EXE
  ours = ours || exe == LEVELPROF_TOOLS_EXE;
#endif
  if (ours) {
    std::istringstream runner(LEVELPROF_EXE_RUNNER);
    for (std::string w; runner >> w;) words.push_back(w);
  }
#endif
  words.push_back(exe);
  return words;
}

// posix_spawnp of `words` (the program looked up on PATH when it names no
// directory, as an emulator given by name does).
inline int spawn_words(pid_t* pid, std::vector<std::string> words,
                       const posix_spawn_file_actions_t* fa) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return posix_spawnp(pid, argv[0], fa, nullptr, argv.data(), environ);
}

// Runs `exe args...` in `dir` with standard input from `stdin_path` (or
// /dev/null when empty), or closed.
inline RunResult run_exe(const fs::path& dir, const std::vector<std::string>& args,
                         const std::string& stdin_bytes = "", Stdin mode = Stdin::kFile,
                         const std::string& exe = LEVELPROF_EXE) {
  fs::path in_path = dir / ".stdin", out_path = dir / ".stdout", err_path = dir / ".stderr";
  write_file(in_path, stdin_bytes);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (mode == Stdin::kClosed) {
    posix_spawn_file_actions_addclose(&fa, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  std::vector<std::string> words = command_for(exe);
  words.insert(words.end(), args.begin(), args.end());
  pid_t pid;
  RunResult r;
  if (spawn_words(&pid, words, &fa) == 0) {
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  fs::remove(in_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}
#endif  // starting a program

// CR, LF and blanks (as _) made visible, for messages about differing bytes.
inline std::string visible(const std::string& s) {
  std::string v;
  for (char c : s) {
    if (c == '\r')
      v += "<CR>";
    else if (c == '\n')
      v += "<LF>";
    else if (c == ' ')
      v += '_';
    else if (static_cast<unsigned char>(c) < 32) {
      v += '<';
      v += std::to_string(static_cast<int>(c));
      v += '>';
    } else
      v += c;
  }
  return v;
}

// Empty when equal; otherwise the offset and the first differing line of each.
inline std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  size_t line_start = want.rfind('\n', i == 0 ? 0 : i - 1);
  line_start = (line_start == std::string::npos || i == 0) ? 0 : line_start + 1;
  auto line_at = [&](const std::string& s) {
    if (line_start >= s.size()) return std::string("<end of data>");
    size_t e = s.find('\n', line_start);
    return visible(
        s.substr(line_start, e == std::string::npos ? std::string::npos : e - line_start + 1));
  };
  std::ostringstream m;
  m << "first difference at byte " << i << " (got " << got.size() << " bytes, want " << want.size()
    << ")\n  got:  " << line_at(got) << "\n  want: " << line_at(want);
  return m.str();
}

// Whether `text` is the --version text of `program` as this build must say
// it: the version; the source revision, present whenever the sources are a
// git checkout; the platform and the REAL arithmetic CMake chose the build
// for. Empty when it is, else what is wrong.
inline std::string version_text_fault(const std::string& program, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (text.empty() || text.back() != '\n') return "the text does not end with a line end";
  std::vector<std::string> want = {program + " " + LEVELPROF_VERSION};
  if (lines.size() == 4) {
    // Its value is what git says of the checkout at build time; the release
    // packages' test compares it with git.
    const std::string& r = lines[1];
    if (r.rfind("revision: ", 0) != 0 || r.size() == 10 || r.find(' ', 10) != std::string::npos)
      return "not a revision line: " + r;
    want.push_back(r);
  } else if (fs::exists(fs::path(LEVELPROF_SOURCE_DIR) / ".git")) {
    return "no revision line, though the sources are a git checkout";
  }
  want.push_back(std::string("platform: ") + LEVELPROF_TEST_PLATFORM);
  want.push_back(LEVELPROF_TEST_SOFT_EXT
                     ? "REAL arithmetic: integer-only 64-bit significand (SoftExt)"
                     : "REAL arithmetic: hardware 64-bit significand (x87 long double)");
  if (lines != want) {
    std::string all;
    for (const std::string& w : want) all += w + "\n";
    return "got:\n" + text + "want:\n" + all;
  }
  return "";
}

// The reference decks as the project keeps them, byte for byte.
inline fs::path reference_decks_dir() {
  return fs::path(LEVELPROF_TEST_DIR) / "reference";
}

// The reference decks as handed out beside the repository, when this clone
// has them: the suite runs them too and holds the project's copy to them.
inline std::optional<fs::path> shared_reference_dir() {
  const fs::path shared = fs::path(LEVELPROF_TEST_DIR) / "../../shared/golden";
  if (!fs::is_directory(shared)) return std::nullopt;
  return shared.lexically_normal();
}

// The deck cases (folders holding deck.dat) directly under `root`, sorted.
inline std::vector<fs::path> deck_cases_in(const fs::path& root) {
  std::vector<fs::path> dirs;
  if (!fs::is_directory(root)) return dirs;
  for (const auto& e : fs::directory_iterator(root)) {
    if (e.is_directory() && fs::exists(e.path() / "deck.dat")) dirs.push_back(e.path());
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

// Every end-to-end deck folder: the reference decks and tests/decks.
inline std::vector<fs::path> e2e_deck_dirs() {
  std::vector<fs::path> dirs = deck_cases_in(reference_decks_dir());
  const std::vector<fs::path> composed = deck_cases_in(fs::path(LEVELPROF_TEST_DIR) / "decks");
  dirs.insert(dirs.end(), composed.begin(), composed.end());
  return dirs;
}

}  // namespace levelprof::testing
