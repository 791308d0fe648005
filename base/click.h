// Labels and other plain controls that act when clicked, as the link labels
// and banners do: a press and release of the left button inside the control
// runs the handler, and the control shows the hand-shaped pointer.
#pragma once

#include <functional>

class QWidget;

void OnClick(QWidget* control, std::function<void()> handler);
