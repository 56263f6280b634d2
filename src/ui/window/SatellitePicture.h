#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace varnok {

// The picture of the Info dialog: a small two-unit CubeSat with its antennas deployed, above
// the Earth's limb, drawn at run time at `size` (the dialog uses 187 x 261 pixels).
QPixmap DrawSatellitePicture(QSize size);

// The program's icon: the CubeSat alone, drawn at the usual icon sizes.
QIcon ProgramIcon();

} // namespace varnok
