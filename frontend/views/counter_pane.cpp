#include "frontend/views/counter_pane.h"

#include "engine/requests.h"
#include "frontend/emulatormodel.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace nimbrel {

namespace {

// Lives as the pane's child: the click is the pane's only input.
class counter_reset_filter : public QObject {
public:
    counter_reset_filter(QLabel& pane, emulatormodel& model) : QObject(&pane), model_(model) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Without a board the counts are already those of no step; nothing to send.
            if (model_.is_connected()) {
                model_.send_words(cldb::requests::zero_counters());
            }
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    emulatormodel& model_;
};

} // namespace

void make_counter_pane_resettable(QLabel& pane, emulatormodel& model) {
    pane.installEventFilter(new counter_reset_filter(pane, model));
    pane.setCursor(Qt::PointingHandCursor);
    pane.setToolTip("Instructions and, on the simulated board, cycles of the steps, step overs, step outs "
                    "and runs to a line since the last run or reset. Click to count from 0.");
}

} // namespace nimbrel
