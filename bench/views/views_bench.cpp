// Opens a Program Memory window of 32 KB and refreshes it after simulated stops (new contents in the
// shared image, then the area's change notice), and does the same with a plain QTableWidget holding the
// same cells, rewritten on each refresh; then pages through each from top to bottom. Both are painted
// synchronously; prints the best times and the ratios (below 1: the window is faster).
// Usage: views_bench [repetitions]
#include "config/target_configuration.h"
#include "frontend/emulatormodel.h"
#include "frontend/message_boxes.h"
#include "frontend/views/hex_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

class silent_boxes : public nimbrel::message_boxes {
public:
    void show(nimbrel::message_icon, const std::string&, const std::string&) override {}
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> ask_file(const std::string&, const std::string&, bool) override { return {}; }
};

constexpr int columns = 18;
constexpr int window_width = 900;
constexpr int window_height = 600;

double seconds_of(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The contents after stop number `stop`: most bytes change, as after a program that fills its memory.
std::uint8_t byte_after_stop(std::size_t address, int stop) {
    return static_cast<std::uint8_t>((address * 7 + static_cast<std::size_t>(stop) * 13) & 0xFF);
}

// The same cell texts as the memory dump: address, sixteen bytes, printable characters.
QString cell_text(const nimbrel::Hexmodel& model, int row, int column) {
    return QString::fromStdString(model.cell_text(row, column));
}

// The texts and the changed-byte colours, as the window shows them.
void fill_widget(QTableWidget& table, const nimbrel::Hexmodel& model, bool create) {
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < columns; ++column) {
            if (create) {
                table.setItem(row, column, new QTableWidgetItem(cell_text(model, row, column)));
            } else {
                table.item(row, column)->setText(cell_text(model, row, column));
            }
            table.item(row, column)
                ->setData(Qt::ForegroundRole, model.data(model.index(row, column), Qt::ForegroundRole));
        }
    }
}

// Column widths, then the row height.
void same_geometry(QTableWidget& table, const std::vector<int>& geometry) {
    table.verticalHeader()->hide();
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(geometry.back());
    table.horizontalHeader()->setMinimumSectionSize(10);
    for (int column = 0; column < columns; ++column) {
        table.setColumnWidth(column, geometry[static_cast<std::size_t>(column)]);
    }
}

// Pages through the whole dump from top to bottom, painting each page.
void scroll_through(QAbstractItemView& view) {
    QScrollBar* bar = view.verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        view.viewport()->repaint();
    }
    bar->setValue(0);
}

void show_and_paint(QAbstractItemView& view) {
    view.resize(window_width, window_height);
    view.show();
    QApplication::processEvents();
    view.viewport()->repaint();
}

} // namespace

int main(int argc, char** argv) {
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    silent_boxes boxes;
    nimbrel::emulatormodel model(boxes);
    target_configuration configuration;
    configuration.set_rom_size("8000");
    model.initialise(configuration);
    nimbrel::emulator_memory& program = model.program();
    int stop = 0;
    auto next_stop = [&] {
        ++stop;
        // Standing in for the engine: the record changes, then the engine publishes it.
        for (std::size_t address = 0; address < program.size(); ++address) {
            model.record().image.at(program.image_position() + address) = byte_after_stop(address, stop);
        }
        model.record().publish();
    };
    next_stop();

    // No board runs here: the window shows the record's bytes as a connected one would.
    const nimbrel::unavailability shown_values = [] { return std::string(); };
    // The peer gets the window's column widths and row height, so both paint the same cells per page.
    std::vector<int> geometry;
    {
        auto shown = std::make_shared<nimbrel::HexDoc>(
            "hex_template", "Program Memory",
            std::make_unique<nimbrel::Hexmodel>(model, program, boxes, shown_values));
        nimbrel::HexView view(shown);
        for (int column = 0; column < columns; ++column) {
            geometry.push_back(view.columnWidth(column));
        }
        geometry.push_back(view.verticalHeader()->defaultSectionSize());
    }

    double open_view = 1e9;
    double open_widget = 1e9;
    double refresh_view = 1e9;
    double refresh_widget = 1e9;
    double scroll_view = 1e9;
    double scroll_widget = 1e9;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        {
            std::shared_ptr<nimbrel::HexDoc> shown;
            std::unique_ptr<nimbrel::HexView> view;
            open_view =
                std::min(open_view, seconds_of([&] {
                             shown = std::make_shared<nimbrel::HexDoc>(
                                 "hex_template", "Program Memory",
                                 std::make_unique<nimbrel::Hexmodel>(model, program, boxes, shown_values));
                             view = std::make_unique<nimbrel::HexView>(shown);
                             show_and_paint(*view);
                         }));
            next_stop();
            refresh_view = std::min(refresh_view, seconds_of([&] {
                                        program.changed();
                                        view->viewport()->repaint();
                                    }));
            scroll_view = std::min(scroll_view, seconds_of([&] { scroll_through(*view); }));
        }
        {
            // The peer reads its texts from a model of its own, so both sides format the same cells.
            nimbrel::Hexmodel texts(model, program, boxes, shown_values);
            std::unique_ptr<QTableWidget> table;
            open_widget = std::min(open_widget, seconds_of([&] {
                                       table = std::make_unique<QTableWidget>(texts.rowCount(), columns);
                                       same_geometry(*table, geometry);
                                       fill_widget(*table, texts, true);
                                       show_and_paint(*table);
                                   }));
            next_stop();
            refresh_widget = std::min(refresh_widget, seconds_of([&] {
                                          program.changed();
                                          fill_widget(*table, texts, false);
                                          table->viewport()->repaint();
                                      }));
            scroll_widget = std::min(scroll_widget, seconds_of([&] { scroll_through(*table); }));
        }
    }

    std::printf("Program Memory window of %zu bytes (%d rows x %d columns), %dx%d, best of %d\n",
                program.size(), static_cast<int>((program.size() + 15) / 16), columns, window_width,
                window_height, repetitions);
    std::printf("  open and paint:        HexView %8.3f ms   QTableWidget %8.3f ms   ratio %.3f\n",
                open_view * 1e3, open_widget * 1e3, open_view / open_widget);
    std::printf("  refresh after a stop:  HexView %8.3f ms   QTableWidget %8.3f ms   ratio %.3f\n",
                refresh_view * 1e3, refresh_widget * 1e3, refresh_view / refresh_widget);
    std::printf("  scroll through by page: HexView %8.3f ms   QTableWidget %8.3f ms   ratio %.3f\n",
                scroll_view * 1e3, scroll_widget * 1e3, scroll_view / scroll_widget);
    return 0;
}
