// Widening labels to their text.
#include "ui/fit_labels.h"

#include <QLabel>

namespace kob::ui {

namespace {

// Widens labels too narrow for their text and moves whatever stands to their right in the same row
// by the same amount. Labels are taken in list order, so later ones are measured where earlier
// shifts left them.
bool sharesRow(const QRect& a, const QRect& b) {
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

}  // namespace

void fitLabels(const QList<QWidget*>& controls) {
    for (QWidget* control : controls) {
        auto* label = qobject_cast<QLabel*>(control);
        if (label == nullptr) continue;
        const QRect before = label->geometry();
        const int growth = label->sizeHint().width() - before.width();
        if (growth <= 0) continue;
        label->resize(before.width() + growth, before.height());
        for (QWidget* other : controls) {
            const QRect place = other->geometry();
            // Uses the old right edge, since the widened label may already overlap its neighbour.
            if (other != label && place.left() > before.right() && sharesRow(place, before)) {
                other->move(place.left() + growth, place.top());
            }
        }
    }
}

}  // namespace kob::ui
