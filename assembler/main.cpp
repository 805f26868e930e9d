// marlox: the console two-pass assembler for the Q8 microcontrollers.
#include "assembler/driver.h"
#include "assembler/file_system.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    marlox::DiskFileSystem files;
    // Only a lone --help or --version is an option of its own; any other command line is the
    // assembler's, which ignores switches it does not know.
    if (arguments.size() == 1 && arguments[0] == "--help") {
        // The banner and usage of a run without arguments, all on standard output, and success.
        marlox::runAssembler({}, files, std::cout, std::cout);
        std::cout << "       marlox --help | --version\n";
        std::cout.flush();
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::cout << "marlox " << marlox::kVersion << " (Q8 tools " << Q8_VERSION << ")\n";
        std::cout.flush();
        return 0;
    }
    int status = marlox::runAssembler(arguments, files, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
