// Opening an example with one click (the start page, Help > Examples, the first start): its files are
// copied into the user's data folder (the installation's copies stay untouched and the user may edit
// these), assembled with marlox (with a symbol file), downloaded with the listing to the workspace's board
// (connecting first when needed), and the listing is opened.
#pragma once

#include "frontend/start/examples_catalog.h"

#include <string>

namespace nimbrel {

class CNimbrelApp;

struct assembled_example {
    std::string program; // the .rom file
    std::string listing; // the .lst file
    std::string problem; // empty when it assembled; else what the user is told
    bool ok() const { return problem.empty(); }
};

// The folder of the user's copy of an example: <data folder>/examples/<name>; empty when the user has no
// data folder.
std::string example_work_folder(const std::string& name);

// The assembler installed beside the program, else the one on PATH.
std::string marlox_for(const std::string& program_directory);

// Copies the example and the files that go with it (include files, stimulus and command files) into
// `folder`, keeping copies already there (the user's edits), then assembles it there.
assembled_example assemble_example(const example_program& example, const std::string& folder,
                                   const std::string& marlox);

// The whole click: assemble, connect when not connected, download, open the listing. Problems are told in
// a box; false when the program did not go to the board.
bool open_example(CNimbrelApp& app, const example_program& example);

} // namespace nimbrel
