// marlox: the console two-pass assembler for the Q8 microcontrollers.
#include "assembler/driver.h"
#include "assembler/file_system.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    marlox::DiskFileSystem files;
    int status = marlox::runAssembler(arguments, files, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
