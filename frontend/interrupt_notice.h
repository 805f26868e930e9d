// Names a stop on an interrupt's entry in the window: after each stop on the simulated board the chip is
// asked which interrupt (if any) the target just took; "interrupt: timer" goes to the status bar and the
// Debug output.
#pragma once

#include "base/simple_subject.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel {

class emulatormodel;

class interrupt_notice : public QObject, public cldb::simple_observer {
public:
    // `announce` shows the text (the status bar's message and the output); the notice watches the
    // registers, which the window reads after every stop.
    interrupt_notice(emulatormodel& model, std::function<void(const std::string&)> announce, QObject* parent);

    void update(cldb::simple_subject* subject) override;
    // The text for a stop on the entry of interrupt `source`, once per stop: `stop` tells the stop apart
    // (the registers and the program stack read after it), since the registers are read again without
    // the target moving (an edit, the Call Stack window's read).
    std::optional<std::string> take(int source, const std::vector<std::uint32_t>& stop);

private:
    emulatormodel& model_;
    std::function<void(const std::string&)> announce_;
    std::vector<std::uint32_t> announced_;
};

} // namespace nimbrel
