// Paper sides as the window shows them (millimetres) and as the engine
// takes them (points).
#pragma once

inline constexpr double kPointsPerMm = 72.0 / 25.4;

inline double PointsOfMm(double millimetres)
{
    return millimetres * kPointsPerMm;
}

inline double MmOfPoints(double points)
{
    return points / kPointsPerMm;
}
