// The CPU registers window: A, B, X, PC, PSP and DSP with their values, PC as its 14-bit address with the
// carry and zero flags and its label+offset beside it; values changed by the last stop stand out; a typed
// value is written to the register by name.
#pragma once

#include "base/simple_subject.h"
#include "frontend/read_demand.h"
#include "frontend/views/view_support.h"

#include <array>

namespace nimbrel {

class CNimbrelApp;
class emulator_regs;
class emulatormodel;

class registermodel : public grid_model, public cldb::simple_observer {
public:
    static constexpr int name_column = 0;
    static constexpr int value_column = 1;
    static constexpr int flags_column = 2; // for PC also its label+offset
    static constexpr std::array<const char*, 6> register_names = {"A", "B", "X", "PC", "PSP", "DSP"};

    registermodel(emulatormodel& model, message_boxes& boxes, unavailability why = {});

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::string cell_text(int row, int column) const override;
    // The value column of a register row, as hexadecimal. A PC address up to 3fff keeps the flags.
    void set_cell(int row, int column, const std::string& text) override;
    bool editable(int row, int column) const override;

    // The register's value differs from the one before the last change of the registers.
    bool changed(int row) const;

    // The registers were read again (or the run state changed): after a stop, values that differ from
    // the ones shown become the changed ones; after an edit the edited one joins the marks. Or the
    // connection changed (the emulator model): no values are shown without the board's firmware.
    void update(cldb::simple_subject* subject) override;
    std::string unavailable_text() const override { return unavailable_; }

protected:
    Qt::Alignment alignment(int column) const override;
    QVariant extra_data(int row, int column, int role) const override;

private:
    using values = std::array<std::uint16_t, register_names.size()>;
    values current() const;

    emulatormodel& model_;
    emulator_regs& registers_;
    values shown_{};
    values baseline_{};
    // The stop the marks belong to (read_demand::generation).
    std::uint64_t generation_ = 0;
    unavailability why_;
    std::string unavailable_;
    // While the window is open the registers are read after each stop.
    read_claim claim_;
};

class registerdoc : public model_document<registermodel> {
public:
    using model_document::model_document;
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);
};

class registerview : public target_table_view {
public:
    registerview(const std::shared_ptr<registerdoc>& shown, QWidget* parent = nullptr);
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);
};

} // namespace nimbrel
