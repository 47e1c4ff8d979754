// run-project: a test probe (not a tarnvue subcommand). Runs a project
// directory through the script runner and prints the run's results as
// indented JSON on standard output.
//
//   run-project <dir>
//
// Exit 0 on success; a runner failure prints "Error: " and the message on
// standard error and exits 1.
#include <cstdio>
#include <iostream>
#include <string>

#include "runtime/project_runner.h"
#include "base/json.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: run-project <dir>\n";
    return 2;
  }
  auto results = tv::runtime::RunDirectory(argv[1]);
  if (!results.ok()) {
    std::cerr << "Error: " << results.error().message() << "\n";
    return 1;
  }
  std::cout << tv::json::writeIndented((*results)->toJSON()) << "\n";
  return std::cout.good() ? 0 : 1;
}
