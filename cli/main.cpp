/*
 * Hands the arguments to RunCli and returns its exit status.
 */
#include "cli/cli.h"

int main(int argc, char** argv) {
    return lt::cli::RunCli(argc, argv);
}
