/*
 * Builds and drives the debugger's main window: one QAction per command_table entry, grouped into
 * menus and tool bars by command id, plus an output dock and eleven status-bar panes. Each
 * command-table action, shortcut and find_pc request goes through run_command, which lets
 * lost_line_watch refuse board commands first, checks command_enabled, counts the id in routed_
 * and hands the entry to carry_out, where the target's commands are tried before the window's own.
 * A 100 ms idle timer re-evaluates command_enabled for every action and rewrites the panes from
 * the emulator model's record, so enabled states and pane texts follow the model by polling, not
 * by signals. closeEvent holds the window open during a flash write and saves the workspace once
 * before closing.
 */
#include "frontend/main_frame.h"

#include "formats/safe_files.h"

#include "config/errorclass.h"
#include "engine/memory_map.h"
#include "frontend/about_box.h"
#include "frontend/command_table.h"
#include "frontend/controllers/target_commands.h"
#include "frontend/dialogs/board_flash.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/dialogs/dialog_commands.h"
#include "frontend/dialogs/exit_question.h"
#include "frontend/document.h"
#include "frontend/emulatormodel.h"
#include "frontend/help_viewer.h"
#include "frontend/interrupt_notice.h"
#include "frontend/layout/frame_placement.h"
#include "frontend/layout/tile_frames.h"
#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/cnimbrel_view.h"
#include "frontend/listing/code_view.h"
#include "frontend/listing/recent_listings.h"
#include "frontend/lost_line.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"
#include "frontend/output_window.h"
#include "frontend/status_pane_width.h"
#include "frontend/views/counter_pane.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>

namespace nimbrel {

namespace {

// Menu texts for the commands that have none of their own (tool-bar buttons, accelerators).
const std::map<int, const char*> extra_menu_texts = {
    {33014, "Platform..."},           {32886, "Communications..."}, {32887, "Workspace Files..."},
    {32870, "Write All Data"},        {32889, "Write Data"},        {32872, "Write Volatile Data"},
    {32873, "Refresh Volatile Data"}, {32880, "Program File..."},   {57648, "&Cascade"},
    {57649, "Tile &Horizontally"},    {57650, "&Arrange Icons"},    {57651, "Tile &Vertically"},
};

// Eleven panes by index: 0 connection, 1 run state, 2 to 9 the status word and registers, 10 the
// step count. The texts are also the widths' templates and what the register panes fall back to
// while the board is in its flash monitor.
const char* const initial_panes[] = {
    "NOT CONNECTED", "TARGET ?", "STATUS=????????", "PC=????", "A=??",   "X=??",
    "C=?",           "Z=?",      "DSP=??",          "PSP=??",  "STEPS=?"};
// The run-state pane's text whenever the model is not connected; it equals the run-state pane's
// initial text.
constexpr const char* unknown_run_state = "TARGET ?";
constexpr const char* write_running_text =
    "Not while the board's flash is being written: wait for the write to end, or Cancel it";
constexpr const char* start_firmware_tip =
    "The board answers from its flash monitor, so its firmware does not run: start the firmware (when the "
    "flash holds a valid one)";

// Draws a tool-bar glyph on a 32 x 32 grid in one colour (the palette's, so it shows on light and dark).
void draw_glyph(QPainter& painter, glyph shape, const QColor& ink) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    switch (shape) {
    case glyph::run:
        painter.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(27, 16), QPointF(8, 27)}));
        break;
    case glyph::stop:
        painter.drawRect(QRectF(7, 7, 18, 18));
        break;
    case glyph::step:
        painter.drawPolygon(QPolygonF({QPointF(5, 6), QPointF(20, 16), QPointF(5, 26)}));
        painter.drawRect(QRectF(22, 6, 5, 20));
        break;
    case glyph::download:
        painter.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(20, 3), QPointF(20, 13), QPointF(26, 13),
                                       QPointF(16, 23), QPointF(6, 13), QPointF(12, 13)}));
        painter.drawRect(QRectF(5, 25, 22, 4));
        break;
    case glyph::reset: {
        // The arc is drawn as a thick stroke with no fill; its angles are in sixteenths of a
        // degree, starting at 100 degrees and sweeping 290, which leaves a 70-degree opening near
        // the top beside the filled arrowhead drawn next.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::FlatCap));
        painter.drawArc(QRectF(6, 6, 20, 20), 100 * 16, 290 * 16);
        // The pen is cleared again so the arrowhead is only filled, like the other glyphs.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPolygon(QPolygonF({QPointF(12, 1), QPointF(21, 6), QPointF(12, 12)}));
        break;
    }
    case glyph::connect:
        painter.drawRect(QRectF(3, 13, 8, 6));
        painter.drawRect(QRectF(11, 8, 8, 16));
        painter.drawRect(QRectF(19, 10, 8, 3));
        painter.drawRect(QRectF(19, 19, 8, 3));
        break;
    }
}

// Four sizes let Qt pick the pixmap nearest to the requested icon size; each is drawn afresh at
// scale size / 32, so 16 gives 0.5 and 48 gives 1.5, rather than one picture being resampled.
QIcon glyph_icon(glyph shape, const QColor& ink) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap picture(size, size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 32.0, size / 32.0);
        draw_glyph(painter, shape, ink);
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// Formats a single unsigned value with a printf format into a fixed buffer and returns it as
// Latin-1 text.
QString printed(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

} // namespace

// Order matters: create_actions fills actions_ before create_menus and create_tool_bars look ids
// up with at(), and create_menus makes start_firmware_ that update_command_ui later tests; output_
// must exist before the interrupt_notice callback can write to it.
CMainFrame::CMainFrame(CNimbrelApp& app)
    : app_(app), mdi_(new QMdiArea(this)), idle_timer_(new QTimer(this)),
      lost_line_(new lost_line_watch(app, this)) {
    setObjectName("CMainFrame");
    setCentralWidget(mdi_);
    create_actions();
    create_menus();
    create_tool_bars();
    create_status_bar();
    output_ = new output_window(app_.model(), app_.host(), this);
    addDockWidget(Qt::BottomDockWidgetArea, output_);
    // The notice goes both to the status bar and as a line in the Debug output.
    new interrupt_notice(
        app_.model(),
        [this](const std::string& text) {
            statusBar()->showMessage(QString::fromStdString(text));
            output_->debug()->append_output(
                QString::fromStdString("Stopped on the entry of the " + text + "\n"));
        },
        this);
    connect(&app_.model(), &emulatormodel::engine_message, this, [this](const QString& text) {
        app_.boxes().show(message_icon::exclamation, "Error", text.toStdString());
    });
    // findChildren searches every descendant, so a Connect dialog parented to this window anywhere
    // below it suppresses the separate error box while it explains the failure itself.
    connect(&app_.model(), &emulatormodel::connection_message, this, [this](const QString& text) {
        // A port the Connect dialog could not open is explained in the dialog, with its usual causes.
        for (QDialog* dialog : findChildren<QDialog*>()) {
            if (auto* connecting = dynamic_cast<ConnectDialog*>(dialog);
                connecting && connecting->explains_its_connection()) {
                return;
            }
        }
        app_.boxes().show(message_icon::exclamation, "Error", text.toStdString());
    });
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
        update_frame_title();
        update_command_ui();
    });
    // After the registers are read back the listing follows the program counter.
    connect(&app_.model(), &emulatormodel::find_pc_requested, this,
            [this] { run_command(command_id::find_pc); });
    // Polling every 100 ms keeps enabled states and panes current without the model signalling
    // each change; closeEvent stops this timer while closing and restarts it on cancel.
    connect(idle_timer_, &QTimer::timeout, this, [this] {
        update_command_ui();
        update_status_panes();
    });
    idle_timer_->start(100);
    // Fits the screen also at a large scale factor; a workspace's layout may place it otherwise.
    setGeometry(first_main_window_geometry(*this, QSize(1280, 860)));
    // The output window takes a quarter of the height; the rest is for the listing and data windows.
    resizeDocks({output_}, {std::max(80, height() / 4)}, Qt::Vertical);
    update_command_ui();
}

CMainFrame::~CMainFrame() = default;

// Each action's text comes from the entry's menu_text, else from extra_menu_texts, else from its
// tool tip, and is cut at the first tab. Its data holds the command id, and triggering it calls
// run_command with that id.
void CMainFrame::create_actions() {
    QStyle* look = style();
    const std::map<int, QIcon> icons = {
        {command_id::open, look->standardIcon(QStyle::SP_DialogOpenButton)},
        {command_id::about, look->standardIcon(QStyle::SP_MessageBoxInformation)},
    };
    for (const command_entry& entry : command_table()) {
        QString text = QString::fromLatin1(entry.menu_text);
        if (auto extra = extra_menu_texts.find(entry.id); text.isEmpty() && extra != extra_menu_texts.end()) {
            text = QString::fromLatin1(extra->second);
        }
        if (text.isEmpty()) {
            text = QString::fromStdString(tool_tip_text(entry));
        }
        // The accelerator after the tab belongs to the shortcut, not the text.
        text = text.section('\t', 0, 0);
        auto* action = new QAction(text, this);
        action->setData(entry.id);
        action->setStatusTip(QString::fromStdString(prompt_text(entry)));
        if (std::string tip = tool_tip_text(entry); !tip.empty()) {
            action->setToolTip(QString::fromStdString(tip));
        }
        if (auto icon = icons.find(entry.id); icon != icons.end()) {
            action->setIcon(icon->second);
        }
        connect(action, &QAction::triggered, this, [this, id = entry.id] { run_command(id); });
        actions_[entry.id] = action;
        addAction(action);
    }
    // These ids must be in the command table: operator[] on a missing id yields no action to call.
    actions_[command_id::open]->setShortcut(QKeySequence::Open);
    actions_[command_id::run]->setShortcut(Qt::Key_F5);
    actions_[command_id::stop]->setShortcut(Qt::SHIFT | Qt::Key_F5);
    actions_[command_id::step]->setShortcut(Qt::Key_F11);
    actions_[command_id::step_over]->setShortcut(Qt::Key_F10);
    actions_[command_id::step_out]->setShortcut(Qt::SHIFT | Qt::Key_F11);
    actions_[command_id::run_to_cursor]->setShortcut(Qt::CTRL | Qt::Key_F10);
    actions_[command_id::exit]->setShortcut(QKeySequence::Quit);
    actions_[command_id::toggle_breakpoint]->setShortcut(Qt::Key_F9);
    actions_[command_id::find]->setShortcut(QKeySequence::Find);
    actions_[command_id::go_to]->setShortcut(Qt::CTRL | Qt::Key_G);
    // 57667 is the first item of the Help menu and gets the platform's help-contents key.
    actions_[57667]->setShortcut(QKeySequence::HelpContents);
    actions_[command_id::status_bar]->setCheckable(true);
    actions_[command_id::status_bar]->setChecked(true);
    draw_glyph_icons();
}

// Only the seven commands listed get drawn glyphs, in the palette's button-text colour; action()
// returns null for an id that is not in the table, which is skipped.
void CMainFrame::draw_glyph_icons() {
    const QColor ink = palette().color(QPalette::ButtonText);
    const std::pair<int, glyph> drawn[] = {
        {command_id::run, glyph::run},           {command_id::stop, glyph::stop},
        {command_id::step, glyph::step},         {command_id::step_button, glyph::step},
        {command_id::download, glyph::download}, {command_id::reset, glyph::reset},
        {command_id::connect, glyph::connect},
    };
    for (const auto& [id, shape] : drawn) {
        if (QAction* found = action(id)) {
            found->setIcon(glyph_icon(shape, ink));
        }
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The tool-bar glyphs are drawn in the palette's text colour: a dark palette gets light glyphs.
    if (event->type() == QEvent::PaletteChange && !actions_.empty()) {
        draw_glyph_icons();
    }
}

void CMainFrame::create_menus() {
    // An id of 0 adds a separator; any other id must be in actions_, because at() throws
    // std::out_of_range for a missing one.
    auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0) {
                menu->addSeparator();
            } else {
                menu->addAction(actions_.at(id));
            }
        }
    };
    QMenu* file = menuBar()->addMenu("&File");
    add(file, {57601, 57602, 0, 43008, 43009, 43013, 43012, 0, 32880, 0});
    QAction* save_output = file->addAction("Save O&utput...");
    save_output->setObjectName("SaveOutputAction");
    save_output->setStatusTip("Save the Debug window's lines to a file");
    connect(save_output, &QAction::triggered, this, [this] { save_debug_output(); });
    file->addSeparator();
    QMenu* recent_workspaces = file->addMenu("Recent Workspaces");
    add(recent_workspaces, {43031, 43032, 43033, 43034, 43035, 43036, 43037, 43038, 43039});
    // Nine fixed slots, 43031 to 43039, are relabelled each time the menu opens: a slot with no
    // path, or every slot when there is no workspace manager, is hidden, and the others read "&1
    // path" through "&9 path".
    connect(recent_workspaces, &QMenu::aboutToShow, this, [this] {
        workspace_manager* manager = app_.workspaces();
        for (int index = 0; index < 9; ++index) {
            QAction* item = actions_.at(43031 + index);
            std::string path;
            if (manager) {
                path = manager->recent().entry(static_cast<std::size_t>(index));
            }
            item->setVisible(!path.empty());
            item->setText(QString("&%1 %2").arg(index + 1).arg(QString::fromStdString(path)));
        }
    });
    add(file, {57616, 0, 57665});
    // Rebuilt on every opening so the recent listings are current; they are placed in relation to
    // the 57616 action.
    connect(file, &QMenu::aboutToShow, this, [this, file] {
        show_recent_listings(*file, *actions_.at(57616),
                             [this](const std::string& path) { open_listing_file(app_, path); });
    });
    QMenu* view = menuBar()->addMenu("&View");
    add(view, {32859, 33024, 33025, 33026, 33031, 32851, 32852, 32853, 32854, 32855, 0, 32893, 57636, 33023,
               33015, 32871, 32873, 0, 59393});
    QMenu* debug = menuBar()->addMenu("&Debug");
    add(debug, {32860, 32861, 32862, 33027, 33028, 32874, 0,     33022, 0,     32866, 33007, 33008,
                0,     32891, 33029, 33030, 32868, 0,     32870, 32889, 32872, 0,     33010});
    QMenu* tools = menuBar()->addMenu("&Tools");
    add(tools, {32885, 33013, 33014});
    // Starts disabled; update_command_ui enables it and shows the status-bar button together,
    // while the board answers from its flash monitor.
    start_firmware_ = tools->addAction("Start Firmware");
    start_firmware_->setObjectName("StartFirmwareAction");
    start_firmware_->setStatusTip(start_firmware_tip);
    start_firmware_->setEnabled(false);
    connect(start_firmware_, &QAction::triggered, this, [this] { run_start_firmware(app_); });
    add(tools, {32886, 32887, 32888, 0, 32820});
    QMenu* window = menuBar()->addMenu("&Window");
    window->setObjectName("WindowMenu");
    add(window, {57648, 57649, 57651, 57650});
    connect(window, &QMenu::aboutToShow, this, [this, window] { list_open_windows(*window); });
    QMenu* help = menuBar()->addMenu("&Help");
    add(help, {57667, 0, 57664});
}

// Rebuilds the window list on every opening: the entries added last time are removed and deleted
// later, not at once, because the menu is being shown when this runs. Windows are listed in
// creation order; the first nine get the accelerators &1 to &9, later ones none.
void CMainFrame::list_open_windows(QMenu& menu) {
    for (QAction* old : window_list_) {
        menu.removeAction(old);
        old->deleteLater();
    }
    window_list_.clear();
    const QList<QMdiSubWindow*> open = mdi_->subWindowList(QMdiArea::CreationOrder);
    if (open.isEmpty()) {
        return;
    }
    window_list_.push_back(menu.addSeparator());
    int number = 0;
    for (QMdiSubWindow* child : open) {
        ++number;
        QString text = child->windowTitle();
        // A single ampersand in a title would otherwise be taken as a mnemonic and vanish from the
        // text.
        text.replace('&', "&&");
        auto* item = menu.addAction(number < 10 ? QString("&%1 %2").arg(number).arg(text) : text);
        item->setCheckable(true);
        item->setChecked(child == mdi_->activeSubWindow());
        // The QPointer turns null when the window is closed, so an entry clicked after its window
        // has gone does nothing.
        connect(item, &QAction::triggered, this, [this, child = QPointer<QMdiSubWindow>(child)] {
            if (child) {
                if (child->isMinimized()) {
                    child->showNormal();
                }
                mdi_->setActiveSubWindow(child);
            }
        });
        window_list_.push_back(item);
    }
}

// Each bar's object name is its title, which is how tool_bar(name) finds it with findChild.
void CMainFrame::create_tool_bars() {
    auto make = [this](const QString& name, std::initializer_list<int> ids) {
        QToolBar* bar = new QToolBar(name, this);
        bar->setObjectName(name);
        bar->setIconSize(QSize(16, 16));
        for (int id : ids) {
            if (id == 0) {
                bar->addSeparator();
            } else {
                bar->addAction(actions_.at(id));
            }
        }
        return bar;
    };
    addToolBar(Qt::TopToolBarArea, make("File", {57601, 0, 57664}));
    addToolBar(Qt::TopToolBarArea, make("Debug", {32863, 32861, 32860, 32868, 32866}));
    // Defined for the customisation of tool bars, but neither docked nor shown.
    QToolBar* spare = make("Default", {57601, 57664, 32860, 32863, 32861, 32868, 32866});
    spare->hide();
}

// Builds the eleven panes in initial_panes' order; a few get object names, and the step-count pane
// is made resettable, only when the model has been initialised, as is the read claim on the
// registers.
void CMainFrame::create_status_bar() {
    for (const char* text : initial_panes) {
        auto* pane = new QLabel(QString::fromLatin1(text), this);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addPermanentWidget(pane);
        panes_.push_back(pane);
    }
    panes_[10]->setObjectName("StepCountPane");
    if (app_.model().initialised()) {
        make_counter_pane_resettable(*panes_[10], app_.model());
    }
    if (app_.model().initialised()) {
        status_bar_claim_ = read_claim(app_.model(), {&app_.model().registers()});
    }
    // Offered beside BOOT MONITOR whenever the board answers from its flash monitor.
    start_firmware_button_ = new QToolButton(this);
    start_firmware_button_->setObjectName("StartFirmwareButton");
    start_firmware_button_->setText("Start Firmware");
    start_firmware_button_->setToolTip(start_firmware_tip);
    start_firmware_button_->setVisible(false);
    connect(start_firmware_button_, &QToolButton::clicked, this, [this] { run_start_firmware(app_); });
    // Inserted at permanent index 1, so the button sits just right of the connection pane, before
    // the run state.
    statusBar()->insertPermanentWidget(1, start_firmware_button_);
    panes_[0]->setObjectName("ConnectionPane");
    panes_[1]->setObjectName("RunStatePane");
    panes_[1]->setToolTip("Whether the target runs, and why it last stopped");
    // Each pane is sized for the widest text it can show, so it keeps its width as the text
    // changes; the connection pane includes the lost-line text.
    fit_pane_to_texts(*panes_[0], {"NOT CONNECTED", "CONNECTING", "CONNECTED", "BOOT MONITOR", "BUSY",
                                   lost_line_watch::pane_text});
    fit_pane_to_texts(*panes_[1],
                      {"FIRMWARE NOT RUNNING", "STOPPED (breakpoint)", "STOPPED (step over)", "RUNNING"});
    // Panes 2 to 9 only; the loop stops before pane 10, whose step and cycle counts have no fixed
    // width.
    for (std::size_t pane = 2; pane + 1 < panes_.size(); ++pane) {
        // The register panes: their question marks become the widest hex digits.
        fit_pane_to_texts(*panes_[pane], {QString::fromLatin1(initial_panes[pane]).replace('?', 'D')});
    }
    // Too narrow a bar drops the stack pointers, flags, counts and the status word before the others.
    new status_pane_fitter(
        *statusBar(), {panes_.begin(), panes_.end()},
        {panes_[9], panes_[8], panes_[7], panes_[6], panes_[10], panes_[2], panes_[5], panes_[4]});
    statusBar()->showMessage("Ready");
}

QAction* CMainFrame::action(int id) const {
    auto found = actions_.find(id);
    return found == actions_.end() ? nullptr : found->second;
}

QToolBar* CMainFrame::tool_bar(const QString& name) const {
    return findChild<QToolBar*>(name);
}

// Pane 0 is the status bar's transient message; 1 to 11 are panes_[0] to panes_[10], so
// pane_text(1) is the connection pane; any other number gives an empty string.
QString CMainFrame::pane_text(int pane) const {
    if (pane == 0) {
        return statusBar()->currentMessage();
    }
    return pane > 0 && static_cast<std::size_t>(pane) <= panes_.size() ? panes_[pane - 1]->text() : QString();
}

// How many times run_command passed this id on to carry_out; 0 for an id never carried out.
int CMainFrame::routed_count(int id) const {
    auto found = routed_.find(id);
    return found == routed_.end() ? 0 : found->second;
}

// Checked in this order: an id not in the table is disabled; a command that disturbs a flash write
// is disabled while one runs; a command that reaches the board is disabled while the line is lost;
// then the effect decides, and any effect not named is enabled.
bool CMainFrame::command_enabled(int id) const {
    const command_entry* entry = find_command(id);
    if (!entry) {
        return false;
    }
    if (disturbs_flash_write(*entry) && board_flash_job::write_running(app_)) {
        return false;
    }
    const emulatormodel& model = app_.model();
    if (model.line_lost() && lost_line_watch::reaches_board(*entry)) {
        return false;
    }
    switch (entry->effect) {
    case command_effect::run:
        return model.run_allowed();
    case command_effect::step:
    case command_effect::step_over:
    case command_effect::step_out:
        return model.step_allowed();
    case command_effect::stop:
        return model.stop_allowed();
    case command_effect::always_disabled:
        return false;
    case command_effect::close_window:
        return mdi_->activeSubWindow() != nullptr;
    case command_effect::view_command: {
        const CPersistentView* view = persistent_view_of(mdi_->activeSubWindow());
        return view && view->command_available(id);
    }
    case command_effect::connect:
        return !model.is_connected();
    case command_effect::disconnect:
        return lost_line_->disconnect_allowed();
    case command_effect::reconnect:
        return lost_line_->reconnect_allowed();
    default:
        return true;
    }
}

// Sets every action's enabled state from command_enabled. The start-firmware offer also needs no
// flash job running at all, not just no write.
void CMainFrame::update_command_ui() {
    for (auto& [id, action] : actions_) {
        action->setEnabled(command_enabled(id));
    }
    if (start_firmware_ && start_firmware_button_) {
        const bool offer_start = app_.model().in_monitor() && !board_flash_job::running(app_);
        start_firmware_->setEnabled(offer_start);
        start_firmware_button_->setVisible(offer_start);
    }
    // Keeps the status-bar action's check mark in step with the bar's visibility, also when
    // something else hid it.
    actions_.at(command_id::status_bar)->setChecked(statusBar()->isVisible());
}

// The connection pane takes the first case that holds: line lost, then connected in the flash
// monitor, connected, connecting (engine state 2 or 3, or the host connecting), engine state 5
// shown as BUSY, else NOT CONNECTED.
void CMainFrame::update_status_panes() {
    emulatormodel& model = app_.model();
    const cldb::memory_map& record = model.record();
    QString connection = "NOT CONNECTED";
    std::int32_t engine_state = record.engine_state;
    if (model.line_lost()) {
        connection = lost_line_watch::pane_text;
        // A message that was cleared or timed out is replaced by the refusal text again, so it
        // stays visible while the line is lost.
        if (statusBar()->currentMessage().isEmpty()) {
            statusBar()->showMessage(lost_line_watch::refusal_text);
        }
    } else if (model.is_connected() && record.board_in_monitor != 0) {
        // The board answers as its flash monitor: no firmware runs, so no status word or registers.
        connection = "BOOT MONITOR";
    } else if (model.is_connected()) {
        connection = "CONNECTED";
    } else if (engine_state == 2 || engine_state == 3 || app_.host().connecting()) {
        connection = "CONNECTING";
    } else if (engine_state == 5) {
        connection = "BUSY";
    }
    panes_[0]->setText(connection);
    // In the monitor every pane after the run state goes back to its question-mark text, and
    // nothing more is updated on this tick.
    if (model.in_monitor()) {
        // The status word, registers and counts are the firmware's, from before: not shown as the board's.
        panes_[1]->setText("FIRMWARE NOT RUNNING");
        for (std::size_t pane = 2; pane < panes_.size(); ++pane) {
            panes_[pane]->setText(QString::fromLatin1(initial_panes[pane]));
        }
        return;
    }
    QLabel* run_state = panes_[1];
    if (!model.is_connected()) {
        run_state->setText(unknown_run_state);
    } else {
        run_state->setText(QString::fromStdString(model.status().run_state()));
    }
    // With no connection, the register panes are rewritten only while the record's connect phase
    // is 4; in every other phase they keep their last text.
    if (!model.is_connected() && record.connect_phase != 4) {
        return; // the register panes keep their question marks until the board has been read
    }
    // PC, carry and zero come from the decoded board registers, while A, X, DSP and PSP come
    // straight from the record's register copy.
    const auto& registers = record.registers;
    const wire::register_record board = record.board_registers();
    panes_[2]->setText(printed("STATUS=%08X", model.status().board_status()));
    panes_[3]->setText(printed("PC=%04X", board.pc()));
    panes_[4]->setText(printed("A=%02X", registers.a));
    panes_[5]->setText(printed("X=%02X", registers.x));
    panes_[6]->setText(printed("C=%01x", board.carry() ? 1U : 0U));
    panes_[7]->setText(printed("Z=%01x", board.zero() ? 1U : 0U));
    panes_[8]->setText(printed("DSP=%02X", registers.dsp));
    panes_[9]->setText(printed("PSP=%02X", registers.psp));
    // Counted since the last run; the cycles only where the board is simulated and they are known.
    const cldb::debug_state& debug = record.debug();
    // For example "STEPS=12 CYCLES=340" when cycles are known, just "STEPS=12" otherwise.
    QString counts = QString("STEPS=%1").arg(debug.instructions_stepped());
    if (debug.cycles_known()) {
        counts += QString(" CYCLES=%1").arg(debug.cycles_executed());
    }
    panes_[10]->setText(counts);
}

// The title is built by the app from the active child window's title, or from an empty string when
// no child is open.
void CMainFrame::update_frame_title() {
    std::string last;
    if (QMdiSubWindow* child = mdi_->activeSubWindow()) {
        last = child->windowTitle().toStdString();
    }
    setWindowTitle(QString::fromStdString(app_.frame_title(last)));
}

void CMainFrame::close_child_windows() {
    mdi_->closeAllSubWindows();
}

// The lost-line refusal comes first, so its status-bar message shows even though command_enabled
// would also disable the command. A disabled command shows a message only when a flash write is
// what blocks it.
bool CMainFrame::run_command(int id) {
    const command_entry* entry = find_command(id);
    if (entry && lost_line_->refuse(*entry)) {
        return false;
    }
    if (!entry || !command_enabled(id)) {
        if (entry && disturbs_flash_write(*entry) && board_flash_job::write_running(app_)) {
            statusBar()->showMessage(write_running_text);
        }
        return false;
    }
    // Counted before carry_out, so a command that throws an Errorclass is still counted and still
    // returns true; that error is shown in a box, and any other exception passes on to the caller.
    ++routed_[id];
    try {
        carry_out(*entry);
    } catch (const Errorclass& error) {
        report_error(app_.boxes(), error);
    }
    update_command_ui();
    return true;
}

// carry_out_target_command gets the first chance at every entry; only when it declines does the
// switch below handle window, workspace and connection commands. With no workspace manager the
// workspace commands do nothing.
void CMainFrame::carry_out(const command_entry& entry) {
    emulatormodel& model = app_.model();
    if (carry_out_target_command(entry.effect, model, model)) {
        return;
    }
    workspace_manager* workspaces = app_.workspaces();
    using E = command_effect;
    switch (entry.effect) {
    case E::open_listing:
        open_listing();
        break;
    case E::close_window:
        if (QMdiSubWindow* child = mdi_->activeSubWindow()) {
            child->close();
        }
        break;
    case E::open_workspace:
        if (workspaces) {
            workspaces->open_workspace("", true);
            update_frame_title();
        }
        break;
    case E::save_workspace:
        if (workspaces) {
            workspaces->save_workspace(workspaces->current_workspace_path(), true);
            update_frame_title();
        }
        break;
    case E::save_workspace_as:
        if (workspaces) {
            workspaces->save_workspace("", true);
            update_frame_title();
        }
        break;
    case E::close_workspace:
        if (workspaces) {
            workspaces->close_workspace();
            update_frame_title();
        }
        break;
    case E::recent_workspace:
        open_recent_workspace(entry.id);
        break;
    case E::exit:
        close();
        break;
    case E::open_window:
        app_.open_named_window(entry.template_name, entry.window_title);
        break;
    case E::toggle_status_bar:
        statusBar()->setVisible(!statusBar()->isVisible());
        break;
    case E::connect:
        run_connect_command(app_);
        break;
    case E::disconnect:
        lost_line_->disconnect();
        break;
    case E::reconnect:
        lost_line_->reconnect();
        break;
    case E::download:
        run_download_command(app_);
        break;
    case E::program_file:
        choose_program_file();
        break;
    case E::about:
        show_about();
        break;
    case E::help:
        show_help();
        break;
    // 57648 cascades; 57649 tiles horizontally and any other id vertically. Only frames that hold
    // a CNimbrelView take part in tiling.
    case E::window_arrange:
        if (entry.id == 57648) {
            mdi_->cascadeSubWindows();
        } else {
            tile_frames(
                *mdi_, entry.id == 57649 ? tile_direction::horizontally : tile_direction::vertically,
                [](QMdiSubWindow* frame) { return dynamic_cast<CNimbrelView*>(frame->widget()) != nullptr; });
        }
        break;
    case E::find_pc:
        // The active view first; when it is not a listing (a memory or register window the user is
        // working in), every listing follows the program counter instead.
        if (CPersistentView* view = persistent_view_of(mdi_->activeSubWindow());
            !view || !view->handle_command(entry.id)) {
            for (QMdiSubWindow* child : mdi_->subWindowList()) {
                if (CPersistentView* other = persistent_view_of(child); other && other != view) {
                    other->handle_command(entry.id);
                }
            }
        }
        follow_pc_in_disassembly();
        break;
    case E::dialog:
        run_dialog_command(app_, entry.id);
        break;
    case E::view_command:
        if (CPersistentView* view = persistent_view_of(mdi_->activeSubWindow())) {
            view->handle_command(entry.id);
        }
        break;
    // Closes only the first frame of the first open listing document; with no listing open nothing
    // happens.
    case E::close_first_listing:
        if (auto listings = app_.open_documents("text_template"); !listings.empty()) {
            if (auto frames = app_.frames_of(*listings.front()); !frames.empty()) {
                frames.front()->close();
            }
        }
        break;
    // Opens only the most recent listing, when there is one.
    case E::recent_file:
        if (auto recent = recent_listings(); !recent.empty()) {
            open_listing_file(app_, recent.front());
        }
        break;
    default: // the target's commands, carried out above; accepted_no_action, always_disabled
        break;
    }
}

// While the user reads code (a listing or the disassembly is the active window) and no open listing of
// the loaded program holds the PC, the Disassembly window comes to the front to show it.
void CMainFrame::follow_pc_in_disassembly() {
    // Does nothing without a connection, since the PC would not be the board's.
    emulatormodel& model = app_.model();
    if (!model.is_connected()) {
        return;
    }
    // Only the low 14 bits of PC are looked up: 0x4123 is searched as 0x0123.
    const int pc = model.registers().value("PC") & 0x3FFF;
    // A listing that shows the program counter and holds a line for that address already shows it,
    // so nothing changes.
    for (const auto& open : app_.open_documents("text_template")) {
        auto* listing = dynamic_cast<CNimbrelDoc*>(open.get());
        if (listing && listing->shows_program_counter() && listing->buffer().line_of_address(pc)) {
            return;
        }
    }
    QMdiSubWindow* active = mdi_->activeSubWindow();
    // No active window counts as reading code, as does an active code_view.
    const bool reading_code = !active || dynamic_cast<code_view*>(active->widget()) != nullptr;
    auto decoded = app_.open_documents("disassembly_template");
    // With no Disassembly window open, the status bar names the PC only when listings are open,
    // since only then could the user miss it.
    if (decoded.empty()) {
        if (!app_.open_documents("text_template").empty()) {
            statusBar()->showMessage(
                printed("PC %04Xh: in no listing, see Disassembly", static_cast<unsigned>(pc)));
        }
        return;
    }
    // The first Disassembly frame is brought forward only when the user is reading code and it is
    // not already active.
    if (auto frames = app_.frames_of(*decoded.front());
        reading_code && !frames.empty() && frames.front() != active) {
        mdi_->setActiveSubWindow(frames.front());
    }
}

void CMainFrame::open_listing() {
    if (auto file = app_.boxes().ask_file("Open", "Listing files (*.lst);;All Files (*)", false)) {
        open_listing_file(app_, *file);
    }
}

void CMainFrame::choose_program_file() {
    auto file = app_.boxes().ask_file(
        "Program File", "rom files (*.rom);;Hex files (*.hex);;bin files (*.bin);;All Files (*)", false);
    if (file) {
        app_.model().set_program_file(*file);
    }
}

// Command ids 43031 to 43039 map to the manager's recent entries 0 to 8.
void CMainFrame::open_recent_workspace(int id) {
    if (workspace_manager* workspaces = app_.workspaces()) {
        workspaces->open_recent_workspace(static_cast<std::size_t>(id - 43031));
        update_frame_title();
    }
}

// The pages are shown by the program itself: a desktop's opener reports success once it has started,
// whether or not a browser then opens, and a machine without a browser would show nothing at all.
void CMainFrame::show_help() {
    // A single help_viewer, a direct child, is reused. It is placed beside this window only when
    // first made, and one that was hidden goes back to its contents page before showing.
    const QString page = help_contents_page();
    if (QFileInfo::exists(page)) {
        auto* viewer = findChild<help_viewer*>(QString(), Qt::FindDirectChildrenOnly);
        if (!viewer) {
            viewer = new help_viewer(page, this);
            viewer->place_beside(*this);
        } else if (!viewer->isVisible()) {
            viewer->show_contents();
        }
        viewer->show();
        viewer->raise();
        viewer->activateWindow();
        return;
    }
    // Reached when the contents page is not on disk.
    app_.boxes().show(message_icon::information, "Information",
                      "The help pages are not installed with this build: see docs/nimbrel.md in the "
                      "source tree.");
}

void CMainFrame::show_about() {
    about_box box(app_.model(), this);
    box.exec();
}

// The flash-write check runs only before closing has begun. closing_ makes a second close event
// skip the save question and just accept.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!closing_ && board_flash_job::write_running(app_)) {
        // Ending the program between two pages would leave the board's flash half written.
        event->ignore();
        statusBar()->showMessage(write_running_text);
        app_.boxes().show(message_icon::exclamation, "Flash Write Running",
                          "The board's flash is being written. Wait for the write to end, or Cancel it in "
                          "its progress window, before closing the program.");
        return;
    }
    if (!closing_) {
        closing_ = true;
        // The timer is stopped so no UI refresh runs during the save question and the save; a
        // Cancel restarts it and keeps the window open.
        idle_timer_->stop();
        if (workspace_manager* workspaces = app_.workspaces();
            workspaces && !workspaces->current_workspace_path().empty()) {
            // A workspace that needs a new name (judged against the default workspace's path) asks
            // the user first; any other is saved without asking.
            const exit_choice choice = save_needs_new_name(workspaces->current_workspace_path(),
                                                           workspaces->default_workspace_path())
                                           ? ask_save_default_workspace(app_)
                                           : exit_choice::save;
            if (choice == exit_choice::cancel) {
                closing_ = false;
                idle_timer_->start(100);
                event->ignore();
                return;
            }
            // A failed save is reported, but the window still closes.
            try {
                if (choice == exit_choice::save) {
                    workspaces->save_workspace(workspaces->current_workspace_path(), false);
                }
            } catch (const Errorclass& error) {
                report_error(app_.boxes(), error);
            }
        }
    }
    event->accept();
}

// The output is checked for writability before anything is written, and replace_file reports any
// problem as text; either problem ends in one box, and a cancelled file dialog does nothing.
void CMainFrame::save_debug_output() {
    auto path = app_.boxes().ask_file("Save Output", "Text files (*.txt);;All Files (*)", true);
    if (!path) {
        return;
    }
    // The text gets a final newline, since toPlainText ends the last line without one.
    const std::string text = output_->debug()->toPlainText().toStdString() + "\n";
    std::string problem = cldb::writable_file_problem(*path);
    if (problem.empty()) {
        problem = cldb::replace_file(
            *path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } else {
        problem = *path + ": " + problem;
    }
    if (!problem.empty()) {
        app_.boxes().show(message_icon::stop, "Save Output", problem + "; nothing was saved.");
    }
}

} // namespace nimbrel
