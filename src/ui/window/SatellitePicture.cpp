#include "ui/window/SatellitePicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <array>
#include <cstdint>

namespace varnok {

namespace {

// Isometric projection of the satellite's body coordinates (x and y across, z up) onto the
// picture, with `scale` pixels per unit and the body's bottom corner near `origin`.
struct Projection {
    QPointF Origin;
    double Scale;

    QPointF operator()(double x, double y, double z) const {
        return {Origin.x() + (x - y) * 0.866 * Scale,
                Origin.y() + (x + y) * 0.5 * Scale - z * Scale};
    }
};

// A face of the body: a parallelogram from `corner` along `across` and `up`.
struct Face {
    QPointF Corner;
    QPointF Across;
    QPointF Up;

    QPointF At(double u, double v) const { return Corner + Across * u + Up * v; }
    QPolygonF Quad(double u0, double v0, double u1, double v1) const {
        return QPolygonF{{At(u0, v0), At(u1, v0), At(u1, v1), At(u0, v1)}};
    }
};

// A side of the body covered with solar cells in `columns` x `rows`, with a gold frame.
void DrawSolarFace(QPainter& painter, const Face& face, int columns, int rows, QColor cellTint) {
    painter.setPen(QPen(QColor(120, 100, 50), 1.0));
    painter.setBrush(QColor(200, 170, 80));
    painter.drawPolygon(face.Quad(0, 0, 1, 1));
    const double marginU = 0.08;
    const double marginV = 0.04;
    const double cellU = (1.0 - 2 * marginU) / columns;
    const double cellV = (1.0 - 2 * marginV) / rows;
    painter.setPen(QPen(QColor(20, 30, 60), 0.6));
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            const double u0 = marginU + column * cellU + 0.02;
            const double v0 = marginV + row * cellV + 0.01;
            const QPolygonF cell = face.Quad(u0, v0, u0 + cellU - 0.04, v0 + cellV - 0.02);
            QLinearGradient shine(cell.at(0), cell.at(2));
            shine.setColorAt(0.0, cellTint.lighter(140));
            shine.setColorAt(1.0, cellTint.darker(130));
            painter.setBrush(shine);
            painter.drawPolygon(cell);
        }
    }
}

// The CubeSat: a 1 x 1 x 2 body seen from above, solar cells on the two sides in view, a
// patch antenna on top and four deployed tape antennas.
void DrawCubeSat(QPainter& painter, QPointF origin, double scale) {
    const double height = 2.0;
    const Projection p{origin, scale};

    // Antennas behind the body first, then the body, then the antennas in front.
    const QPen antennaPen(QColor(230, 230, 235), qMax(1.0, scale / 28.0), Qt::SolidLine,
                          Qt::RoundCap);
    const double reach = 1.1;
    const std::array<std::array<QPointF, 2>, 4> antennas{{
        {p(0, 0, height - 0.05), p(-reach, 0.15, height + 0.1)},
        {p(1, 0, height - 0.05), p(1.15, -reach, height + 0.1)},
        {p(1, 1, height - 0.05), p(1 + reach, 0.85, height + 0.1)},
        {p(0, 1, height - 0.05), p(-0.15, 1 + reach, height + 0.1)},
    }};
    painter.setPen(antennaPen);
    painter.drawLine(antennas[0][0], antennas[0][1]);
    painter.drawLine(antennas[1][0], antennas[1][1]);

    const Face right{p(1, 0, 0), p(1, 1, 0) - p(1, 0, 0), p(1, 0, height) - p(1, 0, 0)};
    const Face left{p(0, 1, 0), p(1, 1, 0) - p(0, 1, 0), p(0, 1, height) - p(0, 1, 0)};
    DrawSolarFace(painter, right, 2, 4, QColor(40, 60, 140));
    DrawSolarFace(painter, left, 2, 4, QColor(30, 45, 110));

    // The top: an aluminium plate with a square patch antenna and a sun sensor.
    const Face top{p(0, 0, height), p(1, 0, height) - p(0, 0, height),
                   p(0, 1, height) - p(0, 0, height)};
    QLinearGradient metal(top.At(0, 0), top.At(1, 1));
    metal.setColorAt(0.0, QColor(225, 228, 232));
    metal.setColorAt(1.0, QColor(150, 155, 165));
    painter.setPen(QPen(QColor(90, 90, 100), 1.0));
    painter.setBrush(metal);
    painter.drawPolygon(top.Quad(0, 0, 1, 1));
    painter.setBrush(QColor(205, 160, 60));
    painter.drawPolygon(top.Quad(0.3, 0.3, 0.7, 0.7));
    painter.setBrush(QColor(40, 40, 50));
    painter.drawPolygon(top.Quad(0.78, 0.1, 0.9, 0.22));

    // The rails along the vertical edges.
    painter.setPen(QPen(QColor(170, 175, 185), qMax(1.0, scale / 20.0)));
    painter.drawLine(p(1, 0, 0), p(1, 0, height));
    painter.drawLine(p(1, 1, 0), p(1, 1, height));
    painter.drawLine(p(0, 1, 0), p(0, 1, height));

    painter.setPen(antennaPen);
    painter.drawLine(antennas[2][0], antennas[2][1]);
    painter.drawLine(antennas[3][0], antennas[3][1]);
}

} // namespace

QPixmap DrawSatellitePicture(QSize size) {
    QPixmap picture(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = size.width();
    const double height = size.height();

    QLinearGradient space(0, 0, 0, height);
    space.setColorAt(0.0, QColor(2, 4, 16));
    space.setColorAt(1.0, QColor(12, 20, 48));
    painter.fillRect(picture.rect(), space);

    // Stars at fixed pseudo-random places, so the picture is the same every time.
    std::uint32_t seed = 20210107u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    painter.setPen(Qt::NoPen);
    for (int star = 0; star < 70; ++star) {
        const QPointF place(next() * width, next() * height * 0.8);
        const double brightness = next();
        painter.setBrush(QColor(255, 255, 255, int(90 + 165 * brightness)));
        const double radius = 0.4 + brightness * 0.8;
        painter.drawEllipse(place, radius, radius);
    }

    // The Earth's limb, with a thin blue glow of atmosphere.
    const QPointF earthCentre(width * 0.2, height + width * 1.35);
    const double earthRadius = width * 1.6;
    QRadialGradient glow(earthCentre, earthRadius + 10);
    glow.setColorAt((earthRadius - 2) / (earthRadius + 10), QColor(120, 180, 255, 200));
    glow.setColorAt(1.0, QColor(120, 180, 255, 0));
    painter.setBrush(glow);
    painter.drawEllipse(earthCentre, earthRadius + 10, earthRadius + 10);
    QRadialGradient ocean(earthCentre, earthRadius);
    ocean.setColorAt(0.9, QColor(10, 50, 120));
    ocean.setColorAt(1.0, QColor(60, 130, 200));
    painter.setBrush(ocean);
    painter.drawEllipse(earthCentre, earthRadius, earthRadius);
    // A few clouds along the limb.
    painter.setBrush(QColor(255, 255, 255, 70));
    for (int cloud = 0; cloud < 6; ++cloud) {
        const QPointF place(width * (0.1 + 0.16 * cloud), height - 14 + 6 * next());
        painter.drawEllipse(place, 10 + 8 * next(), 2.5);
    }

    const double scale = width * 0.24;
    DrawCubeSat(painter, QPointF(width / 2, height * 0.56), scale);

    painter.setPen(QColor(200, 210, 230));
    QFont font = painter.font();
    font.setPixelSize(qMax(8, int(height / 24)));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 6, width, height / 10), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("VARNOK-1"));
    return picture;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        DrawCubeSat(painter, QPointF(side / 2.0, side * 0.64), side * 0.29);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace varnok
