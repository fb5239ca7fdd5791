// The `cvn` command-line tool: everything lives in the command library.
#include "cli/commands.h"

int main(int argc, char** argv) { return cvn::cli::main(argc, argv); }
