#include "mainwnd/MainWndLanSearch.h"

#include "components/lansearch/CSearchIPCDriver.h"

CSearchIPCDriver* NewMainLanSearch()
{
    // The component is created once the LAN search component is part of the
    // client; until then the driver holds none and its calls do nothing.
    return new CSearchIPCDriver();
}

void DeleteMainLanSearch(CSearchIPCDriver* driver)
{
    delete driver;
}
