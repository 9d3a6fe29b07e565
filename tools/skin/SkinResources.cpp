#include "SkinResources.h"

#include <QtCore/qglobal.h>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitSkinResourcesOnce()
{
    Q_INIT_RESOURCE(qj_skin);
}

namespace skin {
void InitSkinResources()
{
    static std::once_flag once;
    std::call_once(once, InitSkinResourcesOnce);
}
}  // namespace skin
