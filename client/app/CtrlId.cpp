/*
 * Tags widgets with an id, then finds them by one linear search that both lookups share, differing
 * only in depth.
 */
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

namespace {
QWidget* FindAmong(QWidget* parent, int id, Qt::FindChildOptions options)
{
    if (!parent)
        return nullptr;
    const auto children = parent->findChildren<QWidget*>(QString(), options);
    for (QWidget* w : children) {
        const QVariant v = w->property(kIdProperty);
        // An untagged widget gives an invalid variant whose toInt() is 0, so without isValid() a
        // search for id 0 would match it.
        if (v.isValid() && v.toInt() == id)
            return w;
    }
    return nullptr;
}
}  // namespace

QWidget* FindCtrl(QWidget* parent, int id)
{
    return FindAmong(parent, id, Qt::FindChildrenRecursively);
}

QWidget* FindChildCtrl(QWidget* parent, int id)
{
    return FindAmong(parent, id, Qt::FindDirectChildrenOnly);
}
