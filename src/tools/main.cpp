#include <unistd.h>

#include <cstring>
#include <iostream>

#include "tools/cli.h"
#include "tools/output_file.h"

int main(int argc, char** argv) {
  // Standard output through a buffer that keeps the reason of a failed write:
  // output that could not be written is an error, never a success.
  levelprof::tools::FdStreamBuf out_buf(STDOUT_FILENO);
  std::ostream out(&out_buf);
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = levelprof::tools::tools_main(args, out, std::cerr);
  out.flush();
  if (out_buf.error() != 0 && status != 2) {
    std::cerr << "levelprof-tools: cannot write standard output: " << std::strerror(out_buf.error())
              << "\n";
    status = 2;
  }
  return status;
}
