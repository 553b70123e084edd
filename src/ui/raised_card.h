#pragma once

class QWidget;

namespace tarvio {

// Paints `widget` as a raised card (elevation 2: a soft three-step shadow, the base colour and a
// faint border) with corners of `radius`. Drawn by hand because a graphics effect would clash
// with the opacity effects of the pages' fade-ins.
void paintRaisedCard(QWidget *widget, double radius);

} // namespace tarvio
