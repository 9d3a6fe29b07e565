#include "app/AppSettings.h"
#include "app/Log.h"
#include "app/StrFunc.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    const std::string logDir = GetLogDir(g_strTitle);
    if (MakeDirs(logDir))
        OpenLog((logDir + "clientlog.txt").c_str());
    WriteLog(6, "==================================Start QJ2=================================");

    QWidget w;
    w.resize(1280, 800);
    w.show();
    const int rc = app.exec();
    CloseLog();
    return rc;
}
