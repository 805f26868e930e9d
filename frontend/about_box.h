// The About box: the debugger's version and what the connected board reports about its platform,
// configuration, personality and trace boards.
#pragma once

#include <QDialog>
#include <QString>

#include <array>

namespace nimbrel {

class emulatormodel;

// The texts of the box, worked out from the model (so they can be checked without showing it).
struct about_lines {
    QString debugger;
    std::array<QString, 2> platform_board;
    std::array<QString, 2> platform_configuration;
    std::array<QString, 2> personality_board;
    QString trace_board; // empty while not connected
};

about_lines about_texts(const emulatormodel& model);

class about_box : public QDialog {
    Q_OBJECT
public:
    about_box(const emulatormodel& model, QWidget* parent);
};

} // namespace nimbrel
