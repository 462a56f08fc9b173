// Conversion from dialog units to pixels.
#include "ui/dialog_units.h"

#include <QString>

namespace kob::ui {

namespace {

// value * numerator / denominator, rounded half away from zero.
int scaleRounded(int value, int numerator, int denominator) noexcept {
    // Widened before multiplying, so the product of two ints cannot overflow.
    const long long product = static_cast<long long>(value) * numerator;
    // Division truncates toward zero, so half the divisor is added away from zero first: 30 / 4
    // becomes 32 / 4 = 8, and -30 / 4 becomes -8.
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

DialogUnits::DialogUnits(int averageCharWidth, int charHeight) noexcept
    : averageCharWidth_(averageCharWidth), charHeight_(charHeight) {}

DialogUnits DialogUnits::forFont(const QFontMetrics& metrics) {
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(letters);
    // A total width of 400 pixels over 52 letters, about 7.69, gives 8.
    return DialogUnits(scaleRounded(width, 1, 52), metrics.height());
}

int DialogUnits::toPixelsX(int units) const noexcept {
    return scaleRounded(units, averageCharWidth_, 4);
}

int DialogUnits::toPixelsY(int units) const noexcept {
    return scaleRounded(units, charHeight_, 8);
}

// Position and size are rounded separately, so edges can differ by a pixel: at width 7, x 265 and
// width 50 give 464 + 88 = 552, while 315 units alone give 551.
QRect DialogUnits::toPixels(const QRect& units) const noexcept {
    return QRect(toPixelsX(units.x()), toPixelsY(units.y()), toPixelsX(units.width()),
                 toPixelsY(units.height()));
}

QSize DialogUnits::toPixels(const QSize& units) const noexcept {
    return QSize(toPixelsX(units.width()), toPixelsY(units.height()));
}

}  // namespace kob::ui
