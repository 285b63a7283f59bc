/*
 * Installs the stop handlers before the sweep runs, then returns its result.
 */
#include "Driver.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
    extsweep::InstallStopHandlers();
    return extsweep::RunExtSweep(argc, argv);
}
