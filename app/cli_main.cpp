// orvandel-cli: tasks, restores and checks from a terminal or a script.

#include <iostream>
#include <string>
#include <vector>

#include "app/cli/cli.h"

int main(int argc, char** argv) {
  return app::cli::RunCli(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
}
