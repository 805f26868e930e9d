// The memory dumps ("Data Memory", "Program Memory", "Memory FIFO"): sixteen bytes a row with their
// address and printable characters; bytes that changed at the last stop stand out; a typed byte is written.
#pragma once

#include "base/simple_subject.h"
#include "frontend/read_demand.h"
#include "frontend/views/view_support.h"

#include <vector>

namespace nimbrel {

class CNimbrelApp;
class emulator_memory;
class emulatormodel;

class Hexmodel : public grid_model, public cldb::simple_observer {
public:
    static constexpr int address_column = 0;
    static constexpr int first_byte_column = 1;
    static constexpr int characters_column = 17;
    static constexpr int bytes_per_row = 16;

    Hexmodel(emulatormodel& model, emulator_memory& memory, message_boxes& boxes, unavailability why = {});

    emulator_memory& memory() const { return memory_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::string cell_text(int row, int column) const override;
    // A byte column's text as hexadecimal, written as one byte when its address lies in the area.
    void set_cell(int row, int column, const std::string& text) override;
    bool editable(int row, int column) const override;

    // The byte differs from its value before the last refresh of the area (the last stop).
    bool changed_since_last_stop(std::size_t address) const;

    // The memory sub-model changed: after a stop the previous contents become the comparison baseline;
    // after an edit the baseline stays. Or the connection changed (the emulator model): no bytes are
    // shown without the board's firmware.
    void update(cldb::simple_subject* subject) override;
    std::string unavailable_text() const override { return unavailable_; }

protected:
    Qt::Alignment alignment(int column) const override;
    QVariant extra_data(int row, int column, int role) const override;

private:
    std::vector<std::uint8_t> contents() const;
    // The byte address of a byte column's cell; size() and up when outside the area.
    std::size_t address_of(int row, int column) const;

    emulatormodel& model_;
    emulator_memory& memory_;
    std::vector<std::uint8_t> shown_;
    std::vector<std::uint8_t> baseline_;
    // The stop the marks belong to (read_demand::generation).
    std::uint64_t generation_ = 0;
    unavailability why_;
    std::string unavailable_;
    // While the window is open its area is read after each stop that could change it.
    read_claim claim_;
};

class HexDoc : public model_document<Hexmodel> {
public:
    using model_document::model_document;
    // Null unless the path's last component names one of the emulator model's memory areas.
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);
};

class HexView : public target_table_view {
public:
    HexView(const std::shared_ptr<HexDoc>& shown, QWidget* parent = nullptr);
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);
};

} // namespace nimbrel
