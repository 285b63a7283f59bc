// The program's run, from the argument vector to the exit status.
#pragma once

namespace extsweep {

class RunRecord;

// Writes the usage text.
void PrintUsage(RunRecord& record);

// Reads the command line, runs one sweep and returns the exit status (see ExitStatus.h).
int RunExtSweep(int argc, const char* const* argv);

}  // namespace extsweep
