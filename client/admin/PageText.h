// GBK record texts to and from the page's widgets.
#pragma once

#include <QString>

#include <string>

#include "app/StrFunc.h"

namespace devpage {

inline QString Wide(const char* gbk)
{
    QString w;
    AnsiToWide(gbk, w);
    return w;
}

inline std::string Gbk(const QString& w)
{
    std::string s;
    WideToAnsi(w, s);
    return s;
}

}  // namespace devpage
