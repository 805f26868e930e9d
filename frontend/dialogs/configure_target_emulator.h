// "Configure Target/Emulator": the workspace's chip side by side with what the board reports, the chip
// choice, and the installation of the chosen chip's personality netlist.
#pragma once

#include "base/simple_subject.h"

#include <QColor>
#include <QDialog>
#include <QLabel>

#include <array>
#include <string>

class QComboBox;
class QPushButton;
class target_model;

namespace nimbrel {

class CNimbrelApp;

// A static text with its own background and text colours.
class Staticex : public QLabel {
public:
    explicit Staticex(QWidget* parent);
    void set_colours(const QColor& background, const QColor& text);
    QColor background() const { return background_; }
    QColor text_colour() const { return text_colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QColor text_colour_;
};

class ConfigureTargetEmulator : public QDialog, public cldb::simple_observer {
public:
    // The fields in the dialog's order; their control numbers are in field_controls.
    enum field : std::size_t {
        chip_field,
        personality_field,
        platform_config_field,
        cpu_type_field,
        rom_size_field,
        ram_size_field,
        fifo_size_field,
        family_field,
        package_field,
        connection_field,
        board_personality_field,
        board_platform_config_field,
        platform_board_field,
        field_count
    };
    static constexpr std::array<int, field_count> field_controls = {1004, 1019, 1020, 1129, 1128, 1127, 1125,
                                                                    1018, 1017, 1145, 1147, 1148, 1146};

    explicit ConfigureTargetEmulator(CNimbrelApp& app);
    ~ConfigureTargetEmulator() override;

    // Recomputes the thirteen strings from the chosen chip and the board, writes them to the controls
    // and colours the chip's personality and platform fields red where they differ from the board's.
    void refresh();
    // A board configuration notification.
    void update(cldb::simple_subject* subject) override;

    // The combo box's selection: the chip of that name becomes the chosen chip. A name without a loaded
    // description keeps the chosen chip (the user is told).
    void select_chip_name(const QString& name);
    void choose_current();
    void choose_default();
    void connect_board();
    // Installs the chosen chip's personality netlist once the board's flash monitor is ready.
    void update_board();

    target_model* chosen() const { return chosen_; }
    QString chip_text() const;
    const std::array<std::string, field_count>& strings() const { return strings_; }
    QString field_text(field which) const;
    Staticex* personality_label() const { return personality_; }
    Staticex* platform_config_label() const { return platform_config_; }
    QComboBox* chip_box() const { return chip_; }
    QPushButton* connect_button() const { return connect_; }
    QPushButton* update_button() const { return update_; }

private:
    void fill_controls();

    CNimbrelApp& app_;
    target_model* chosen_;
    target_model* at_opening_;
    target_model* default_chip_;
    std::array<std::string, field_count> strings_;
    std::array<QLabel*, field_count> labels_{};
    Staticex* personality_ = nullptr;
    Staticex* platform_config_ = nullptr;
    QComboBox* chip_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* update_ = nullptr;
};

// Target (32885) and the equalizer's request: OK makes the chosen chip the workspace's target.
void run_configure_target_emulator(CNimbrelApp& app);

} // namespace nimbrel
