// Labels and other plain controls that act when clicked, as the link labels
// and banners do: a press and release of the left button inside the control
// runs the handler, and the control shows the hand-shaped pointer. They are
// links to the keyboard and to screen readers too: Tab reaches them (a
// dotted frame in the text's colour shows which has the focus), Enter or
// Space runs the handler, and a screen reader hears a link it can press.
#pragma once

#include <functional>

class QWidget;

void OnClick(QWidget* control, std::function<void()> handler);
