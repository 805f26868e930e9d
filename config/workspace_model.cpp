/*
 * Reads the "workspace" section of a workspace file into a workspacemodel and merges it back on
 * save. Persistent trees bind each field to a named key, nesting "workspace_name", "project" and
 * "communications" under "workspace". Opening checks the file's size and kind, parses the whole
 * text, lets the tree fill the fields, then looks up the chip by name and makes it the current
 * target, which notifies observers. Saving starts from the file's own document, lets the layout
 * writer fill its part, builds the workspace section in a separate document and merges it in
 * before writing.
 */
#include "config/workspace_model.h"

#include "config/file_limits.h"

#include "config/chip_database.h"
#include "config/errorclass.h"
#include "config/strategy_tvr.h"

#include <cerrno>
#include <fstream>
#include <sys/stat.h>

std::string workspacemodel::file_name_of(const std::string& path) {
    // Both separators count. For example, "C:\ws/a.wsp" gives "a.wsp", a path without a separator
    // is returned whole, and a trailing separator gives an empty string.
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

void workspacemodel::set_current_target(target_model* target) {
    // Setting the same target again tells observers nothing.
    if (target == current_target_)
        return;
    current_target_ = target;
    notify();
}

void workspacemodel::open(const std::string& path, const tvusb_dbmodel& database) {
    // A device or a pipe given as the workspace would grow without end or never come.
    const std::string problem = file_limits::problem(path, file_limits::workspace_bytes);
    // Only problems other than "cannot open" or a folder are raised here. Those two are left to
    // the check below, so they report file_not_found with the path.
    if (!problem.empty() && !problem.starts_with("cannot open") && !problem.ends_with("(a folder)"))
        throw Errorclass(error_code::invalid_workspace_file, "open workspace file", problem);
    std::ifstream input(path, std::ios::binary);
    // A folder opens as a stream on this system but reads as nothing: it is unreadable, not empty.
    struct stat status {};
    // When stat fails, the stream's state alone decides.
    if (!input || (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
        throw Errorclass(error_code::file_not_found, "open workspace file", path);
    try {
        ptree_text_document document;
        ptree_text_node* root = document.parse(input);
        persistent_registry registry;
        auto* tree = registry.create<workspacemodel_ptree>();
        tree->bind(&registry, "workspace", this, nullptr);
        tree->read(registry, root);

        // This replaces the name just read from the file with the file's real name, so a copied or
        // renamed workspace shows its own name.
        workspace_path_ = path;
        workspace_file_name_ = file_name_of(path);

        // By now the project fields already hold the file's values, even when this lookup fails
        // and open throws.
        target_model* chip = database.find_chip(project_.chip_name);
        if (!chip)
            throw Errorclass(error_code::target_chip_configuration, " cant find chip, check install");
        set_current_target(chip);
    } catch (const Errorclass&) {
        // An Errorclass from inside passes unchanged; anything else, such as a parse failure,
        // becomes invalid_workspace_file.
        throw;
    } catch (...) {
        throw Errorclass(error_code::invalid_workspace_file, "invalid workspace file");
    }
}

void workspacemodel_ptree::bind(persistent_registry* registry, const std::string& name, workspacemodel* model,
                                persistent_tree* parent) {
    init_with_parent(registry, name, parent);
    registry->create<persistent_string_type>()->bind(registry, "workspace_name", this,
                                                     &model->workspace_file_name_);
    // Passing this tree as parent gives the nesting workspace/project and
    // workspace/communications.
    registry->create<project_ptree>()->bind(registry, "project", &model->project_, this);
    registry->create<communication_ptree>()->bind(registry, "communications", &model->communication_, this);
}

void project_ptree::bind(persistent_registry* registry, const std::string& name, project_model* model,
                         persistent_tree* parent) {
    init_with_parent(registry, name, parent);
    // listing_file_name and listing_proposed_for are not bound here, so no tree reads or writes
    // them.
    registry->create<persistent_string_type>()->bind(registry, "executable_file_name", this,
                                                     &model->executable_file_name);
    registry->create<persistent_string_type>()->bind(registry, "default_path_name", this,
                                                     &model->default_path_name);
    registry->create<persistent_string_type>()->bind(registry, "chip_name", this, &model->chip_name);
    registry->create<persistent_string_list_type>()->bind(registry, "list_file_names", this,
                                                          &model->list_file_names);
    registry->create<persistent_string_list_type>()->bind(registry, "source_file_names", this,
                                                          &model->source_file_names);
}

void communication_ptree::bind(persistent_registry* registry, const std::string& name,
                               communication_model* model, persistent_tree* parent) {
    init_with_parent(registry, name, parent);
    registry->create<persistent_string_type>()->bind(registry, "comm_port", this, &model->comm_port);
    registry->create<persistent_string_type>()->bind(registry, "baud_rate", this, &model->baud_rate);
}

void save_workspace_file(const std::string& path, const workspacemodel& model,
                         const std::function<void(ptree_text_document&)>& layout_writer) {
    // StrategyTVR reads any existing file, so the document starts with every section already in
    // it.
    StrategyTVR strategy(path);
    // A file that exists but cannot be read would otherwise be replaced by the model's part alone.
    struct stat status {};
    // Not read, yet stat succeeds: the file exists but cannot be read. A file that does not exist
    // fails stat and is saved as new.
    if (!strategy.file_was_read() && ::stat(path.c_str(), &status) == 0)
        throw Errorclass(EACCES, "cannot read the workspace file; it was not saved", path);

    ptree_text_document& document = strategy.document();
    // The layout goes in first; the workspace section is merged over the document afterwards.
    if (layout_writer)
        layout_writer(document);

    // The trees bind non-const fields; the model is only read while the section is built.
    auto& writable = const_cast<workspacemodel&>(model);
    ptree_text_document built;
    {
        // The file's own name, whatever the model was opened from; the model is left as it was.
        struct restore_name {
            // The destructor puts the kept name back even when building throws, so a Save As
            // leaves the model's name as it was.
            std::string& field;
            std::string kept;
            ~restore_name() { field = std::move(kept); }
        } restore{writable.workspace_file_name_, writable.workspace_file_name_};
        writable.workspace_file_name_ = workspacemodel::file_name_of(path);
        persistent_registry registry;
        auto* tree = registry.create<workspacemodel_ptree>();
        tree->bind(&registry, "workspace", &writable, nullptr);
        // Building into its own document leaves the file's document untouched until merge.
        tree->to_text_node(built, built.root());
    }
    merge(document.root(), built.root());

    strategy.write(path);
}

bool save_needs_new_name(const std::string& path, const std::string& default_workspace_path) {
    // For example, "" or the default path gives true, and any other path gives false.
    return path.empty() || path == default_workspace_path;
}
