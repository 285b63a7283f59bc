// What several fault tests share about runs of the tool: starting it as an unprivileged user,
// and the record a delete run writes where a report run wrote another.
#pragma once

#include <string>
#include <vector>

#include "support/Process.h"

namespace testsupport {

class Fixture;

// Root passes every permission check, so a run that must meet them (or meet a limit root is
// exempt from) drops to "nobody", who then owns the tree. The start of the command that does
// so; empty when the tests do not run as root.
std::vector<std::string> Unprivileged(const Fixture& fixture);

// The start of a command that runs the rest with FaultShim.c preloaded and set up so.
std::vector<std::string> WithShim(const std::vector<std::string>& settings);

// Makes sure this process may hold `needed` files open (a fixture removes a deep tree with
// handles per level); false when the hard limit forbids it.
bool AllowOpenFiles(unsigned long needed);

// The record of a delete run over the tree a report run's `report` came from, when every
// file goes: each "<path> marked for delete." line a "Deleted: <path>" line, and the totals
// line with as many deleted as found.
std::string DeleteRecordOf(const std::string& report);

// Runs the tool under test with `args` on `workers` workers (EXTSWEEP_THREADS), and puts the
// variable back as it was.
ProcessResult RunOnWorkers(const std::vector<std::string>& args, int workers);

}  // namespace testsupport
