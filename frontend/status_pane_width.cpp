#include "frontend/status_pane_width.h"

#include <QFontMetricsF>
#include <QLabel>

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

} // namespace nimbrel
