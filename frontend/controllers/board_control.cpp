// The emulator model as board control: connecting, disconnecting, the program file and its download.
#include "frontend/emulatormodel.h"

#include "config/errorclass.h"
#include "config/workspace_model.h"
#include "core/operations.h"
#include "engine/requests.h"
#include "frontend/cldbthread.h"
#include "frontend/message_boxes.h"

#include <filesystem>

namespace nimbrel {

void emulatormodel::connect() {
    if (!workspace_) {
        throw Errorclass(error_code::cannot_open_emulator, "no workspace is open");
    }
    connect_to(workspace_->communication().comm_port, workspace_->communication().baud_rate);
}

void emulatormodel::connect_to(const std::string& port, const std::string& baud_rate) {
    if (!owner_) {
        throw Errorclass(error_code::cannot_initialize_emulator, "");
    }
    downloaded_ = false;
    running_ = false;
    line_lost_ = false;
    port_name_ = port;
    // A new connection may reach another board: nothing read before counts; only what the open windows
    // show is read as it comes up (windows opened later read their own).
    demand_->all_changed();
    owner_->start_connection(cldb::requests::connect(port, baud_rate), demand_->take_stale_reads());
}

void emulatormodel::abort_connection() {
    if (owner_) {
        owner_->abort_connection();
    }
}

void emulatormodel::disconnect() {
    line_lost_ = false;
    if (owner_) {
        owner_->disconnect();
    }
}

void emulatormodel::set_program_file(const std::string& path) {
    if (workspace_) {
        workspace_->project().executable_file_name = path;
    }
}

void emulatormodel::download(std::function<void(const cldb::command_result&)> loaded) {
    std::string file = workspace_ ? workspace_->project().executable_file_name : std::string();
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
        // The text names the file: "no such file" alone leaves the user guessing which.
        std::string text = "Error " + std::to_string(error_code::file_not_found) + "\n " +
                           system_error_text(error_code::file_not_found) + ": " +
                           (file.empty() ? std::string("no program file is named") : file) + "\n";
        boxes_.show(message_icon::exclamation, "nimbrel", text);
        return;
    }
    send_words(cldb::requests::stop());
    post(q8core::ops::download(file), std::move(loaded));
    send_words(cldb::requests::reset());
    demand_->all_changed();
    refresh_shown();
    downloaded_ = true;
}

} // namespace nimbrel
