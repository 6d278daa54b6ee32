#pragma once

#include "help/RtfDocument.h"

class QTextDocument;

namespace sorvel {

// Replaces a text document's content with an RTF document: paragraphs with
// their alignment, indents and spacing, runs with their fonts, sizes,
// styles and colours, links as anchors.
void showRtf(QTextDocument& target, const RtfDocument& document);

}  // namespace sorvel
