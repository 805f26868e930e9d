/*
 * Works out the About box's texts from the model's record, connection and monitor state, then lays
 * them out in a dialog. about_texts makes every decision and returns plain strings, so the dialog
 * only puts each string in a label.
 */
#include "frontend/about_box.h"

#include "engine/memory_map.h"
#include "frontend/emulatormodel.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

// A version element counts only when it is non-empty and is not "0".
bool present(const std::string& element) {
    return !element.empty() && element != "0";
}

} // namespace

about_lines about_texts(const emulatormodel& model) {
    about_lines lines;
    lines.debugger = QString("NIMBREL Version %1.%2").arg(NIMBREL_VERSION_MAJOR).arg(NIMBREL_VERSION_MINOR);
    const cldb::memory_map& record = model.record();
    const cldb::emulator_target_configuration board = record.published_board_configuration();
    const auto& version = board.version();
    bool connected = model.is_connected();
    std::uint32_t status = record.board_status;
    auto text = [](const std::string& value) { return QString::fromStdString(value); };

    // The monitor case is tested first, so while the monitor runs the platform lines never come
    // from the version reply, even when the board is connected.
    if (model.in_monitor()) {
        // The version reply and the headers are the firmware's, which does not run now.
        lines.platform_board = {"Flash Monitor", "Firmware not running"};
        lines.platform_configuration = {"Unknown", "Firmware not running"};
    } else if (connected && present(version.element(0))) {
        // Element 0 of the version reply names the board and element 2 gives its version. The 'F'
        // header supplies the configuration's name and version.
        lines.platform_board = {text(version.element(0)), "Version: " + text(version.element(2))};
        const cldb::MBinHeader& header = board.header('F');
        lines.platform_configuration = {text(header.second_text()),
                                        "Version: " + text(header.version_text())};
    } else {
        lines.platform_board = {"Not Connected", ""};
        lines.platform_configuration = {"Not Connected", ""};
    }
    // Returning here leaves trace_board empty, as about_lines describes.
    if (!connected) {
        lines.personality_board = {"Not Connected", ""};
        return lines;
    }
    const std::string& personality = version.element(4);
    // Status bit 0x40000 and a present element 4 are both needed. For example, element 4 "12" is
    // appended to the fixed prefix, giving a name ending in "P012".
    if ((status & 0x40000U) != 0 && present(personality)) {
        lines.personality_board = {"XR5207-P0" + text(personality), ""};
    } else {
        lines.personality_board = {"Not Installed", ""};
    }
    // This check uses only non-empty, so a personality of "0" passes here even though it shows as
    // Not Installed above. The board then counts as installed unless element 5 is "0".
    if ((status & 0x20000U) != 0 && !personality.empty()) {
        lines.trace_board = version.element(5) == "0" ? "Not Installed" : "Installed";
    } else {
        lines.trace_board = "Not Installed";
    }
    return lines;
}

about_box::about_box(const emulatormodel& model, QWidget* parent) : QDialog(parent) {
    setWindowTitle("About nimbrel");
    about_lines lines = about_texts(model);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(lines.debugger, this));
    auto* form = new QFormLayout;
    // The second text goes on its own line only when it is not empty, so "Not Connected" shows
    // alone.
    auto two_lines = [this](const std::array<QString, 2>& texts) {
        return new QLabel(texts[1].isEmpty() ? texts[0] : texts[0] + "\n" + texts[1], this);
    };
    form->addRow("Platform Board", two_lines(lines.platform_board));
    form->addRow("Platform Configuration", two_lines(lines.platform_configuration));
    form->addRow("Personality Board", two_lines(lines.personality_board));
    form->addRow("Intelligent Trace and Trigger Board", new QLabel(lines.trace_board, this));
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace nimbrel
