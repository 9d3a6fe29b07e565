// The client's look: a calm dark frame with light controls and the orange
// highlight, in the CJK font the skin ships with.
#pragma once

class QApplication;

namespace ui {

// Sets the style, palette and default font of the application.
void ApplyClientSkin(QApplication& app);

}  // namespace ui
