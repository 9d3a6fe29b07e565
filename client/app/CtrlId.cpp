#include "app/CtrlId.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kIdProperty = "ctrlId";
}

void SetCtrlId(QWidget* widget, int id)
{
    if (widget)
        widget->setProperty(kIdProperty, id);
}

QWidget* FindCtrl(QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    const auto children = parent->findChildren<QWidget*>();
    for (QWidget* w : children) {
        const QVariant v = w->property(kIdProperty);
        if (v.isValid() && v.toInt() == id)
            return w;
    }
    return nullptr;
}
