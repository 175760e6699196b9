#pragma once

namespace lt::cli {

// The whole run of lan-trevisk-cli; returns its exit status.
int RunCli(int argc, char** argv);

}  // namespace lt::cli
