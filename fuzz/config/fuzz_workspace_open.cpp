// Opens arbitrary bytes as a workspace file against a small chip database; when the open succeeds,
// saves the workspace back into the same file and opens it again: the settings must survive.
#include "config/chip_database.h"
#include "config/errorclass.h"
#include "config/workspace_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string folder;
tvusb_dbmodel* database = nullptr;

void write_file(const std::string& name, const std::string& text) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/q8fuzz-workspace-XXXXXX";
    folder = std::string(::mkdtemp(pattern)) + "/";
    write_file(folder + "vizezo.zu", "[tarvane_chip_database]\nchip_files(DEFAULT)=default.chp\n"
                                     "chip_files(GOOD)=good.chp\n");
    write_file(folder + "default.chp", "[target]\nchip_name=DEFAULT\npersonality=none.per\n");
    write_file(folder + "good.chp", "[target]\nchip_name=GOOD\npersonality=none.per\n");
    database = new tvusb_dbmodel;
    database->load(folder + "vizezo.zu", folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = folder + "input.wsp";
    write_file(path, std::string(reinterpret_cast<const char*>(data), size));
    workspacemodel workspace;
    try {
        workspace.open(path, *database);
    } catch (const Errorclass&) {
        return 0;
    }
    save_workspace_file(path, workspace);
    workspacemodel reopened;
    reopened.open(path, *database);
    if (reopened.communication().comm_port != workspace.communication().comm_port ||
        reopened.communication().baud_rate != workspace.communication().baud_rate ||
        reopened.project().chip_name != workspace.project().chip_name ||
        reopened.project().executable_file_name != workspace.project().executable_file_name)
        __builtin_trap();
    return 0;
}
