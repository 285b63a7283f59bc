// The exit statuses of extsweep, in one place.
#pragma once

namespace extsweep {

enum ExitStatus : int {
    kExitOk = 0,            // the walk ran, and every folder was listed and every match handled
    kExitUsage = 1,         // the command line was unusable; nothing was listed or deleted
    kExitIncomplete = 2,    // the walk ran, but a folder could not be listed or a file deleted
    kExitOutputFailed = 3,  // the output could not be written (e.g. its reader went away)
    // An interrupted run ends with the status that StopStatus() gives (130 after Ctrl+C).
};

}  // namespace extsweep
