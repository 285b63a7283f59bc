#include "Driver.h"

int main(int argc, char** argv) {
    return extsweep::RunExtSweep(argc, argv);
}
