// Keeps the template's labels legible with fonts wider than the one it was drawn for.
#pragma once

#include <QList>
#include <QWidget>

namespace kob::ui {

// Widens every label among `controls` that is too narrow for its text, and moves the controls
// that follow it on its row right by as much, so that they keep their distance to it.
// Everything else stays where it is.
void fitLabels(const QList<QWidget*>& controls);

}  // namespace kob::ui
