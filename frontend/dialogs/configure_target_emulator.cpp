/*
 * Shows the workspace's chosen chip next to what the connected board reports, lets the user switch
 * chips, and writes the chosen chip's netlist into the board's flash. The dialog observes the
 * emulator model's board configuration notifications. Each notification and each user action calls
 * `refresh`, which rebuilds the field strings, writes them into the labels, and colours
 * mismatching personality and platform fields red. `run_configure_target_emulator` allows only one
 * such dialog per main frame. It destroys the dialog before handing the chosen chip to the
 * equalizer, which may open the dialog again.
 */
#include "frontend/dialogs/configure_target_emulator.h"

#include "base/protocol.h"
#include "config/errorclass.h"
#include "config/target_emulator_equalizer.h"
#include "config/target_model.h"
#include "config/workspace_model.h"
#include "engine/memory_map.h"
#include "engine/requests.h"
#include "frontend/dialogs/board_flash.h"
#include "frontend/dialogs/connect_dialog.h"
#include "frontend/emulatormodel.h"
#include "frontend/main_frame.h"
#include "frontend/message_boxes.h"
#include "frontend/nimbrel_app.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace nimbrel {

namespace {

// Bit of the memory map's board status that `refresh` tests before it shows the board's
// personality number.
constexpr std::uint32_t personality_installed_bit = cldb::board_status_bit::personality_fitted;

// The board writes its personality board number with leading zeros ("0001") where the chip has "1":
// two decimal numbers are compared as numbers, anything else as text.
bool same_field_text(const std::string& mine, const std::string& board) {
    // A string counts as a number only if it is 1 to 9 decimal digits, which always fits in a
    // long, so `stol` cannot overflow here.
    auto number = [](const std::string& text) -> std::optional<long> {
        if (text.empty() || text.size() > 9 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return std::stol(text);
    };
    auto left = number(mine);
    auto right = number(board);
    // Example: "1" against "0001" both parse to 1 and match; "1" against "Not Installed" is
    // compared as text and differs; a 10-digit string also falls back to text comparison.
    return left && right ? *left == *right : mine == board;
}

} // namespace

// The colours start as the palette's button and window-text colours, so an uncoloured label looks
// like the others.
Staticex::Staticex(QWidget* parent)
    : QLabel(parent), background_(palette().color(QPalette::Button)),
      text_colour_(palette().color(QPalette::WindowText)) {}

void Staticex::set_colours(const QColor& background, const QColor& text) {
    background_ = background;
    text_colour_ = text;
    update();
}

// Painting is done entirely here without calling `QLabel`'s painter: background fill, then the
// text at top-left in the application font, so the label's own alignment and font settings are not
// used.
void Staticex::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    painter.setPen(text_colour_);
    painter.setFont(QApplication::font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop, text());
}

// `chosen_` and `at_opening_` start as the workspace's current target, and `default_chip_` is the
// database's default target.
ConfigureTargetEmulator::ConfigureTargetEmulator(CNimbrelApp& app)
    : QDialog(app.main_frame()), app_(app), chosen_(app.workspace().current_target()), at_opening_(chosen_),
      default_chip_(app.database().default_target()) {
    setObjectName("ConfigureTargetEmulator");
    setWindowTitle("Configure Target/Emulator");
    // With no workspace target, both fall back to the default chip, so Current and Default then
    // show the same chip; if the default is also null, the chip fields stay empty.
    if (!chosen_) {
        chosen_ = at_opening_ = default_chip_;
    }
    auto* layout = new QVBoxLayout(this);
    auto* target = new QFormLayout;
    chip_ = new QComboBox(this);
    chip_->setEditable(true);
    // `NoInsert` keeps typed names out of the item list; the chosen chip changes only through
    // `activated` and `select_chip_name`.
    chip_->setInsertPolicy(QComboBox::NoInsert);
    personality_ = new Staticex(this);
    platform_config_ = new Staticex(this);
    // The loop starts after `chip_field` because that field is the combo box, so
    // `labels_[chip_field]` stays null; the two `Staticex` entries are reused so that
    // `fill_controls` can colour them.
    for (std::size_t index = personality_field; index < field_count; ++index) {
        labels_[index] = index == personality_field       ? personality_
                         : index == platform_config_field ? platform_config_
                                                          : new QLabel(this);
        labels_[index]->setObjectName(QString("field_%1").arg(field_controls[index]));
    }
    target->addRow("Chip", chip_);
    target->addRow("Personality Board", labels_[personality_field]);
    target->addRow("Platform Config", labels_[platform_config_field]);
    target->addRow("CPU Type", labels_[cpu_type_field]);
    target->addRow("ROM Size", labels_[rom_size_field]);
    target->addRow("RAM Size", labels_[ram_size_field]);
    target->addRow("FIFO Size", labels_[fifo_size_field]);
    target->addRow("Family", labels_[family_field]);
    target->addRow("Package", labels_[package_field]);
    layout->addLayout(target);
    auto* board = new QGroupBox("Current Emulator Configuration", this);
    auto* board_fields = new QFormLayout(board);
    // The connection line is a full-width row with no caption.
    board_fields->addRow(labels_[connection_field]);
    board_fields->addRow("Personality Board", labels_[board_personality_field]);
    board_fields->addRow("Platform Config", labels_[board_platform_config_field]);
    board_fields->addRow("Platform Board", labels_[platform_board_field]);
    layout->addWidget(board);

    auto* actions = new QHBoxLayout;
    auto* current = new QPushButton("Current", this);
    auto* default_button = new QPushButton("Default", this);
    connect_ = new QPushButton("Connect", this);
    update_ = new QPushButton("Update", this);
    current->setToolTip("Shows the chip the workspace uses now (the one this dialog opened with)");
    default_button->setToolTip(
        "Shows the installation's DEFAULT chip, the one the simulated board is fitted for");
    connect_->setToolTip("Connects to the board to read its personality board and platform configuration");
    update_->setToolTip("Writes the chosen chip's netlist into the board's flash (in its flash monitor)");
    for (QPushButton* button : {current, default_button, connect_, update_}) {
        // Turned off so a focused action button does not become the default button that Enter
        // presses.
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    layout->addLayout(actions);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(current, &QPushButton::clicked, this, [this] { choose_current(); });
    connect(default_button, &QPushButton::clicked, this, [this] { choose_default(); });
    connect(connect_, &QPushButton::clicked, this, [this] { connect_board(); });
    connect(update_, &QPushButton::clicked, this, [this] { update_board(); });
    // `activated` fires only on a user choice, not on `setCurrentIndex`, so the syncing in
    // `fill_controls` does not loop back into `select_chip_name`.
    connect(chip_, &QComboBox::activated, this,
            [this](int index) { select_chip_name(chip_->itemText(index)); });

    for (const std::string& name : app_.database().chip_names) {
        chip_->addItem(QString::fromStdString(name));
    }
    if (chosen_) {
        // A chip name missing from the list gives index -1, which clears the selection;
        // `fill_controls` then writes the name into the edit text.
        chip_->setCurrentIndex(chip_->findText(QString::fromStdString(chosen_->chip_name), Qt::MatchExactly));
    }
    // Attached before the first refresh so no notification is missed; the destructor detaches, and
    // the two calls must stay paired.
    app_.model().board_configuration_changes().attach(this);
    refresh();
}

ConfigureTargetEmulator::~ConfigureTargetEmulator() {
    app_.model().board_configuration_changes().detach(this);
}

void ConfigureTargetEmulator::update(cldb::simple_subject*) {
    refresh();
}

void ConfigureTargetEmulator::refresh() {
    emulatormodel& model = app_.model();
    const cldb::memory_map& record = model.record();
    // The published configuration is taken by value, so the strings below come from one consistent
    // snapshot.
    const cldb::emulator_target_configuration board = record.published_board_configuration();
    const auto& version = board.version();
    const bool connected = model.is_connected();
    // Clearing every string first means that with no chosen chip the chip fields show empty and
    // the personality comparison runs against empty text.
    strings_ = {};
    if (chosen_) {
        strings_[chip_field] = chosen_->chip_name_text();
        strings_[personality_field] = chosen_->personality_board_number_text();
        strings_[platform_config_field] = chosen_->modules[2].display_text();
        strings_[cpu_type_field] = chosen_->cpu_type_text();
        strings_[rom_size_field] = chosen_->rom_size_text();
        strings_[ram_size_field] = chosen_->ram_size_text();
        strings_[fifo_size_field] = chosen_->fifo_size_text();
        strings_[family_field] = chosen_->cpu_family_text();
        strings_[package_field] = chosen_->package_pins_text();
    }
    strings_[connection_field] = connected ? "Connected" : "Not Connected";
    // The board's personality number is shown only while the status bit says a personality board
    // is fitted.
    strings_[board_personality_field] =
        (record.board_status & personality_installed_bit) != 0 ? version.element(4) : "Not Installed";
    strings_[board_platform_config_field] = board.header('F').display_text();
    // In the flash monitor the version reply is the firmware's, from before: not shown as the board's.
    strings_[platform_board_field] = model.in_monitor() ? std::string("Flash monitor, firmware not running")
                                                        : version.element(0) + "." + version.element(2);
    fill_controls();
    // Connect is enabled only while disconnected and Update only while connected, so the two are
    // never enabled together.
    connect_->setEnabled(!connected);
    update_->setEnabled(connected);
}

void ConfigureTargetEmulator::fill_controls() {
    // Starts after `chip_field` because the chip is shown by the combo box, which is synced
    // separately below.
    for (std::size_t index = personality_field; index < field_count; ++index) {
        labels_[index]->setText(QString::fromStdString(strings_[index]));
    }
    // The combo box is touched only when its text differs from the chosen chip's name, so text the
    // user is editing that already matches is left alone.
    if (chosen_ && chip_->currentText() != QString::fromStdString(chosen_->chip_name)) {
        int index = chip_->findText(QString::fromStdString(chosen_->chip_name), Qt::MatchExactly);
        if (index >= 0) {
            chip_->setCurrentIndex(index);
        } else {
            chip_->setEditText(QString::fromStdString(chosen_->chip_name));
        }
    }
    const QPalette colours = palette();
    // A mismatch paints red with highlighted-text colour, for example chip "2" against board "Not
    // Installed"; a match restores the palette's normal colours.
    auto paint = [&](Staticex* label, field mine, field board) {
        if (!same_field_text(strings_[mine], strings_[board])) {
            label->set_colours(QColor(255, 0, 0), colours.color(QPalette::HighlightedText));
        } else {
            label->set_colours(colours.color(QPalette::Button), colours.color(QPalette::WindowText));
        }
    };
    paint(personality_, personality_field, board_personality_field);
    paint(platform_config_, platform_config_field, board_platform_config_field);
}

void ConfigureTargetEmulator::select_chip_name(const QString& name) {
    // An unknown name keeps the previous chip; the `refresh` that follows puts that chip's name
    // back in the combo box.
    if (target_model* chip = app_.database().find_chip(name.toStdString())) {
        chosen_ = chip;
    } else {
        app_.boxes().show(message_icon::information, "Configure Target/Emulator",
                          "The chip " + name.toStdString() + " has no loaded description; the chip stays " +
                              (chosen_ ? chosen_->chip_name : std::string("unchanged")) + ".");
    }
    refresh();
}

void ConfigureTargetEmulator::choose_current() {
    // Returns to the chip the dialog opened with, which is the default chip when the workspace had
    // none.
    chosen_ = at_opening_;
    refresh();
}

void ConfigureTargetEmulator::choose_default() {
    // A null default changes nothing, but the fields are still refreshed.
    if (default_chip_) {
        chosen_ = default_chip_;
    }
    refresh();
}

void ConfigureTargetEmulator::connect_board() {
    // The connect dialog runs modally; the refresh afterwards picks up the new connection state
    // even if no notification came.
    run_connect_dialog(app_);
    refresh();
}

void ConfigureTargetEmulator::update_board() {
    // With no chosen chip, or a flash job already running, nothing is started and only the fields
    // are refreshed.
    if (!chosen_ || board_flash_job::running(app_)) {
        refresh();
        return;
    }
    // The job goes on while the board answers; this dialog may be gone when it ends.
    auto* job = new board_flash_job(app_, false);
    // The callbacks capture copies of the name and path and a `QPointer` that becomes null if the
    // dialog is destroyed before the job ends; the dialog's own members are never touched through
    // `this`.
    QPointer<ConfigureTargetEmulator> dialog(this);
    CNimbrelApp& app = app_;
    const std::string name = chosen_->chip_name;
    // The directory string and the personality file name are joined with no separator added
    // between them.
    const std::string path = app_.settings().database_directory + chosen_->personality;
    job->wait_until_ready([job, &app, dialog, name, path](bool ready) {
        // Every path through the callbacks ends in `finish`, which refreshes the dialog only if it
        // still exists and always ends the job.
        auto finish = [job, dialog] {
            if (dialog) {
                dialog->refresh();
            }
            job->end();
        };
        // If the flash monitor never became ready, nothing is written and the job just ends.
        if (!ready) {
            finish();
            return;
        }
        job->install(cldb::requests::flash_fwrite(cldb::requests::flash_kind::netlist, path),
                     "Installing " + name + "\nfrom " + path,
                     [&app, finish](const board_flash_job::install_result& result) {
                         if (!result.done) {
                             // A netlist cut short stays in the monitor: the user hears what failed.
                             app.boxes().show(
                                 message_icon::stop, "Update Failed",
                                 (result.cancelled ? std::string("The netlist write was cancelled.\n")
                                                   : "The netlist write failed:\n" + result.report) +
                                     "The board stays in its flash monitor; Update again to recover.");
                             finish();
                             return;
                         }
                         // After a complete write, the emulator and the model are reset; an
                         // `Errorclass` from either reset is reported, and `finish` still runs.
                         try {
                             app.model().reset_emulator();
                             app.model().reset();
                         } catch (const Errorclass& error) {
                             report_error(app.boxes(), error);
                         }
                         finish();
                     });
    });
}

QString ConfigureTargetEmulator::chip_text() const {
    return chip_->currentText();
}

QString ConfigureTargetEmulator::field_text(field which) const {
    // The chip field has no label, so its text is read from the combo box.
    return which == chip_field ? chip_->currentText() : labels_[which]->text();
}

void run_configure_target_emulator(CNimbrelApp& app) {
    CMainFrame* frame = app.main_frame();
    // The equalizer may ask while the dialog is open already (the board changed under it).
    if (!frame) {
        return;
    }
    // A dynamic_cast, not findChild: the dialog class has no meta-object of its own to cast by.
    for (QObject* child : frame->children()) {
        if (dynamic_cast<ConfigureTargetEmulator*>(child)) {
            return;
        }
    }
    target_model* chosen = nullptr;
    std::string chip_text;
    {
        // The dialog is gone before the chip is selected: the equalizer may open a new one.
        ConfigureTargetEmulator dialog(app);
        // Cancel, or OK with no chosen chip, leaves the workspace and the project unchanged.
        if (app.boxes().run_dialog(dialog) != QDialog::Accepted || !dialog.chosen()) {
            return;
        }
        chosen = dialog.chosen();
        chip_text = dialog.chip_text().toStdString();
    }
    // The project records the combo box's text as it stood at OK.
    app.workspace().project().chip_name = chip_text;
    if (target_emulator_equalizer* equalizer = app.equalizer()) {
        // Selecting it also makes it the workspace's target, and may ask for this dialog again when the
        // chip's modules differ from the board's.
        equalizer->select_target(chosen);
    } else {
        // Without an equalizer the chip becomes the workspace's target directly, with no
        // comparison against the board.
        app.workspace().set_current_target(chosen);
    }
    // The title is refreshed after the target is set, whichever branch set it.
    frame->update_frame_title();
}

} // namespace nimbrel
