// The main window's LAN search driver, made and freed in a file of its own:
// the component's header and the configuration records both define the
// found-device record, so no file includes both.
#pragma once

class CSearchIPCDriver;

// The driver exists even when the component cannot be made.
CSearchIPCDriver* NewMainLanSearch();
void DeleteMainLanSearch(CSearchIPCDriver* driver);
