#include <iostream>

#include "tools/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = levelprof::tools::tools_main(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
