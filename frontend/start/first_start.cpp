#include "frontend/start/first_start.h"

#include "engine/debug_state.h"
#include "engine/memory_map.h"
#include "engine/symbol_table.h"
#include "frontend/command_table.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/dialogs/download_dialog.h"
#include "frontend/emulatormodel.h"
#include "frontend/listing/cnimbrel_view.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"
#include "frontend/start/example_launcher.h"
#include "frontend/start/start_page.h"
#include "frontend/views/hex_view.h"
#include "frontend/views/register_view.h"
#include "frontend/views/watch_view.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace nimbrel {

namespace {

constexpr int reload_listing_command = 33015;
constexpr int open_registers = 32854;
constexpr int open_data_memory = 32851;

template <typename View>
QMdiSubWindow* window_of(QMdiArea& area) {
    for (QMdiSubWindow* child : area.subWindowList(QMdiArea::CreationOrder)) {
        if (dynamic_cast<View*>(child->widget())) {
            return child;
        }
    }
    return nullptr;
}

// Once the download has gone through: the breakpoint, the windows, the layout and the hint.
void finish_demonstration(CNimbrelApp& app, const std::string& program) {
    CMainFrame* frame = app.main_frame();
    if (!frame || app.loaded_program() != program) {
        return;
    }
    emulatormodel& model = app.model();
    if (auto loop = model.record().debug().symbols()->address_of("loop")) {
        model.set_breakpoint(*loop);
    }
    for (const char* name : {"count", "calls"}) {
        app.session().add_watch(watch_entry{name});
    }
    frame->run_command(open_registers);
    frame->run_command(open_data_memory);
    frame->run_command(command_id::watch_window);
    arrange_demonstration_windows(app);
    if (QMdiSubWindow* listing = window_of<CNimbrelView>(*frame->mdi_area())) {
        frame->mdi_area()->setActiveSubWindow(listing);
    }
    frame->run_command(command_id::find_pc);
    // Saved now with its windows, so the next start opens the demonstration as it stands.
    if (workspace_manager* workspaces = app.workspaces()) {
        workspaces->save_workspace(workspaces->current_workspace_path(), false);
    }
    frame->statusBar()->showMessage(demonstration_hint);
}

// The window's height that shows every row of its table without scrolling.
int rows_height(QMdiSubWindow* window) {
    auto* table = window ? qobject_cast<QTableView*>(window->widget()) : nullptr;
    if (!table) {
        return 0;
    }
    const int chrome = window->height() - table->viewport()->height();
    return chrome + table->verticalHeader()->length() + table->frameWidth() * 2 + 2;
}

} // namespace

void arrange_demonstration_windows(CNimbrelApp& app) {
    CMainFrame* frame = app.main_frame();
    if (!frame) {
        return;
    }
    QMdiArea& area = *frame->mdi_area();
    const QRect space = area.viewport()->rect();
    // The listing needs the width for its comments; the data windows need only a few columns.
    const int right_width = std::clamp(space.width() * 2 / 5, 300, 520);
    const int left_width = std::max(200, space.width() - right_width);
    if (QMdiSubWindow* listing = window_of<CNimbrelView>(area)) {
        listing->showNormal();
        listing->setGeometry(0, 0, left_width, space.height());
    }
    QMdiSubWindow* registers = window_of<registerview>(area);
    QMdiSubWindow* memory = window_of<HexView>(area);
    QMdiSubWindow* watch = window_of<watchview>(area);
    // Registers and Watch get the height of their rows (at most a third of the area each); Data Memory,
    // which has the most rows, the rest.
    const int registers_height = std::min(rows_height(registers), space.height() / 3);
    const int watch_height = std::min(rows_height(watch), space.height() / 3);
    const int memory_height = std::max(120, space.height() - registers_height - watch_height);
    const int right = space.width() - left_width;
    int top = 0;
    for (auto [window, height] : {std::pair{registers, registers_height}, std::pair{memory, memory_height},
                                  std::pair{watch, space.height() - registers_height - memory_height}}) {
        if (window) {
            window->showNormal();
            window->setGeometry(left_width, top, right, height);
        }
        top += height;
    }
}

void show_first_minute(CNimbrelApp& app, bool file_named) {
    install_start_page(app);
    if (app.first_start() && !file_named) {
        open_demonstration(app);
    }
}

bool open_demonstration(CNimbrelApp& app) {
    CMainFrame* frame = app.main_frame();
    workspace_manager* workspaces = app.workspaces();
    if (!frame || !workspaces) {
        return false;
    }
    const std::vector<example_program> examples = list_examples(example_folders(app.program_directory()));
    const auto counter = std::find_if(examples.begin(), examples.end(), [](const example_program& example) {
        return example.name == demonstration_example;
    });
    if (counter == examples.end()) {
        return false;
    }
    const std::string folder = example_work_folder("demonstration");
    const assembled_example assembled =
        assemble_example(*counter, folder, marlox_for(app.program_directory()));
    if (!assembled.ok()) {
        frame->statusBar()->showMessage("The demonstration could not be prepared: " +
                                        QString::fromStdString(assembled.problem).section('\n', 0, 0));
        return false;
    }
    // The demonstration's own workspace, so the default one stays as it was and this one becomes the last;
    // opened again at once, so the title and the recent list name it. Saved again with its windows.
    workspaces->save_workspace((std::filesystem::path(folder) / "demonstration.wsp").string(), true);
    project_model& project = app.workspace().project();
    app.workspace().communication().comm_port = "SIM";
    project.executable_file_name = assembled.program;
    project.listing_file_name = assembled.listing;
    project.listing_proposed_for.clear();
    project.default_path_name = folder;
    if (!app.model().is_connected()) {
        run_connect_dialog(app, true);
    }
    if (!app.model().is_connected()) {
        return false;
    }
    download_program(app, assembled.listing);
    // Connected after the download's own watch, which has set the loaded program by the time this runs:
    // every request sent so far, the download's among them, has run.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(&app.model(), &emulatormodel::requests_done, frame,
                             [&app, once, program = assembled.program] {
                                 QObject::disconnect(*once);
                                 finish_demonstration(app, program);
                             });
    frame->run_command(reload_listing_command);
    return true;
}

} // namespace nimbrel
