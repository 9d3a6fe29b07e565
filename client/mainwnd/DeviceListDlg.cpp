/*
 * Builds the device list pane as an empty, pale placeholder page.
 */
#include "mainwnd/DeviceListDlg.h"

CDeviceListDlg::CDeviceListDlg(QWidget* parent) : CEmptyPage("CDeviceListDlg", QColor(236, 240, 245), parent) {}
