// The whole of ruseng-cli but for main().
#pragma once

namespace ruseng::cli {

// Runs the program on argv and returns its exit status: 0 when every input
// was counted and the output written, 1 when an input could not be read or
// the output not written, 2 for a wrong command line; with --mixed or a
// share bound, grep's (0 when something was found, 1 when nothing was, 2
// on an error); with --merge, 2 when a record cannot be merged.
int RunCli(int argc, const char* const* argv);

}  // namespace ruseng::cli
