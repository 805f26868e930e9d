#include "frontend/status_pane_width.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace nimbrel {

int pane_width_for(const QLabel& pane, const QStringList& texts) {
    const QFontMetricsF metrics(pane.font());
    qreal widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The contents margins hold the frame; the extra character covers the label's indent beside a frame
    // (half an x) and the rounding of fractional advances.
    const QMargins margins = pane.contentsMargins();
    return static_cast<int>(std::ceil(widest + metrics.averageCharWidth())) + margins.left() +
           margins.right() + 2 * pane.margin();
}

void fit_pane_to_texts(QLabel& pane, QStringList texts) {
    texts.append(pane.text());
    pane.setMinimumWidth(pane_width_for(pane, texts));
}

status_pane_fitter::status_pane_fitter(QStatusBar& bar, std::vector<QWidget*> panes,
                                       std::vector<QWidget*> dropped_first)
    : QObject(&bar), bar_(bar), panes_(std::move(panes)), dropped_first_(std::move(dropped_first)) {
    bar.installEventFilter(this);
}

bool status_pane_fitter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &bar_ && event->type() == QEvent::Resize) {
        fit();
    }
    return false;
}

void status_pane_fitter::fit() {
    // Room for a message such as "Line to the board lost: Debug > Reconnect" beside the panes, the size
    // grip and the layout's spacing.
    const int spacing = bar_.layout() ? std::max(0, bar_.layout()->spacing()) : 0;
    const int message = bar_.fontMetrics().averageCharWidth() * 34;
    const int grip = bar_.isSizeGripEnabled() ? bar_.style()->pixelMetric(QStyle::PM_SizeGripSize) : 0;
    int needed = message + grip;
    for (QWidget* pane : panes_) {
        needed += std::max(pane->minimumWidth(), pane->minimumSizeHint().width()) + spacing + 4;
    }
    std::size_t hidden = 0;
    int room = bar_.width();
    while (needed > room && hidden < dropped_first_.size()) {
        QWidget* pane = dropped_first_[hidden++];
        needed -= std::max(pane->minimumWidth(), pane->minimumSizeHint().width()) + spacing + 4;
    }
    for (std::size_t index = 0; index < dropped_first_.size(); ++index) {
        dropped_first_[index]->setVisible(index >= hidden);
    }
}

} // namespace nimbrel
