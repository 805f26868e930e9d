// The workspace: the project (chip, program and listing files, default folder) and the serial settings
// of one workspace file, read from and merged back into that file.
#pragma once

#include "base/simple_subject.h"
#include "config/persistent_nodes.h"

#include <functional>
#include <string>
#include <vector>

class target_model;
class tvusb_dbmodel;

class project_model {
public:
    std::vector<std::string> source_file_names;
    std::vector<std::string> list_file_names;
    std::string default_path_name;
    std::string executable_file_name;
    std::string chip_name;
    // The listing that belongs to the program file; never written to the workspace file.
    std::string listing_file_name;
    // The program file whose proposed listing the listing file name is; empty when the user chose the
    // listing. A proposal for another program is stale and is proposed again. Not written either.
    std::string listing_proposed_for;
};

class communication_model {
public:
    std::string comm_port = "COM1";
    std::string baud_rate = "57600";
};

class workspacemodel : public cldb::simple_subject {
public:
    // Reads the workspace part of the file and selects its chip. Throws Errorclass: code 2 "open
    // workspace file" (detail: the path) when unreadable, 24832 " cant find chip, check install" when
    // the chip is not in the database, 24833 "invalid workspace file" for any other failure.
    void open(const std::string& path, const tvusb_dbmodel& database);

    const std::string& workspace_file_name() const { return workspace_file_name_; }
    const std::string& workspace_path() const { return workspace_path_; }
    project_model& project() { return project_; }
    const project_model& project() const { return project_; }
    communication_model& communication() { return communication_; }
    const communication_model& communication() const { return communication_; }

    target_model* current_target() const { return current_target_; }
    // Observers are told when the target changes.
    void set_current_target(target_model* target);

    // The file name part of a path: after the last "/" or "\", or the whole path.
    static std::string file_name_of(const std::string& path);

private:
    friend class workspacemodel_ptree;
    friend void save_workspace_file(const std::string& path, const workspacemodel& model,
                                    const std::function<void(ptree_text_document&)>& layout_writer);
    std::string workspace_file_name_;
    std::string workspace_path_;
    communication_model communication_;
    project_model project_;
    target_model* current_target_ = nullptr;
};

class workspacemodel_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, workspacemodel* model,
              persistent_tree* parent);
};

class project_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, project_model* model,
              persistent_tree* parent);
};

class communication_ptree : public persistent_tree {
public:
    void bind(persistent_registry* registry, const std::string& name, communication_model* model,
              persistent_tree* parent);
};

// Merges the workspace into the file at path and writes it through a temporary file: the file's other
// sections and keys stay, single entries take the model's values, list items keep the file's value
// where both hold an index. The layout writer, when given, fills the document's layout section first.
// The workspace name written is the file name of `path` (a Save As names the new file).
// Throws Errorclass (the system's error number, the file name as detail) when the existing file cannot
// be read or the new one cannot be written; the old file is then left as it was.
void save_workspace_file(const std::string& path, const workspacemodel& model,
                         const std::function<void(ptree_text_document&)>& layout_writer = {});

// Saving to an empty path or over the default workspace asks for a new name first.
bool save_needs_new_name(const std::string& path, const std::string& default_workspace_path);
