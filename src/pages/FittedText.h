#pragma once

#include <QFont>

class QPlainTextEdit;

namespace sorvel {

// Lays a box's text out to show whole in the box, as the box stands: in the
// largest font given, or in the largest smaller size of it that fits. The
// box never grows, and neither does the font past the one given.
void fitPlainText(QPlainTextEdit* box, const QFont& largest);

}  // namespace sorvel
