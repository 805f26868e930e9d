// What the target's grid windows share: hexadecimal parsing and printf-style cell texts, the in-place
// editor, the table view base that the workspace layout can scroll, and the document that owns a model.
#pragma once

#include "frontend/document.h"

#include <QAbstractTableModel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Errorclass;

namespace nimbrel {

class emulatormodel;
class message_boxes;

// Why the target's values cannot be shown now: "not connected", "firmware not running" (the board is in
// its flash monitor), or empty when the board's firmware answers. Windows show no values then.
std::string target_unavailable_text(const emulatormodel& model);
// What a window asks to know why it shows no values: target_unavailable_text of its model unless a test
// or benchmark without a board gives its own.
using unavailability = std::function<std::string()>;
unavailability unavailability_of(const emulatormodel& model, unavailability given);

// The data role of a cell whose value changed at the last stop (true): drawn bold in the changed colour.
// Other foreground colours (a greyed disabled row) are drawn as they are.
inline constexpr int changed_role = Qt::UserRole + 1;

// A typed value: an optional "0x" prefix, then hex digits up to the first other character; text without
// digits gives 0. Leading spaces are skipped; the value saturates instead of wrapping.
std::uint32_t parse_hex(const std::string& text);

// snprintf into a std::string (cell texts are short).
template <typename... Arguments>
std::string format_text(const char* format, Arguments... arguments) {
    char text[64];
    std::snprintf(text, sizeof text, format, arguments...);
    return text;
}

// The text colour of a value that changed at the last stop, readable on `background`: a dark red on a
// light background, a light red on a dark one.
QColor changed_colour(const QColor& background);
// The same against the application palette's base colour (the grids' background).
QBrush changed_brush();
// The text colour of a changed value on a selected row: a light or a very dark red, whichever stands out
// more from the selection colour (a middle red on a blue selection is hard to read).
QColor changed_on_selection_colour(const QColor& highlight);
// The contrast ratio of two colours from their relative luminance (1 to 21).
double contrast_ratio(const QColor& one, const QColor& other);

// The cell editor of every grid: Enter, Escape, Delete and Ctrl keys reach it before any accelerator of
// the main window, so editing keys never trigger commands.
class CInPlaceEdit : public QLineEdit {
public:
    explicit CInPlaceEdit(QWidget* parent) : QLineEdit(parent) {}

    // The cell's text was put in when the editor opened.
    bool filled() const { return filled_; }
    void set_filled() { filled_ = true; }

protected:
    bool event(QEvent* event) override;

private:
    bool filled_ = false;
};

// Makes the in-place editors and fills each once: a refresh that arrives while the user types repaints
// the grid but leaves the editor's text alone. A cell with a colour of its own (a changed value) keeps
// it on the selected row, in a shade readable on the selection.
class in_place_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A grid window's presentation model: cell texts on demand and set cell from an edited text; write
// failures (not connected) are reported through the message boxes. The models observe their data
// objects as simple_observers, whose destructor detaches them from the subjects still alive.
class grid_model : public QAbstractTableModel {
public:
    explicit grid_model(message_boxes& boxes) : boxes_(boxes) {}

    virtual std::string cell_text(int row, int column) const = 0;
    virtual void set_cell(int row, int column, const std::string& text) = 0;
    // Which cells may be edited (set cell ignores the others anyway).
    virtual bool editable(int row, int column) const = 0;
    // What the window says over its grid instead of values (target_unavailable_text), or empty.
    virtual std::string unavailable_text() const { return {}; }

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    // The text alignment of a column.
    virtual Qt::Alignment alignment(int column) const;
    // Extra roles (colours, tool tips); an invalid variant by default.
    virtual QVariant extra_data(int row, int column, int role) const;
    // Runs a write; an Errorclass is shown to the user.
    void guarded(const std::function<void()>& write);
    // Every cell may have changed: the views ask again for what they show.
    void all_changed();

private:
    message_boxes& boxes_;
};

// A table view of the target's state: pixel scrolling (the scroll origin the layout saves), grid lines,
// full-row selection and in-place editing.
class target_table_view : public QTableView, public CPersistentView {
public:
    target_table_view(std::shared_ptr<document> shown, QAbstractItemModel* model, QWidget* parent = nullptr);
    // Lets go of the model before the document that owns it may go.
    ~target_table_view() override;

    QPoint scroll_origin() const override;
    QSize visible_extent() const override;
    void set_scroll_origin(QPoint origin) override;

    // Room for every column and for the rows up to a screenful (at least a few rows): a new window opens
    // showing its whole width.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    // The grid, and over it why no values are shown when the model says so.
    void paintEvent(QPaintEvent* event) override;

private:
    // An origin set before the view had its size is applied when it is shown.
    std::optional<QPoint> pending_origin_;
};

// A document of one of the target's windows: it owns the presentation model its views share.
template <typename Model>
class model_document : public document {
public:
    model_document(std::string template_name, std::string path_name, std::unique_ptr<Model> model)
        : document(std::move(template_name), std::move(path_name)), model_(std::move(model)) {}
    Model& model() const { return *model_; }

private:
    std::unique_ptr<Model> model_;
};

} // namespace nimbrel
