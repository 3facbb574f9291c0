// setup_builder.h -- "bootnest-pack setup": builds an installer from setup.conf.
#pragma once

namespace bootnest::setup {

// argv[0] is "setup". Returns the exit status; messages go to stderr.
int SetupMain(int argc, char **argv, const char *programPath);

}  // namespace bootnest::setup
