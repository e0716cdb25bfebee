#pragma once

#include <functional>

class QAction;
class QMenu;

namespace corvane {

// Opens `menu` with its current item highlighted, so the arrow keys start from there and Return
// takes it: the item `current` names, or the first one that can be chosen when it names none.
void highlightCurrentItemOnOpen(QMenu& menu, std::function<QAction*()> current = {});

}  // namespace corvane
