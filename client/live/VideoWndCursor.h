// The pane's cursors: ".cur" files in the program's Images folder. A
// missing or unreadable file gives the standard shape instead.
#pragma once

#include <QCursor>

#include <string>

QCursor LoadCursorFile(const std::string& path, Qt::CursorShape fallback);

// A picture pane's pointer in a mouse mode (kMouseMode*): zoom in, zoom out,
// move, else the arrow; loaded once from the program's Images folder.
QCursor PaneModeCursor(int mouseMode);
