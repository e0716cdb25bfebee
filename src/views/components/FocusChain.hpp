#pragma once

#include <vector>

class QWidget;

namespace corvane {

// Qt's Tab order is the order in which widgets were made or given their parent: a control made
// after its page (a rebuilt list's rows, a provider's fields shown later) comes after everything
// else the page holds, far from where it is drawn. These put a container's controls back in the
// order its layouts draw them.
namespace FocusChain {

// The controls inside `container` that Tab stops at, shown or not, in the order its layouts
// place them: a vertical box from the top, a horizontal one from the leading side, a grid by
// rows; children outside any layout (a scroll area's content) come after, by position. A
// control that hands its focus to a part of itself (a spin box) stands for that part.
std::vector<QWidget*> laidOutControls(QWidget& container);

// Chains `controls` in their order, the first right after the last control before `container`
// (a container that is still a window of its own has none: its first control stays where it is).
void chain(QWidget& container, const std::vector<QWidget*>& controls);

// Both: Tab then visits `container`'s controls as they are drawn.
void followLayout(QWidget& container);

}  // namespace FocusChain

}  // namespace corvane
