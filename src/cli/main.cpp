// velamar-data: inspect, convert, import and export the system's files.
#include "cli/Commands.h"

#include <iostream>

int main(int argc, char* argv[]) {
    const TArgs args(argv + 1, argv + argc);
    try {
        return RunVelamarData(args, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "velamar-data: " << e.what() << "\n";
        return kExitDamaged;
    }
}
