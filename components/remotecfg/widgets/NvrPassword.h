#pragma once
// How the recorder configuration window asks for the recorder's password
// (a dialog by default; tests answer for the operator), and the window shown.

#include <functional>
#include <string>

class QWidget;

namespace remotecfg {
class DevConfigWindow;
// ask(parent, address, password out) -> false when the operator cancelled.
void SetNvrPasswordPrompt(std::function<bool(QWidget*, const std::string&, std::string&)> ask);
DevConfigWindow* NvrWindow();
}  // namespace remotecfg
