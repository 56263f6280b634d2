#pragma once

class QCPAxis;

namespace varnok {

// Share of a category that a cluster of bars fills; the rest is the gap between categories.
// The painter draws the bars there and the tracker finds them there.
constexpr double ClusterWidth = 0.8;

// Pixel mapping of the two axes as they stand; the key axis runs left to right, the value
// axis upwards. Plain arithmetic, so that the loops over every row call nothing.
struct Mapping {
    double left, keyLower, keyUpper, keyScale;
    double bottom, valueLower, valueScale;
    double top, lowest;
    int plotLeft, plotWidth;
    double X(double key) const { return left + (key - keyLower) * keyScale; }
    double Y(double value) const {
        double y = bottom - (value - valueLower) * valueScale;
        // Values far outside the range (or beyond double's range) stop near the plot's edge.
        return y < top ? top : (y > lowest ? lowest : y);
    }
};

// Fills `m` from the axes; false when there is nothing to map (no axes, an empty plot or
// range).
bool MakeMapping(const QCPAxis* key, const QCPAxis* value, Mapping& m);

} // namespace varnok
