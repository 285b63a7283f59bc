// The program's run, from the argument vector to the exit status.
#pragma once

namespace extsweep {

// Writes the usage text.
void PrintUsage();

// Reads the command line, runs one sweep and returns the exit status (see ExitStatus.h).
int RunExtSweep(int argc, const char* const* argv);

}  // namespace extsweep
