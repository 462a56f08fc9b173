// Dialog units: the font-relative measure in which the dialog's template places its controls.
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QSize>

namespace kob::ui {

// One unit across is a quarter of the font's average character width, one unit down an eighth
// of its character height, so the layout keeps its proportions with whatever font the platform
// gives the dialog.
class DialogUnits {
  public:
    DialogUnits(int averageCharWidth, int charHeight) noexcept;

    // The average width is taken over the 52 letters A-Z and a-z, rounded to the nearest
    // pixel, as the classic dialog managers measure it.
    static DialogUnits forFont(const QFontMetrics& metrics);

    int averageCharWidth() const noexcept { return averageCharWidth_; }
    int charHeight() const noexcept { return charHeight_; }

    int toPixelsX(int units) const noexcept;
    int toPixelsY(int units) const noexcept;
    QRect toPixels(const QRect& units) const noexcept;
    QSize toPixels(const QSize& units) const noexcept;

  private:
    int averageCharWidth_;
    int charHeight_;
};

}  // namespace kob::ui
