// SPDX-License-Identifier: GPL-3.0-or-later
#include "manualrules.h"

#include "conversions.h"
#include "rounding.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace ostrev
{
namespace
{

// The number of degrees in one radian, 180/π.
constexpr double kDegreesPerRadian = 57.29577951308232;
// The most current the source can give, in amperes.
constexpr double kSourceCurrentLimit = 10.0;
constexpr TColor kColorRed = 0x0000FF;

int wholeDegrees(double degrees)
{
    return static_cast<int>(roundHalfEven(degrees));
}

// cos() of a whole angle carries noise in its last bits (cos 90 degrees is
// 6e-17): the power factor keeps ten places, far more than the stand takes.
double cleanFactor(double k)
{
    // Rounds to ten places and turns -0 into 0, so cos 90° (6e-17) gives exactly 0.
    const double r = std::round(k * 1e10) / 1e10;
    return r == 0 ? 0.0 : r;
}

} // namespace

QString LoadCharacterText(int lc)
{
    switch (lc) {
    case 1:
        return QStringLiteral("L");
    case 2:
        return QStringLiteral("C");
    default:
        return QStringLiteral("*");
    }
}

std::optional<PowerFactorAngle> AngleOfPowerFactor(std::optional<double> km, int lc)
{
    if (!km)
        return std::nullopt;
    const double k = *km;
    if (k == 1)
        return PowerFactorAngle{0, 0};
    if (k == -1)
        return PowerFactorAngle{0, 180};
    // The negated test also rejects NaN as well as factors beyond -1..1.
    if (!(k > -1 && k < 1))
        return std::nullopt;
    // A factor other than +-1 always has a side: "*" becomes "L".
    if (lc != 2)
        lc = 1;
    const double a = std::acos(k) * kDegreesPerRadian;
    // The angle stays acos(k) when the sign of the factor matches "L"; otherwise it is mirrored to
    // 360 - a. For example, 0.5 with "L" gives 60, 0.5 with "C" gives 300, and -0.5 with "L" gives
    // 240.
    const bool direct = (k >= 0) == (lc == 1);
    return PowerFactorAngle{lc, wholeDegrees(direct ? a : 360 - a)};
}

std::optional<AnglePowerFactor> PowerFactorOfAngle(std::optional<double> angle)
{
    if (!angle)
        return std::nullopt;
    const double a = *angle;
    if (a == 0)
        return AnglePowerFactor{1, 0};
    if (a == 180)
        return AnglePowerFactor{-1, 0};
    int lc = 0;
    // 90 degrees still counts as inductive, 270 already as capacitive.
    if ((a > 0 && a <= 90) || (a > 180 && a < 270))
        lc = 1;
    else if ((a > 90 && a < 180) || (a >= 270 && a < 360))
        lc = 2;
    else
        return std::nullopt;
    return AnglePowerFactor{cleanFactor(std::cos(a * M_PI / 180)), lc};
}

double ManualAmperes(double nominalCurrent, double percent)
{
    // For example, 5 A at 120 % gives 6 A.
    return nominalCurrent * percent / 100;
}

TColor CurrentWarningColour(double amperes, double meterMaximum)
{
    // The source limit is tested first, so 12 A is red even when it is also above the meter's
    // maximum.
    if (amperes > kSourceCurrentLimit)
        return kColorRed;
    if (amperes > meterMaximum)
        return kColorPink;
    return kColorWhite;
}

int MeasuringTimeMaximum(int outTelem)
{
    // Only output 1 takes the smaller maximum; every other value takes 1800.
    return outTelem == 1 ? 1000 : 1800;
}

double SettledValue(std::optional<double> typed, double minimum, double maximum)
{
    // An empty value counts as 0 before clamping, so an empty edit with limits 1..10 keeps 1.
    return std::clamp(typed.value_or(0.0), minimum, maximum);
}

std::optional<double> TypedNumber(const QString &text)
{
    // The text is trimmed first. Accepted: "12", "12.", ".5", "-3.25". Rejected: "-", ".", "+1",
    // "1e3".
    static const QRegularExpression complete(QStringLiteral("^-?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!complete.match(t).hasMatch())
        return std::nullopt;
    return static_cast<double>(TextToFloat(t));
}

QString NumberDisplayText(double value, int places)
{
    QString text;
    // With -1 the value takes 7 places, then trailing zeros and a bare point are cut: 2.5 gives
    // "2.5", 3 gives "3".
    if (places >= 0) {
        text = QString::number(value, 'f', places);
    } else {
        text = QString::number(value, 'f', 7);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // No "-0.0" for a value that rounds to zero.
    if (text.startsWith(u'-') && text.count(QRegularExpression(QStringLiteral("[1-9]"))) == 0)
        text.remove(0, 1);
    return text;
}

} // namespace ostrev
