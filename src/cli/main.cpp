// velamar-data: inspect, convert, import and export the system's files.
#include "cli/Commands.h"

#include <iostream>

int main(int argc, char* argv[]) {
    return RunVelamarData(TArgs(argv + 1, argv + argc), std::cout, std::cerr);
}
