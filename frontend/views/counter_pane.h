// The status bar's STEPS/CYCLES pane as a control: a click sets the counted steps and cycles to 0, so
// the cost of what the user steps through next can be read from 0.
#pragma once

class QLabel;

namespace nimbrel {

class emulatormodel;

// Makes a click on `pane` send "zerocounters" while a board is connected; says so in its tool tip.
void make_counter_pane_resettable(QLabel& pane, emulatormodel& model);

} // namespace nimbrel
