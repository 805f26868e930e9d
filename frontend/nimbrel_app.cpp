#include "frontend/nimbrel_app.h"

#include "config/errorclass.h"
#include "config/target_emulator_equalizer.h"
#include "config/target_model.h"
#include "engine/memory_map.h"
#include "frontend/app_icon.h"
#include "frontend/command_table.h"
#include "frontend/dialogs/configure_target_emulator.h"
#include "frontend/layout/frame_placement.h"
#include "frontend/layout/window_layout.h"
#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/code_view.h"
#include "frontend/listing/listing_template.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/simulated_chip.h"
#include "frontend/views/view_templates.h"

#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

#include <filesystem>

namespace nimbrel {

namespace {

bool is_workspace_file(const std::string& path) {
    return QString::fromStdString(path).endsWith(".wsp", Qt::CaseInsensitive);
}

} // namespace

CNimbrelApp::CNimbrelApp(message_boxes& boxes, app_options options)
    : boxes_(boxes), options_(std::move(options)), host_(options_.clock_factor), model_(boxes) {}

CNimbrelApp::~CNimbrelApp() {
    exit_instance();
    workspace_.detach(&chip_follower_);
}

void CNimbrelApp::follow_chip() {
    const target_model* chip = workspace_.current_target();
    if (!chip) {
        return;
    }
    target_configuration_.chip_name = chip->chip_name;
    target_configuration_.set_ram_size(chip->ram_size_text());
    target_configuration_.set_rom_size(chip->rom_size_text());
    model_.set_area_sizes(target_configuration_);
    fit_simulated_chip(*host_.simulated_board(), *chip);
}

bool CNimbrelApp::start_up() {
    // Every window of the program shows its icon (a window without one of its own takes the program's).
    QApplication::setWindowIcon(nimbrel_icon());
    // Help comes from the HTML pages beside the program; the path is kept for the Help command.
    help_file_path_ = options_.program_directory + "/NIMBREL.HLP";
    model_.initialise(target_configuration_);
    model_.set_workspace(&workspace_);
    workspace_.attach(&chip_follower_);
    try {
        settings_ = find_installation_settings(options_.program_directory);
        user_ = read_user_settings();
        first_start_ = !read_user_setting(load_last_workspace_setting).has_value();
        // What is in effect is written at the first start, so the options dialog shows it.
        write_missing_user_settings();
        if (auto problem = database_.load(settings_.database_filename, settings_.database_directory)) {
            boxes_.show(message_icon::stop, "nimbrel", *problem);
        }
        std::error_code no_folder;
        const std::string current_folder = std::filesystem::current_path(no_folder).string();
        workspace_.project().default_path_name = current_folder;
        create_templates();

        frame_ = std::make_unique<CMainFrame>(*this);
        equalizer_ = std::make_unique<target_emulator_equalizer>(
            workspace_,
            [this] {
                const cldb::emulator_target_configuration configuration =
                    model_.record().published_board_configuration();
                return std::array<cldb::MBinHeader, 3>{configuration.header('N'), configuration.header('M'),
                                                       configuration.header('F')};
            },
            [this](const std::string& title) { frame_->setWindowTitle(QString::fromStdString(title)); },
            [this] { run_configure_target_emulator(*this); });
        model_.board_configuration_changes().attach(equalizer_.get());
        frame_->setWindowTitle("nimbrel - DEFAULT.wsp");

        workspace_manager_ = std::make_unique<workspace_manager>(workspace_, database_,
                                                                 settings_.default_workspace_path(), *this);
        // The recent workspaces are the user's: they outlive the run, so "load last workspace" works.
        workspace_manager_->recent().load_user();
        // A workspace named on the command line (the desktop opens .wsp files this way) replaces the
        // start-up workspace; any other file is a listing shown in the start-up workspace.
        if (is_workspace_file(options_.file_to_open)) {
            // Made absolute, so the recent list names it from any working folder.
            const QFileInfo named(QString::fromStdString(options_.file_to_open));
            workspace_manager_->open_workspace(named.absoluteFilePath().toStdString(), true);
            if (workspace_manager_->current_workspace_path().empty()) {
                workspace_manager_->open_workspace(workspace_manager_->default_workspace_path(), false);
            }
        } else {
            workspace_manager_->start_up(user_.load_last_workspace);
        }
        // A workspace that names no folder of its own (the default one) works in the current folder.
        if (workspace_.project().default_path_name.empty()) {
            workspace_.project().default_path_name = current_folder;
        }
        show_main_frame();
        // After the main window is shown, so the listing's frame is placed in an area that has its size.
        if (!is_workspace_file(options_.file_to_open) && !options_.file_to_open.empty()) {
            open_named_window("text_template", options_.file_to_open);
        }
        if (user_.connect_on_start) {
            frame_->run_command(command_id::connect);
        }
    } catch (const Errorclass& error) {
        report_error(boxes_, error);
        return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool CNimbrelApp::exit_instance() {
    bool ended = model_.stop_engine(std::chrono::milliseconds(1000));
    if (equalizer_) {
        model_.board_configuration_changes().detach(equalizer_.get());
    }
    for (auto it = templates_.begin(); it != templates_.end();) {
        it = it->first == "text_template" ? std::next(it) : templates_.erase(it);
    }
    return ended;
}

void CNimbrelApp::show_main_frame() {
    // The title and show state restored with the workspace's layout, else the current title, shown normally.
    if (restored_main_frame_ && !restored_main_frame_->title.empty()) {
        frame_->setWindowTitle(QString::fromStdString(restored_main_frame_->title));
    } else {
        frame_->update_frame_title();
    }
    if (restored_main_frame_) {
        show_in_placement_state(*frame_, restored_main_frame_->placement);
    } else {
        frame_->show();
    }
    restored_main_frame_.reset();
}

void CNimbrelApp::add_template(document_template kind) {
    std::string name = kind.name;
    templates_[name] = std::move(kind);
}

void CNimbrelApp::set_restored_main_frame(std::string title, const window_placement& placement) {
    restored_main_frame_ = restored_main_frame{std::move(title), placement};
}

void CNimbrelApp::create_templates() {
    templates_.clear();
    document_template text = make_text_template();
    templates_[text.name] = std::move(text);
    for (document_template& kind : make_view_templates()) {
        templates_[kind.name] = std::move(kind);
    }
}

const document_template* CNimbrelApp::find_template(const std::string& name) const {
    auto found = templates_.find(name);
    return found == templates_.end() ? nullptr : &found->second;
}

QMdiSubWindow* CNimbrelApp::open_named_window(const std::string& template_name, const std::string& title) {
    if (template_name == "text_template") {
        for (const auto& open : open_documents(template_name)) {
            if (open->path_name() == title) {
                auto frames = frames_of(*open);
                if (!frames.empty() && frame_) {
                    frame_->mdi_area()->setActiveSubWindow(frames.front());
                    return frames.front();
                }
            }
        }
    }
    auto opened = open_document(template_name, title);
    return opened ? create_frame(opened) : nullptr;
}

std::shared_ptr<document> CNimbrelApp::open_document(const std::string& template_name,
                                                     const std::string& path) {
    const document_template* kind = find_template(template_name);
    if (!kind || !kind->open_document) {
        return nullptr;
    }
    return kind->open_document(*this, path);
}

QMdiSubWindow* CNimbrelApp::create_frame(const std::shared_ptr<document>& shown) {
    const document_template* kind = shown ? find_template(shown->template_name()) : nullptr;
    if (!kind || !kind->create_view || !frame_) {
        return nullptr;
    }
    QWidget* view = kind->create_view(*this, shown);
    if (!view) {
        return nullptr;
    }
    view->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* child = frame_->mdi_area()->addSubWindow(view);
    child->setAttribute(Qt::WA_DeleteOnClose);
    track_normal_geometry(child);
    child->setWindowTitle(QString::fromStdString(shown->window_title()));
    place_new_frame(*frame_->mdi_area(), *child);
    child->show();
    frame_->mdi_area()->setActiveSubWindow(child);
    return child;
}

std::vector<std::shared_ptr<document>> CNimbrelApp::open_documents(const std::string& template_name) const {
    std::vector<std::shared_ptr<document>> found;
    if (!frame_) {
        return found;
    }
    for (QMdiSubWindow* child : frame_->mdi_area()->subWindowList(QMdiArea::CreationOrder)) {
        CPersistentView* view = persistent_view_of(child);
        if (!view || view->shown_document()->template_name() != template_name) {
            continue;
        }
        if (std::find(found.begin(), found.end(), view->shown_document()) == found.end()) {
            found.push_back(view->shown_document());
        }
    }
    return found;
}

std::vector<QMdiSubWindow*> CNimbrelApp::frames_of(const document& shown) const {
    std::vector<QMdiSubWindow*> found;
    if (!frame_) {
        return found;
    }
    for (QMdiSubWindow* child : frame_->mdi_area()->subWindowList(QMdiArea::CreationOrder)) {
        if (CPersistentView* view = persistent_view_of(child);
            view && view->shown_document().get() == &shown) {
            found.push_back(child);
        }
    }
    return found;
}

void CNimbrelApp::set_loaded_program(std::string program, std::string listing) {
    if (program == loaded_program_ && listing == loaded_listing_) {
        return;
    }
    loaded_program_ = std::move(program);
    loaded_listing_ = std::move(listing);
    for (const auto& open : open_documents("text_template")) {
        if (auto* listing_document = dynamic_cast<CNimbrelDoc*>(open.get())) {
            listing_document->buffer().refresh_program_counter();
        }
        for (QMdiSubWindow* child : frames_of(*open)) {
            child->setWindowTitle(QString::fromStdString(open->window_title()));
            // The listing that became the loaded program's shows where its PC is.
            if (auto* code = dynamic_cast<code_view*>(child->widget())) {
                code->find_pc();
            }
        }
    }
    if (frame_) {
        frame_->update_frame_title();
    }
}

bool CNimbrelApp::holds_listing(const std::string& path) const {
    if (loaded_listing_.empty() || path.empty()) {
        return false;
    }
    std::error_code error;
    return path == loaded_listing_ || std::filesystem::equivalent(path, loaded_listing_, error);
}

std::string CNimbrelApp::frame_title(const std::string& active_window_title) const {
    std::string chip;
    if (target_model* target = workspace_.current_target()) {
        chip = target->chip_name;
    }
    std::string workspace_name = workspace_.workspace_file_name();
    if (workspace_name.empty() && workspace_manager_) {
        workspace_name = workspacemodel::file_name_of(workspace_manager_->current_workspace_path());
    }
    // Without an active window the title ends at the chip, not in a dangling " - ".
    std::string title = "nimbrel - " + workspace_name + " - " + chip;
    return active_window_title.empty() ? title : title + " - " + active_window_title;
}

std::optional<std::string> CNimbrelApp::ask_workspace_file(bool for_saving) {
    return boxes_.ask_file(for_saving ? "Save Workspace" : "Open Workspace",
                           "Workspace files (*.wsp);;All Files (*)", for_saving);
}

bool CNimbrelApp::read_layout(StrategyTVR& file) {
    return read_window_layout(*this, file);
}

void CNimbrelApp::report_invalid_workspace(const std::string& text) {
    boxes_.show(message_icon::exclamation, "Error", text);
}

void CNimbrelApp::report_workspace_problem(const std::string& text) {
    boxes_.show(message_icon::exclamation, "nimbrel", text);
}

void CNimbrelApp::close_document_windows() {
    if (frame_) {
        frame_->close_child_windows();
    }
}

void CNimbrelApp::apply_layout(StrategyTVR& file) {
    apply_window_layout(*this, file);
}

void CNimbrelApp::write_layout(ptree_text_document& document) {
    write_window_layout(*this, document);
}

void CNimbrelApp::recent_list_changed(const recent_workspace_list& list) {
    list.save_user();
}

bool CNimbrelApp::ask_yes_no(const std::string& question) {
    return boxes_.ask_yes_no("nimbrel", question);
}

void CNimbrelApp::quit() {
    if (frame_) {
        frame_->close();
    }
    QApplication::quit();
}

} // namespace nimbrel
