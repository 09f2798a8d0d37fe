// Running the command-line tool in the test program, with what it prints.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace tessor::testing {

struct ToolRun {
  int status;
  std::string out, err;
};

// The tool with these arguments (the program name comes first by itself).
inline ToolRun RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), "tessor");
  std::ostringstream out, err;
  const int status = RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace tessor::testing
