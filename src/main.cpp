/*
 * Exits with whatever run_main returns for the arguments and LEVELPROF_VERSION.
 */
#include "run/run.h"

int main(int argc, char** argv) {
  return levelprof::run_main(argc, argv, LEVELPROF_VERSION);
}
