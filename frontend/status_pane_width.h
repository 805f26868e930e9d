// The status bar's panes at the width their longest text needs in their own font, so that no text is
// cut whatever the scale factor (a label sized from its current text loses a letter when it changes).
#pragma once

#include <QStringList>

class QLabel;

namespace nimbrel {

// The width the label needs to show each of `texts` whole: the widest text in the label's font, its
// frame and margins, and a character more (the indent beside a frame and fractional scale factors).
int pane_width_for(const QLabel& pane, const QStringList& texts);

// Keeps the label at least that wide; its current text counts as one of the texts.
void fit_pane_to_texts(QLabel& pane, QStringList texts);

} // namespace nimbrel
