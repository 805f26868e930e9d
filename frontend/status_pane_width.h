// The status bar's panes at the width their longest text needs in their own font, so that no text is
// cut whatever the scale factor (a label sized from its current text loses a letter when it changes).
#pragma once

#include <QObject>
#include <QStringList>

#include <vector>

class QLabel;
class QStatusBar;
class QWidget;

namespace nimbrel {

// The width the label needs to show each of `texts` whole: the widest text in the label's font, its
// frame and margins, and a character more (the indent beside a frame and fractional scale factors).
int pane_width_for(const QLabel& pane, const QStringList& texts);

// Keeps the label at least that wide; its current text counts as one of the texts.
void fit_pane_to_texts(QLabel& pane, QStringList texts);

// When the status bar is too narrow for all its panes at their widths (a small window, a large scale
// factor), the panes least needed are hidden, in the order given, rather than drawn over each other;
// they come back as the bar widens. Owned by the status bar.
class status_pane_fitter : public QObject {
public:
    status_pane_fitter(QStatusBar& bar, std::vector<QWidget*> panes, std::vector<QWidget*> dropped_first);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shows or hides the panes for the bar's present width.
    void fit();

private:
    QStatusBar& bar_;
    std::vector<QWidget*> panes_;
    std::vector<QWidget*> dropped_first_;
};

} // namespace nimbrel
