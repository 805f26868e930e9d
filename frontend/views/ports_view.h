// The Ports window: every pin of the simulated chip's ports with its level, mode, direction and outside
// drive, read after every stop; the user drives input pins (double click or Space toggles, the context
// menu drives high, low or releases) through the board's own pin request, as `xpin` does.
#pragma once

#include "base/simple_subject.h"
#include "frontend/read_demand.h"
#include "frontend/views/view_support.h"
#include "isa/chip_snapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

class CNimbrelApp;
class emulatormodel;

// One pin as the window shows it, taken from a chip snapshot.
struct pin_row {
    int port = 0;
    int bit = 0;
    bool level = false;
    int mode = 0; // MODE1 bit and MODE0 bit: 0 quasi-bidirectional, 1 push-pull, 2 pull-up, 3 pull-down
    bool output = false;  // the chip drives the pin
    bool driven = false;  // driven from outside
    bool outside = false; // the outside level, when driven
};

// The pins of the ports the chip has, P0.0 first.
std::vector<pin_row> pin_rows(const q8isa::ChipSnapshot& snapshot);
// "quasi-bidirectional", "push-pull output", "input, pull-up", "input, pull-down".
std::string pin_mode_name(int mode);

class portsmodel : public grid_model, public cldb::simple_observer {
public:
    static constexpr int pin_column = 0;
    static constexpr int level_column = 1;
    static constexpr int direction_column = 2;
    static constexpr int mode_column = 3;
    static constexpr int drive_column = 4;

    portsmodel(emulatormodel& model, message_boxes& boxes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    std::string cell_text(int row, int column) const override;
    void set_cell(int, int, const std::string&) override {}
    bool editable(int, int) const override { return false; }

    const std::vector<pin_row>& pins() const { return pins_; }
    // Why no pins are shown (not connected, a real board, no snapshot yet), or empty.
    const std::string& note() const { return note_; }
    // Reads the chip's pins when the target is stopped on the simulated board.
    void read();
    // Drives a pin low (0), high (1) or releases it (2), then reads the pins again.
    void drive(int row, std::uint8_t drive);
    // An input pin's outside level becomes the opposite of its level; false on an output pin.
    bool toggle(int row);
    // After the registers were read (every stop): the pins are read again.
    void update(cldb::simple_subject* subject) override;
    // Shows a snapshot (the read's completion).
    void show(const std::optional<q8isa::ChipSnapshot>& snapshot, const std::string& why_not);

protected:
    Qt::Alignment alignment(int column) const override;
    QVariant extra_data(int row, int column, int role) const override;

private:
    emulatormodel& model_;
    std::vector<pin_row> pins_;
    std::vector<pin_row> before_; // the pins of the previous stop, to mark levels that changed
    std::string note_;
    read_claim claim_;
};

class portsdoc : public model_document<portsmodel> {
public:
    using model_document::model_document;
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);
};

class portsview : public target_table_view {
public:
    portsview(CNimbrelApp& app, const std::shared_ptr<portsdoc>& shown, QWidget* parent = nullptr);
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The note spans the whole row when there are no pins to show.
    void place_note();

    portsmodel& model_;
};

} // namespace nimbrel
