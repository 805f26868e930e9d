#include "frontend/views/view_support.h"

#include "config/errorclass.h"
#include "frontend/emulatormodel.h"
#include "frontend/message_boxes.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nimbrel {

std::uint32_t parse_hex(const std::string& text) {
    std::size_t position = text.find_first_not_of(" \t");
    if (position == std::string::npos) {
        return 0;
    }
    if (text.compare(position, 2, "0x") == 0 || text.compare(position, 2, "0X") == 0) {
        position += 2;
    }
    std::uint64_t value = 0;
    for (; position < text.size(); ++position) {
        char c = text[position];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) {
            break;
        }
        value = std::min<std::uint64_t>(value * 16 + static_cast<std::uint64_t>(digit),
                                        std::numeric_limits<std::uint32_t>::max());
    }
    return static_cast<std::uint32_t>(value);
}

std::string target_unavailable_text(const emulatormodel& model) {
    if (!model.is_connected()) {
        return "not connected";
    }
    if (model.in_monitor()) {
        return "firmware not running";
    }
    return {};
}

unavailability unavailability_of(const emulatormodel& model, unavailability given) {
    if (given) {
        return given;
    }
    return [&model] { return target_unavailable_text(model); };
}

QColor changed_colour(const QColor& background) {
    return background.lightness() < 128 ? QColor(255, 120, 120) : QColor(0xD0, 0x10, 0x10);
}

QBrush changed_brush() {
    return QBrush(changed_colour(QApplication::palette().color(QPalette::Base)));
}

namespace {

double relative_luminance(const QColor& colour) {
    auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double contrast_ratio(const QColor& one, const QColor& other) {
    const double first = relative_luminance(one);
    const double second = relative_luminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor changed_on_selection_colour(const QColor& highlight) {
    // Both still read as red; the bold type does the rest.
    const QColor light(255, 150, 150);
    const QColor dark(85, 0, 0);
    return contrast_ratio(light, highlight) >= contrast_ratio(dark, highlight) ? light : dark;
}

bool CInPlaceEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool editing_key = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                           key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete ||
                           (key->modifiers() & Qt::ControlModifier) != 0;
        if (editing_key) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

QWidget* in_place_delegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const {
    auto* editor = new CInPlaceEdit(parent);
    editor->setFrame(false);
    return editor;
}

void in_place_delegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = dynamic_cast<CInPlaceEdit*>(editor);
    if (line && line->filled()) {
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
    if (line) {
        line->set_filled();
    }
}

void in_place_delegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(changed_role).toBool()) {
        option->palette.setColor(QPalette::Text, changed_colour(option->palette.color(QPalette::Base)));
        option->palette.setColor(QPalette::HighlightedText,
                                 changed_on_selection_colour(option->palette.color(QPalette::Highlight)));
        option->font.setBold(true);
    }
}

QVariant grid_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromStdString(cell_text(index.row(), index.column()));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignment(index.column()) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (extra_data(index.row(), index.column(), changed_role).toBool()) {
            return changed_brush();
        }
        return extra_data(index.row(), index.column(), role);
    default:
        return extra_data(index.row(), index.column(), role);
    }
}

bool grid_model::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) {
        return false;
    }
    set_cell(index.row(), index.column(), value.toString().toStdString());
    return true;
}

Qt::ItemFlags grid_model::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable(index.row(), index.column())) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

Qt::Alignment grid_model::alignment(int) const {
    return Qt::AlignLeft;
}

QVariant grid_model::extra_data(int, int, int) const {
    return {};
}

void grid_model::guarded(const std::function<void()>& write) {
    try {
        write();
    } catch (const Errorclass& error) {
        report_error(boxes_, error);
    }
}

void grid_model::all_changed() {
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

target_table_view::target_table_view(std::shared_ptr<document> shown, QAbstractItemModel* model,
                                     QWidget* parent)
    : QTableView(parent), CPersistentView(std::move(shown)) {
    setModel(model);
    setItemDelegate(new in_place_delegate(this));
    setShowGrid(true);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Fixed row heights keep scrolling through tens of thousands of rows cheap.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(10);
}

target_table_view::~target_table_view() {
    setModel(nullptr);
}

QSize target_table_view::sizeHint() const {
    constexpr int fewest_rows = 4;
    constexpr int most_rows = 20;
    constexpr int narrowest = 220; // the title bar's buttons and a short title
    const QAbstractItemModel* shown = model();
    const int columns = shown ? shown->columnCount() : 0;
    const int rows = shown ? shown->rowCount() : 0;
    int width = 2 * frameWidth();
    for (int column = 0; column < columns; ++column) {
        int column_width = columnWidth(column);
        // A stretched last column is as wide as the window leaves it: it asks for its content instead.
        if (column == columns - 1 && horizontalHeader()->stretchLastSection()) {
            column_width = std::max(horizontalHeader()->sectionSizeHint(column), sizeHintForColumn(column));
        }
        width += column_width;
    }
    if (rows > most_rows) {
        width += verticalScrollBar()->sizeHint().width();
    }
    const int shown_rows = std::clamp(rows, fewest_rows, most_rows);
    const int height = 2 * frameWidth() + horizontalHeader()->sizeHint().height() +
                       shown_rows * verticalHeader()->defaultSectionSize();
    return {std::max(width, narrowest), height};
}

QPoint target_table_view::scroll_origin() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QSize target_table_view::visible_extent() const {
    return viewport()->size();
}

void target_table_view::set_scroll_origin(QPoint origin) {
    horizontalScrollBar()->setValue(origin.x());
    verticalScrollBar()->setValue(origin.y());
    // A shown view keeps what its size allows; a hidden one may not have its final size yet.
    pending_origin_.reset();
    if (!isVisible() && scroll_origin() != origin) {
        pending_origin_ = origin;
    }
}

void target_table_view::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const auto* grid = dynamic_cast<const grid_model*>(model());
    const std::string why = grid ? grid->unavailable_text() : std::string();
    if (why.empty()) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    QFont italic = font();
    italic.setItalic(true);
    painter.setFont(italic);
    // Below the first row, where an empty grid has room for it in the smallest window.
    const int top = std::min(verticalHeader()->defaultSectionSize() + 4, viewport()->height() / 3);
    painter.drawText(viewport()->rect().adjusted(8, top, -8, 0), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(why));
}

void target_table_view::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    if (pending_origin_) {
        // The scroll ranges are known once the shown view has laid out its geometry.
        QTimer::singleShot(0, this, [this] {
            if (pending_origin_) {
                QPoint origin = *pending_origin_;
                pending_origin_.reset();
                horizontalScrollBar()->setValue(origin.x());
                verticalScrollBar()->setValue(origin.y());
            }
        });
    }
}

} // namespace nimbrel
