// Opens a generated 50,000-line listing in the listing window's text model and view (first paint
// included) and the same file in a QPlainTextEdit, in the same run, and prints both times and the ratio.
// Then times Find PC's address lookup at 5,000 and 50,000 lines and the gutter refresh that follows a
// register update. Usage: listing_bench [lines] [rounds]   (runs offscreen when no platform is named)
#include "frontend/listing/cnimbrel_doc.h"
#include "frontend/listing/text_area.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// A listing like the assembler's: instruction lines of one and two bytes, DB data lines, labels,
// comments and directives; the code wraps back to 0 with an ORG line before the ROM's end.
std::string make_listing(int lines) {
    std::string text = "MARLOX Version 2.04\n\n";
    char line[160];
    int address = 0;
    for (int index = 0; index < lines; ++index) {
        switch (index % 16) {
        case 0:
            std::snprintf(line, sizeof line, "                ; block %d: counts the entries of the table\n",
                          index / 16);
            break;
        case 5:
            std::snprintf(line, sizeof line, "%04X 00    [00] tab%d:  db      0, 1, 4, 9\n", address, index);
            address += 1;
            break;
        case 9:
            std::snprintf(line, sizeof line, "%04X                    cseg\n", address);
            break;
        case 3:
        case 11:
            std::snprintf(line, sizeof line, "%04X 2D    [05]         push    a\n", address);
            address += 1;
            break;
        default:
            std::snprintf(line, sizeof line, "%04X 19 %02X [04] l%-6d mov     a, 0%02Xh         ; load\n",
                          address, index & 0xFF, index, index & 0xFF);
            address += 2;
            break;
        }
        text += line;
        if (address >= 0x1FF0) {
            text += "0000                    org     0\n";
            address = 0;
        }
    }
    return text;
}

double best_of(int rounds, const std::function<void()>& run) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        auto start = clock_type::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    return best;
}

QFont listing_font() {
    QFont font("Courier New");
    font.setPointSize(9);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// Nanoseconds per lookup of addresses the listing carries, in a pseudo-random order.
double lookup_time(const TextEdit::Textbuffer& buffer) {
    std::vector<int> addresses;
    for (const auto& entry : buffer.address_map()) {
        addresses.push_back(entry.first);
    }
    std::mt19937 generator(8);
    std::shuffle(addresses.begin(), addresses.end(), generator);
    const int lookups = 2'000'000;
    long found = 0;
    auto start = clock_type::now();
    for (int lookup = 0; lookup < lookups; ++lookup) {
        found += buffer.line_of_address(addresses[static_cast<std::size_t>(lookup) % addresses.size()])
                     .value_or(0);
    }
    double elapsed = std::chrono::duration<double, std::nano>(clock_type::now() - start).count();
    if (found < 0) {
        std::printf("impossible\n");
    }
    return elapsed / lookups;
}

// The comparisons an ordered map makes per lookup, on a copy of the listing's address map.
double comparisons_per_lookup(const TextEdit::Textbuffer& buffer) {
    long comparisons = 0;
    auto counting_less = [&comparisons](int left, int right) {
        ++comparisons;
        return left < right;
    };
    std::map<int, int, decltype(counting_less)> copy(counting_less);
    for (const auto& entry : buffer.address_map()) {
        copy.emplace_hint(copy.end(), entry);
    }
    comparisons = 0;
    for (const auto& entry : buffer.address_map()) {
        (void)copy.find(entry.first);
    }
    return static_cast<double>(comparisons) / static_cast<double>(std::max<std::size_t>(1, copy.size()));
}

class moving_pc : public TextEdit::emulator_link, public cldb::simple_subject {
public:
    std::uint32_t program_counter_register() const override { return pc; }
    bool breakpoint_set(int) const override { return false; }
    void set_breakpoint(int) override {}
    void clear_breakpoint(int) override {}
    std::uint32_t pc = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int lines = argc > 1 ? std::max(100, std::atoi(argv[1])) : 50'000;
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir folder;
    std::string path = folder.filePath("bench.lst").toStdString();
    std::ofstream(path, std::ios::binary) << make_listing(lines);
    const QSize window(800, 600);

    double ours = best_of(rounds, [&] {
        auto doc = nimbrel::CNimbrelDoc::open("text_template", path, nullptr);
        TextEdit::text_area view;
        view.set_buffer(&doc->buffer());
        view.resize(window);
        view.grab();
        view.set_buffer(nullptr);
    });
    double peer = best_of(rounds, [&] {
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::ReadOnly);
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.setFont(listing_font());
        edit.setPlainText(QString::fromUtf8(file.readAll()));
        edit.resize(window);
        edit.grab();
    });
    std::printf("open %d-line listing, first paint included (best of %d):\n", lines, rounds);
    std::printf(
        "  listing view    %8.1f ms\n  QPlainTextEdit  %8.1f ms\n  ratio (QPlainTextEdit / ours) %.2f\n",
        ours, peer, peer / ours);

    std::printf("Find PC address lookup (2,000,000 lookups, addresses the listing carries):\n");
    double per_size[2] = {};
    const int sizes[2] = {lines / 10, lines};
    for (int which = 0; which < 2; ++which) {
        std::string sized = folder.filePath(QString("size%1.lst").arg(which)).toStdString();
        std::ofstream(sized, std::ios::binary) << make_listing(sizes[which]);
        auto doc = nimbrel::CNimbrelDoc::open("text_template", sized, nullptr);
        per_size[which] = lookup_time(doc->buffer());
        std::printf("  %6d lines, %5zu addresses: %6.1f ns per lookup, %.1f comparisons per lookup\n",
                    sizes[which], doc->buffer().address_map().size(), per_size[which],
                    comparisons_per_lookup(doc->buffer()));
    }
    // A program has at most 16384 addresses, so the map stops growing long before the listing does.
    std::printf("  time ratio %.2f for 10 times the lines (a linear search would give about 10)\n",
                per_size[1] / per_size[0]);

    auto doc = nimbrel::CNimbrelDoc::open("text_template", path, nullptr);
    moving_pc emulator;
    doc->buffer().set_owner(&emulator);
    emulator.attach(&doc->buffer());
    double refresh = best_of(rounds, [&] {
        emulator.pc = (emulator.pc + 2) & 0x1FFF;
        emulator.notify();
    });
    std::printf("gutter refresh after a register update, %d lines: %.2f ms\n", lines, refresh);
    doc->buffer().set_owner(nullptr);
    return 0;
}
