#pragma once

class QWidget;

// The window, frame included as far as it is known yet, in the middle of its screen; on a
// screen too small for it, its top left corner stays on the screen.
void CentreOnScreen(QWidget* window);
