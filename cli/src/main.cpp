/*
 * Hands the arguments to RunCli and exits with its result.
 */
#include "cli.h"

int main(int argc, char** argv) { return ruseng::cli::RunCli(argc, argv); }
