// The Call Stack window: the return addresses on the program stack, innermost first, each with its
// symbol and source line; read from the target after every stop while the window is open. A double
// click shows the return address in the listing or the disassembly.
#pragma once

#include "base/simple_subject.h"
#include "engine/debug_state.h"
#include "frontend/read_demand.h"
#include "frontend/views/view_support.h"

#include <optional>
#include <utility>
#include <vector>

namespace nimbrel {

class CNimbrelApp;
class emulatormodel;

class callstackmodel : public grid_model, public cldb::simple_observer {
public:
    static constexpr int return_column = 0;
    static constexpr int symbol_column = 1;
    static constexpr int source_column = 2;
    static constexpr int stack_column = 3;

    callstackmodel(emulatormodel& model, message_boxes& boxes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    std::string cell_text(int row, int column) const override;
    void set_cell(int, int, const std::string&) override {}
    bool editable(int, int) const override { return false; }

    const std::vector<cldb::call_frame>& frames() const { return frames_; }
    // Takes the call stack the record holds now.
    void reload();
    // The registers were read after a stop: the call stack is read from the target.
    void update(cldb::simple_subject* subject) override;

private:
    emulatormodel& model_;
    std::vector<cldb::call_frame> frames_;
    // The PC and PSP of the last read: reading the stack tells the registers again, and the same
    // registers need no second read.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> read_at_;
    // The stack is read when the PC or PSP moved: the registers are read after every stop.
    read_claim claim_;
};

class callstackdoc : public model_document<callstackmodel> {
public:
    using model_document::model_document;
    static std::shared_ptr<document> open(CNimbrelApp& app, const std::string& path);
};

class callstackview : public target_table_view {
public:
    callstackview(CNimbrelApp& app, const std::shared_ptr<callstackdoc>& shown, QWidget* parent = nullptr);
    static QWidget* create(CNimbrelApp& app, const std::shared_ptr<document>& shown);

    // The double click's action: the row's return address in the listing or the disassembly.
    bool show_row(int row);

private:
    CNimbrelApp& app_;
    callstackmodel& model_;
};

} // namespace nimbrel
