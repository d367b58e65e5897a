#include <iostream>

#include "run/platform.h"
#include "tools/cli.h"
#include "tools/output_file.h"

int main(int argc, char** argv) {
  namespace platform = levelprof::platform;
  // As for levelprof: a reader gone from a pipe or a file-size limit makes a
  // write fail, and the failure is reported, instead of a signal ending the
  // process with a temporary file left behind; standard streams are bytes.
  platform::prepare_process();
  // Standard output through a buffer that keeps the reason of a failed write:
  // output that could not be written is an error, never a success.
  levelprof::tools::FdStreamBuf out_buf(platform::kStandardOutput);
  std::ostream out(&out_buf);
  const std::vector<std::string> args(argv + 1, argv + argc);
  int status = levelprof::tools::tools_main(args, out, std::cerr, platform::kStandardOutput,
                                            platform::kStandardError);
  out.flush();
  if (!out_buf.error().empty() && status != 2) {
    std::cerr << "levelprof-tools: cannot write standard output: " << out_buf.error() << "\n";
    status = 2;
  }
  return status;
}
