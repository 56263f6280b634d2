#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

#include <optional>

class QCustomPlot;
class QLabel;
class QPixmap;
class QWidget;

namespace varnok {

class ChartMarker;
class ChartModel;

// The chart's pointer readout: on hover it rings the nearest point and shows its series,
// record, receive time and value beside it; a click close to a point picks its record.
// The readout is also the accessible description of the chart and its plot.
class ChartTracker : public QObject {
    Q_OBJECT
public:
    // Tracks the points of `model` on `plot`; `described` is the widget whose accessible
    // description follows the readout along with the plot's.
    ChartTracker(const ChartModel& model, QCustomPlot* plot, QWidget* described,
                 QObject* parent = nullptr);

    // The pointer is at `pixel`: shows the readout of the nearest point, or hides it when no
    // point lies near.
    void Hover(const QPointF& pixel);
    // Hides the readout and the marker.
    void Hide();
    // A click at `pixel`: picks the record of a point close enough.
    void Click(const QPointF& pixel);
    // What the readout says ("" when it is hidden).
    QString Readout() const { return readout_; }
    // Draws the marker and the readout where they stand onto a picture of the plot drawn at
    // `ratio` times its size.
    void DrawOnto(QPixmap& picture, double ratio) const;

signals:
    // The user clicked the bar or point of record `record` (from 1).
    void RecordPicked(int record);

private:
    // Where the pointer is nearest to a point of a series.
    struct Hit {
        int Series = -1; // 0-based
        int Row = -1;    // 0-based
        double X = 0, Y = 0, Distance = 0;
    };
    std::optional<Hit> NearestPoint(const QPointF& pixel) const;
    void Describe(const QString& text);

    const ChartModel& model_;
    QCustomPlot* plot_;
    QWidget* described_;
    ChartMarker* marker_ = nullptr; // a child of plot_
    QLabel* label_ = nullptr;       // a child of plot_
    QString readout_;
};

} // namespace varnok
