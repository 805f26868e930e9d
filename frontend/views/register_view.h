// The CPU registers window: A, X, PC, PSP and DSP with their values, the carry and zero flags decoded
// beside PC; a typed value is written to the register by name.
#pragma once

#include "base/simple_subject.h"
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
    static constexpr int flags_column = 2;
    static constexpr std::array<const char*, 5> register_names = {"A", "X", "PC", "PSP", "DSP"};

    registermodel(emulatormodel& model, message_boxes& boxes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::string cell_text(int row, int column) const override;
    // The value column of a register row, as hexadecimal.
    void set_cell(int row, int column, const std::string& text) override;
    bool editable(int row, int column) const override;

    void update(cldb::simple_subject* subject) override;

protected:
    Qt::Alignment alignment(int column) const override;

private:
    emulatormodel& model_;
    emulator_regs& registers_;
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
