#include "mainwnd/MainWndLanSearch.h"

#include "components/lansearch/CSearchIPCDriver.h"

CSearchIPCDriver* NewMainLanSearch()
{
    // The outcome is not checked: without a component the driver's calls do
    // nothing.
    auto* driver = new CSearchIPCDriver();
    driver->Create();
    return driver;
}

void DeleteMainLanSearch(CSearchIPCDriver* driver)
{
    delete driver;
}
